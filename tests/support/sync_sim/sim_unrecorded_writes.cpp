/*
 * Follows contents that reached Drive during a pass that did not finish, kept per device. When one
 * of them is edited over, the edit is noted, and before that device's next pass the oracle is told
 * of those whose md5 tag is no longer on the file. A finished pass forgets all of this for its own
 * device only.
 */
#include "support/sync_sim/sim_run.h"

#include <algorithm>

#include "sync/google_drive/remote_item_conversion.h"
#include "util/hash.h"

namespace qmrx::testing::sim {

void Scenario::edited_over_unseen(const std::string& file_id, const std::string& content) {
  for (const auto& [device, versions] : unrecorded_writes_) {
    if (versions.contains(content)) untagged_edits_over_.push_back({device, file_id, content});
  }
}

// Before a pass of `device`: the versions whose tags are gone by now.
void Scenario::open_versions_whose_tags_are_gone(const SimDevice& device) {
  for (const auto& edit : untagged_edits_over_) {
    if (edit.device != &device) continue;
    const auto file = fake_.file(edit.file_id);
    const auto tag = [&]() -> std::string {
      if (!file) return {};
      const auto it = file->app_properties.find(std::string(sync::google_drive::kContentMd5Property));
      return it == file->app_properties.end() ? std::string() : it->second;
    };
    // A missing file or property gives an empty tag, which matches no md5 and so counts as gone.
    if (tag() != md5_hex(edit.content)) oracle_.left_open(edit.content);
  }
}

// `before`: Drive's contents when the pass started.
void Scenario::note_unrecorded_writes(const SimDevice& device, const std::set<std::string>& before, bool finished) {
  auto& versions = unrecorded_writes_[&device];
  if (finished) {
    std::erase_if(untagged_edits_over_, [&](const UntaggedEditOver& edit) { return edit.device == &device; });
    return versions.clear();
  }
  const auto now = drive_contents(fake_);
  for (const auto& [path, content] : local_tree(device.setup().notes_dir)) {
    // On the device and on Drive now, but not on Drive before. Unfinished passes in a row add to
    // the same set.
    if (content && !before.contains(*content) && now.contains(*content)) versions.insert(*content);
  }
}

}  // namespace qmrx::testing::sim
