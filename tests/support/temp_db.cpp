/*
 * Sets the test clock from text and builds entries that look already synced below "root".
 */
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <string>

namespace qmrx::testing {

void DbTestClock::set(std::string_view rfc3339) {
  auto time = parse_rfc3339(rfc3339);
  if (!time) {
    // The clock keeps its earlier time.
    ADD_FAILURE() << "not an RFC 3339 time: " << rfc3339;
    return;
  }
  now_.store(*time);
}

sync::Entry db_entry(std::string_view uid, std::string_view local_path, std::string_view remote_id,
                     sync::EntryKind kind) {
  sync::Entry entry;
  entry.uid = uid;
  entry.kind = kind;
  entry.local_path = local_path;
  entry.remote_id = remote_id;
  entry.base_parent_id = "root";
  // "a/b.txt" gives "b.txt"; without a slash, `npos` + 1 wraps to 0 and the whole path is the
  // name.
  entry.base_name = std::string(local_path.substr(local_path.rfind('/') + 1));
  entry.last_synced_at = "2026-03-01T08:05:09Z";
  return entry;
}

}  // namespace qmrx::testing
