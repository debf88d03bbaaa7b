#include "support/sync_sim/sim_run.h"

#include <fmt/format.h>

#include "sync/worker/worker_pass.h"

namespace qmrx::testing::sim {

void Scenario::sign_in_again(SimDevice& device) {
  device.sign_in_again(fake_.issue_refresh_token());
  log(fmt::format("{}: signs in again", device.setup().device_name));
}

// `nested`: run from the fake server's thread while another device's request waits; the
// failures set for that pass stay.
void Scenario::pass(SimDevice& device, bool settling, bool nested, Answer answer) {
  if (device.worker().status.status->clone().state == sync::SyncState::AuthRequired) sign_in_again(device);
  auto& worker = device.worker();
  const bool cut_off = !settling && offline(device);
  if (cut_off) {
    // A fault set for this pass that lets its first requests through would let them reach
    // Drive: an offline device reaches nothing.
    if (!nested) fake_.clear_failures();
    FailureScript unreachable;
    unreachable.drop_connection = true;
    fake_.fail("", "/", unreachable, 1'000'000);
  }
  open_versions_whose_tags_are_gone(device);
  // A pass run during another's request may take a version that pass's push put on Drive
  // only until a later item of its own: name it as Drive names it now.
  if (nested) label_drive_versions();
  const auto before = drive_contents(fake_);
  const auto root_before = stored_root(device);
  const Tree tree_before = trashed_root_ ? local_tree(device.setup().notes_dir) : Tree{};
  const bool carrying = carries_into_new_root(device);
  if (carrying) link_carried_folders(device);
  const Passing passing(*this, device);
  run_pass(device);
  if (!nested) fake_.clear_failures();
  const auto status = worker.status.status->clone();
  if (status.state == sync::SyncState::NeedsConfirmation &&
      (answer == Answer::Allow || (answer == Answer::AtRandom && (settling || chance(0.6))))) {
    worker.allow_deletion = true;
    log(fmt::format("{}: large deletion confirmed", device.setup().device_name));
    run_pass(device);
  }
  const auto end = worker.status.status->clone().state;
  const bool finished = end == sync::SyncState::Synced || end == sync::SyncState::Conflict;
  left_trashed_root(device, root_before, tree_before);
  if (carrying) link_carried_folders(device);
  if (finished) carrying_.erase(device_index(device));
  note_unrecorded_writes(device, before, finished);
  if (finished) std::erase_if(deletions_on_their_way_, [&](const auto& d) { return d.first == device_index(device); });
  if (finished && !shared_.empty()) {
    first_synced_.insert(&device);
    if (first_synced_.size() == devices_.size()) shared_.clear();
  }
  // A pass that reached no server took nothing to Drive.
  if (!cut_off) pass_ended(device);
  observe();
  engine_looked();
}

// Every applied item may be preceded by the user's change (`mid_pass_changes_`). With
// QMRX_SIM_TRACE set, every applied item, the outcome and the trees after the pass join
// the steps, for following a failing seed.
void Scenario::run_pass(SimDevice& device) {
  auto& worker = device.worker();
  sync::sync_pass(worker, [this, &device](sync::DriveSession& session, const std::string& root,
                                          const sync::PlanItem& item, sync::SyncStats& stats) {
    if (race_armed_ && chance(0.7) && cross_race_guard(device, item)) race_armed_ = false;
    if (mid_pass_changes_ > 0 && chance(0.4)) {
      --mid_pass_changes_;
      log(fmt::format("  before {} {:?}:", sync::plan_action_name(item.action), item.path));
      // What the pass made so far is what the user acts on: a conflict copy renamed now
      // is still a conflict's side.
      observe();
      local_step(device);
    }
    const auto name_race = name_race_during_write(device, session, item);
    auto result = sync::apply_action(session, root, item, stats);
    if (name_race) name_race->rethrow();
    if (trace_) {
      log(fmt::format("    {} {:?}{} -> {}", sync::plan_action_name(item.action), item.path,
                      item.conflict ? fmt::format(" ({})", sync::conflict_kind_text(*item.conflict)) : "",
                      result ? (*result == sync::ApplyOutcome::Applied ? "applied" : "nothing to do")
                             : sync::sync_error_message(config::Language::en, result.error())));
    }
    return result;
  });
  if (!trace_) return;
  const auto status = worker.status.status->clone();
  log(fmt::format("    state {}{}", static_cast<int>(status.state),
                  status.last_error ? " (" + *status.last_error + ")" : ""));
  trace_trees();
}

void Scenario::pass_ended(const SimDevice& device) {
  pass_ends_.resize(devices_.size());
  pass_ends_[device_index(device)].push_back(oracle_.tick());
  moved_unseen_.resize(devices_.size() + 1);
  moved_unseen_[device_index(device)].clear();
  taken_over_.resize(devices_.size());
  taken_over_[device_index(device)].clear();
  oracle_.pass_ended(device.setup().device_name);
}

void Scenario::trace_trees() {
  std::string text = "    trees:";
  for (auto& device : devices_) {
    text += "\n      " + device->setup().device_name + ":";
    for (const auto& [path, content] : local_tree(device->setup().notes_dir)) {
      text += fmt::format(" {:?}{}", path, content ? content_tag(*content) : "/");
    }
  }
  if (const auto root = drive_root()) {
    text += "\n      Drive:";
    for (const auto& item : drive_items(fake_, *root)) {
      text += fmt::format(" {:?}{}", item.path, item.folder ? "/" : content_tag(item.content));
    }
  }
  log(std::move(text));
}

}  // namespace qmrx::testing::sim
