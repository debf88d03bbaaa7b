#include "support/sync_sim/sim_run.h"

#include <algorithm>

#include "sync/db/records.h"
#include "sync/google_drive/remote_item_conversion.h"

namespace qmrx::testing::sim {

// `side` is a device's index, or Drive's after the devices. A note made at the place of one
// deleted on the same side before a sync may be taken by the engine for an edit of the
// deleted one, which then replaces the deleted version elsewhere as an edit would: that
// version is no longer owed a trash.

// An edit or a deletion anywhere but in Drive's trash: the version stays replaced even
// when a copy of it comes out of Drive's trash, as the note's tracking may still carry the
// change over it (an edit made on the version, a new note made at its path before a sync).
void Scenario::superseded(const std::optional<std::string>& content) {
  if (!content) return;
  if (shared_.contains(*content)) return oracle_.left_open(*content);
  oracle_.replaced(*content);
  replaced_outside_trash_.insert(*content);
}

void Scenario::trashed_on_drive(const std::string& content) {
  if (shared_.contains(content)) return oracle_.left_open(content);
  oracle_.replaced(content);
}

// A pass that was killed or ended on a failure may have written a version to Drive that
// its device never recorded; to the device that version is still its own edit, which the
// reconcile rules keep over a deletion on Drive. Drive keeps nothing of an item deleted
// for good that would tell the device otherwise, so until the device finishes a pass,
// such a deletion may or may not come back. (A copy in Drive's trash still tells.)
// So may a version a device holds where it takes a deleted note's place (see taken_over_).
void Scenario::deleted_for_good(const std::string& content) {
  for (const auto& [device, versions] : unrecorded_writes_) {
    if (versions.contains(content)) return oracle_.left_open(content);
  }
  for (const auto& versions : taken_over_) {
    if (versions.contains(content)) return oracle_.left_open(content);
  }
  superseded(content);
}

void Scenario::note_made(std::size_t side, const std::string& path, const std::string& content) {
  oracle_.created(path, content);
  made_at(side, path, content);
}

// The note holding `content` now at `path`: the engine may take it for the deleted note
// that was there, and follow that note's places.
void Scenario::made_at(std::size_t side, const std::string& path, const std::string& content) {
  deleted_at_.resize(devices_.size() + 1);
  const auto it = deleted_at_[side].find(lower(path));
  if (it == deleted_at_[side].end()) return;
  edited_over_.insert(it->second.begin(), it->second.end());
  oracle_.taken_for(path, content, it->second);
  if (side < devices_.size()) {
    taken_over_.resize(devices_.size());
    taken_over_[side].insert(content);
  }
  // The file that left this place unseen since the side's last pass is then a new note to
  // the engine, which no edit or deletion made elsewhere meanwhile reaches.
  moved_unseen_.resize(devices_.size() + 1);
  if (const auto left = moved_unseen_[side].find(lower(path)); left != moved_unseen_[side].end()) {
    for (const auto& [to, version] : left->second) oracle_.kept_as_new(to, version);
  }
}

// Everything at or below `path` in `tree` deleted (the versions' own states are the
// caller's: a trash on Drive is not a deletion elsewhere).
void Scenario::item_deleted(std::size_t side, const Tree& tree, const std::string& path, bool mark_superseded) {
  deleted_at_.resize(devices_.size() + 1);
  folders_deleted_at_.resize(devices_.size() + 1);
  for (const auto& [inner, content] : tree) {
    if (!within(inner, path)) continue;
    if (!content) {
      oracle_.folder_deleted(inner, [&](int made_by, int made_at) {
        const auto reach = folder_reach(side, made_by, made_at);
        if (reach == ContentOracle::FolderReach::DeletedLater) deletions_on_their_way_.emplace(side, lower(inner));
        return reach;
      });
      folders_deleted_at_[side].insert(lower(inner));
      folders_left_.push_back({side, inner, std::nullopt, oracle_.tick()});
      continue;
    }
    if (mark_superseded && unsettled_first_sync_twin(*content)) {
      oracle_.left_open(*content);
    } else if (mark_superseded) {
      superseded(content);
    }
    oracle_.deleted(inner, *content);
    deleted_at_[side][lower(inner)].insert(*content);
  }
}

// A text several devices were set up with that Drive still holds twice: their first syncs'
// uploads, not settled yet. A side takes the other upload for a copy of its note only when
// Drive made it before the side agreed on its own note, so a deletion of the note here may
// not reach that copy, which then stays as the note.
bool Scenario::unsettled_first_sync_twin(const std::string& content) {
  const auto sides = std::ranges::count_if(set_up_with_, [&](const auto& set_up) { return set_up.second == content; });
  return sides > 1 && uploaded_twice(fake_, content);
}

// Whether `device`'s database links the note or folder at `path` to a Drive item.
bool Scenario::linked(SimDevice& device, const std::string& path) {
  if (!device.is_open()) return false;
  auto* db = device.worker().database();
  if (!db) return false;
  const auto entry = db->entry_by_local_path(path);
  return entry && *entry;
}

// Whether a killed pass of `device` left the creation of the note at `path` for its next
// pass to recover, and the Drive file of that creation holds `content`, in the trash: the
// recovery takes a note there holding that very text for agreed with Drive's file, so the
// deletion reaches it.
bool Scenario::creation_left_trashed_with(SimDevice& device, const std::string& path, const std::string& content) {
  if (!device.is_open()) return false;
  auto* db = device.worker().database();
  if (!db) return false;
  const auto ops = db->pending_ops();
  if (!ops) return false;
  const auto create_file = sync::pending_op_kind_text(sync::PendingOpKind::CreateFile);
  return std::ranges::any_of(*ops, [&](const sync::PendingOp& op) {
    if (op.kind != create_file || !op.uid || lower(op.path) != lower(path)) return false;
    return std::ranges::any_of(fake_.files(), [&](const FakeFile& file) {
      const auto uid = file.app_properties.find(std::string(sync::google_drive::kUidProperty));
      return file.trashed && file.content == content && uid != file.app_properties.end() && uid->second == *op.uid;
    });
  });
}

}  // namespace qmrx::testing::sim
