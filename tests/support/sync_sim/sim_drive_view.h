#pragma once
// Drive as the simulation reads it from the fake Google server, without the engine's code:
// the items below a root folder by path, what its files hold, and what is in its trash.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fake_google.h"
#include "support/sync_sim/sim_trees.h"

namespace qmrx::testing::sim {

inline constexpr std::string_view kRootFolderName = "Quillmarrowex";
inline constexpr std::string_view kFolderMime = "application/vnd.google-apps.folder";

struct DriveItem {
  std::string id;
  std::string path;
  bool folder = false;
  std::string content;
};

// Every item below the root folder that is not in the trash, by path; an item whose parent
// chain does not reach the root is left out.
std::vector<DriveItem> drive_items(const FakeGoogle& fake, const std::string& root);

// Every Drive item below the root, files and folders apart; the root leads the folders.
struct DriveView {
  std::vector<DriveItem> items, files, folders;
  // The files, then the folders other than the root.
  std::vector<DriveItem> files_and_folders() const;
};
DriveView drive_view(const FakeGoogle& fake, const std::string& root);

// The items `taken` of `items` as a tree; twins on Drive are both kept.
Tree tree_of(const std::vector<DriveItem>& items, const std::function<bool(const DriveItem&)>& taken);
Tree drive_tree(const FakeGoogle& fake, const std::string& root);

// The ids of `items` that are `top` or lie below it by their parents.
std::set<std::string> ids_at_or_below(const FakeGoogle& fake, const std::vector<DriveItem>& items,
                                      const std::string& top);

// Whether the Drive folder `parent_id` holds `name` in any letter case, outside the trash.
bool drive_sibling_taken(const FakeGoogle& fake, const std::string& parent_id, const std::string& name);

// The contents of Drive's files outside the trash, whichever folder they lie in.
std::set<std::string> drive_contents(const FakeGoogle& fake);

// Whether two files below folders that are not in Drive's trash hold `content` (see
// held_besides).
bool uploaded_twice(const FakeGoogle& fake, const std::string& content);

// Drive may hold one version in two files: the uploads of two devices whose first syncs
// overlapped, until a pass of each has met the other's, or a device's own copy of a text
// every device was set up with, which its first sync uploads beside the note that moved
// away from its place. What a third party does to one of them (those `acted` on) leaves
// the version in the other, which the engine keeps as a note.
bool held_besides(const std::vector<DriveItem>& items, const std::string& content,
                  const std::function<bool(const DriveItem&)>& acted);

// The places of the files of `items` other than those `acted` on that hold `content`.
std::vector<std::string> twins_of(const std::vector<DriveItem>& items, const std::string& content,
                                  const std::function<bool(const DriveItem&)>& acted);

// Every live Drive item by id: its name and its content's digest.
std::map<std::string, std::pair<std::string, std::string>> drive_live_items(const FakeGoogle& fake);

// Every Drive item as it is, for telling whether anything changed.
std::string drive_state(const FakeGoogle& fake);

// Drive's files, live ones and those in its trash (trashed themselves or below a trashed
// folder), whichever root folder they lie in.
std::pair<std::set<std::string>, std::set<std::string>> drive_live_and_trashed(const FakeGoogle& fake);

}  // namespace qmrx::testing::sim
