// A feed held packed gives back each change as the mirror row it would have become.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "sync/google_drive/remote_item_conversion.h"
#include "sync/pass/packed_changes.h"

namespace qmrx::sync {
namespace {

namespace gd = google_drive;

using Applied = std::variant<std::string, RemoteItem>;  // a removed id, or a row

// Leaving out the file is what makes this a removal: both flag values are used below, and each
// time the bare id comes back.
gd::Change removed(std::string id, bool flagged) { return {std::move(id), flagged, std::nullopt}; }

gd::Change kept(gd::DriveFile file) {
  // The id is read before the file is moved from, because braced initialisers run left to right.
  gd::Change change{file.id, false, std::move(file)};
  return change;
}

std::vector<Applied> unpacked(const PackedChanges& packed) {
  std::vector<Applied> applied;
  auto r = packed.for_each(
      [&](std::string_view id) -> Result<void> {
        // The id arrives as a view, so it is copied into a string that the returned list owns.
        applied.emplace_back(std::string(id));
        return {};
      },
      [&](const RemoteItem& item) -> Result<void> {
        applied.emplace_back(item);
        return {};
      });
  EXPECT_TRUE(r);
  return applied;
}

// The expected rows come from remote_item_from_drive_file, so packing must keep whatever that
// conversion reads. The pages hold three, zero and three changes: the empty page in the middle
// must neither add a change nor disturb the order.
TEST(PackedChanges, EachChangeComesBackAsItsMirrorRowInFeedOrder) {
  gd::DriveFile note;
  note.id = "n1";
  note.name = "Note.txt";
  note.mimeType = "text/plain";
  note.parents = {"folder1", "folder2"};
  note.md5Checksum = "0123456789abcdef0123456789abcdef";
  note.size = "1234";
  // The largest signed 64-bit value; one more would no longer fit such a field.
  note.version = "9223372036854775807";
  note.modifiedTime = "2026-01-01T00:00:00.000Z";
  note.createdTime = "2025-01-01T00:00:00.000Z";
  note.appProperties = std::map<std::string, std::string>{
      {"qmrxUid", "u-1"}, {"qmrxDevice", ""}, {"qmrxMd5", "x"}, {"qmrxAncestor1", "y:3"}};
  gd::DriveFile folder;
  folder.id = "f1";
  // An empty name, with parents, size and version left unset: empty and absent values must survive
  // packing too.
  folder.name = "";
  folder.mimeType = std::string(gd::kFolderMimeType);
  gd::DriveFile odd;
  odd.id = "o1";
  // Longer than one length byte holds, with characters of several bytes.
  for (int i = 0; i < 100; ++i) odd.name += "Σ字";
  // The name above is 500 bytes long: Σ takes two bytes in UTF-8 and 字 three, a hundred times
  // over.
  odd.mimeType = "";
  odd.parents = {"folder1"};
  odd.trashed = true;
  odd.size = "-5";
  odd.version = "not a number";
  odd.appProperties =
      std::map<std::string, std::string>{{"qmrxDevice", std::string(300, 'd')}, {"qmrxKeptTwin", "n1"}};

  PackedChanges packed;
  packed.add_page({kept(note), removed("gone1", true), kept(folder)});
  packed.add_page({});
  // The last change is flagged as removed and still carries a file. The flag wins: it comes back
  // as the id f1, not as a second row for the folder.
  packed.add_page({removed("gone2", false), kept(odd), {"f1", true, folder}});
  ASSERT_EQ(packed.size(), 6u);

  const std::vector<Applied> expected{gd::remote_item_from_drive_file(note),  std::string("gone1"),
                                      gd::remote_item_from_drive_file(folder), std::string("gone2"),
                                      gd::remote_item_from_drive_file(odd),   std::string("f1")};
  EXPECT_EQ(unpacked(packed), expected);
  EXPECT_TRUE(unpacked(PackedChanges{}).empty());
}

// The transaction that applies a feed rolls back on the first failed write.
TEST(PackedChanges, TheFirstFailureEndsTheWalk) {
  gd::DriveFile a;
  a.id = "a";
  PackedChanges packed;
  // The row callback takes a, the removal callback fails on b, and c must never be reached.
  packed.add_page({kept(a), removed("b", true), removed("c", true)});
  std::vector<std::string> seen;
  auto r = packed.for_each(
      [&](std::string_view id) -> Result<void> {
        seen.emplace_back(id);
        return fail(Error("disk full"));
      },
      [&](const RemoteItem& item) -> Result<void> {
        seen.push_back(item.id);
        return {};
      });
  ASSERT_FALSE(r);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace qmrx::sync
