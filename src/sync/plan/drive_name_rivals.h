#pragma once
// Drive items that hold one name in one Drive folder, as the notes folder sees it (their
// names made safe, letter case ignored): two devices whose first syncs overlap upload the
// same notes side by side. Every device lets the older item keep the name, so that whatever
// they do about the others agrees and nothing is renamed back and forth. Two folders of one
// name that the program made are one folder: the newer one's items go into the older,
// where they meet its own.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sync/db/records.h"
#include "sync/plan/remote_paths.h"

namespace qmrx::sync {

struct NameRivals {
  // Each item that yields its name -> the item that keeps it.
  std::unordered_map<std::string_view, const RemotePathEntry*> winner_of;
  // Each folder that merges into the older folder of its name -> that folder.
  std::unordered_map<std::string_view, const RemotePathEntry*> merged_into;
  // `name_in_folder` of every mapped item -> the items of that name there, oldest first.
  std::unordered_map<std::string, std::vector<const RemotePathEntry*>> by_name;
};

// "{Drive folder id}/{key of the name}": a name in a Drive folder, letter case ignored.
std::string name_in_folder(std::string_view folder_id, std::string_view local_name);

// The map's items must outlive the result. What a folder that merges into another holds
// is keyed, and rivals, by that folder.
NameRivals name_rivals(const RemotePathMap& map);

// The folder that the Drive folder `folder_id` merges into; none when it keeps its name.
const RemotePathEntry* merged_into(const NameRivals& rivals, std::string_view folder_id);

// `folder_id`, or the folder it merges into: where what it holds is keyed.
std::string_view folder_holding(const NameRivals& rivals, std::string_view folder_id);

// Whether `a` came before `b`: the earlier creation time (an unknown one counts as
// latest), then the smaller id.
bool holds_name_before(const RemoteItem& a, const RemoteItem& b);

// Two folders of one name that the program made (two devices whose first syncs overlapped):
// the newer merges into the older. A folder made elsewhere beside one of its name is kept
// apart under a numbered name.
bool merges_into(const RemoteItem& folder, const RemoteItem& winner);

// Two files with the same content: one note uploaded twice.
bool same_note(const RemoteItem& a, const RemoteItem& b);

// Whether a file yielding its name to `winner` holds another version of the winner's note:
// both carry one Drive name, letter case aside. Names that only their safe forms make one
// ("." and "..", "a:b.txt" and "a_b.txt") are two notes; the yielding one is numbered.
bool yields_as_conflict_copy(const RemoteItem& item, const RemoteItem& winner);

// The name a file with other content takes when it yields `name`: a conflict copy's,
// after the device that uploaded it and its creation time in UTC, which every device
// reads alike from Drive.
std::string yielded_file_name(const RemoteItem& item, std::string_view name);

}  // namespace qmrx::sync
