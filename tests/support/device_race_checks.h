#pragma once
// What the tests of devices whose first syncs overlap look at: notes written as
// "path=content", the notes found compared with patterns, and the requests that changed Drive.

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support/sync_pass_world.h"

namespace qmrx::testing {

using Notes = std::vector<std::string>;

// Each "path=content" written into the device's notes folder.
inline void write_notes(PassWorld& device, const Notes& notes) {
  for (const auto& note : notes) {
    const auto eq = note.find('=');
    device.write_note(note.substr(0, eq), note.substr(eq + 1));
  }
}

// The sorted notes found against the sorted patterns; a "*" stands for any text.
inline void expect_notes(const Notes& actual, const Notes& expected, std::string_view where) {
  ASSERT_EQ(actual.size(), expected.size()) << where << ": " << ::testing::PrintToString(actual);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(::fnmatch(expected[i].c_str(), actual[i].c_str(), 0), 0)
        << where << ": " << actual[i] << " is not " << expected[i];
  }
}

// Requests that changed Drive.
inline std::size_t drive_writes(const FakeGoogle& fake) {
  return static_cast<std::size_t>(std::ranges::count_if(
      fake.requests(), [](const LoggedRequest& r) { return r.method != "GET" && r.method != "HEAD"; }));
}

}  // namespace qmrx::testing
