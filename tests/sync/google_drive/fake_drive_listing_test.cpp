// The fake server finds a folder's children through an index of parents; what it lists
// must be what reading every item would list, in the same order.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/fake_drive_client.h"
#include "support/fake_drive_query.h"
#include "support/fake_google.h"
#include "sync/google_drive/files.h"

namespace qmrx::testing {
namespace {

std::vector<std::string> every_item_matching(const FakeGoogle& fake, const std::string& query) {
  const auto tokens = tokenize(query);
  std::vector<std::string> ids;
  for (const auto& file : fake.files()) {
    if (query_matches(tokens, file, fake.root_id())) ids.push_back(file.id);
  }
  return ids;
}

TEST(FakeDriveListing, AFoldersListingIsWhatReadingEveryItemFinds) {
  FakeGoogle fake;
  FakeDriveClient drive{fake};
  const std::string a = fake.add_folder("A");
  const std::string b = fake.add_folder("B");
  const std::string a1 = fake.add_file("a1.txt", a, "x");
  const std::string b1 = fake.add_file("b1.txt", b, "x");
  const std::string a2 = fake.add_file("a2.txt", a, "x");
  fake.add_file("top.txt", std::nullopt, "x");
  const std::string gone = fake.add_file("gone.txt", a, "x");
  const std::string binned = fake.add_file("binned.txt", a, "x");
  fake.move(b1, a);         // moved in: listed where its creation puts it, between a1 and a2
  fake.move(a1, b);         // moved out
  fake.add_parent(a2, b);   // in both
  fake.remove(gone);
  fake.trash(binned);
  fake.add_file("late.txt", a, "x");
  fake.set_list_page_size(2);

  const std::vector<std::string> queries = {
      fmt::format("'{}' in parents", a),
      fmt::format("'{}' in parents and trashed = false", a),
      fmt::format("('{}' in parents or '{}' in parents) and trashed = false", a, b),
      fmt::format("trashed = false and '{}' in parents and name != 'late.txt'", b),
      fmt::format("not '{}' in parents", a),
      fmt::format("'{}' in parents or name = 'top.txt'", a),
      "name = 'top.txt' and 'root' in parents",
      "'1NoSuchFolder' in parents",
  };
  for (const auto& query : queries) {
    const auto listed = sync::google_drive::list_drive_files(drive.client(), query);
    ASSERT_TRUE(listed.has_value()) << query;
    std::vector<std::string> ids;
    for (const auto& file : *listed) ids.push_back(file.id);
    EXPECT_EQ(ids, every_item_matching(fake, query)) << query;
  }
}

}  // namespace
}  // namespace qmrx::testing
