#include "sync/plan/reconcile.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "notes/paths.h"
#include "sync/plan/drive_name_rivals.h"
#include "sync/plan/local_names.h"
#include "sync/plan/note_identity.h"
#include "sync/plan/path_key.h"
#include "sync/plan/placeholder_todo.h"

namespace qmrx::sync {
namespace {

std::string too_large_warning(std::string_view path) { return fmt::format("{} is too large to sync", path); }

bool remote_changed(const Entry& entry, const RemoteItem& remote) {
  if (remote.md5 && entry.base_md5) return *remote.md5 != *entry.base_md5;
  return remote.version != entry.remote_version;
}

bool local_changed(const Entry& entry, const LocalEntry& local) {
  return !entry.base_sha256 || *entry.base_sha256 != local.sha256;
}

// An item for something no entry tracks yet.
PlanItem untracked_item(std::string path, std::optional<std::string> remote_id, bool is_folder, PlanAction action) {
  PlanItem item;
  item.path = std::move(path);
  item.remote_id = std::move(remote_id);
  item.is_folder = is_folder;
  item.action = action;
  return item;
}

std::optional<std::string> parent_folder(const ParentPath& parent) {
  if (parent.kind == ParentPath::Kind::Root) return std::nullopt;
  return parent.path;
}

std::string join_parent(const ParentPath& parent, std::string_view name) {
  if (parent.kind == ParentPath::Kind::Root) return std::string(name);
  return parent.path + "/" + std::string(name);
}

class Builder {
 public:
  Builder(const std::vector<Entry>& entries, const LocalScan& scan, const RemotePathMap& remote)
      : entries_(entries), scan_(scan), remote_(remote) {}

  Plan build() {
    prepare();
    tracked_files();
    tracked_folders();
    hold_sends_onto_held_names();
    untracked_remote_items();
    new_local_items();
    sort_plan(plan_.items);
    order_local_moves();
    free_names_first();
    return std::move(plan_);
  }

 private:
  void prepare() {
    tracked_remote_ids_.reserve(entries_.size());
    entries_by_remote_id_.reserve(entries_.size());
    claimed_local_.reserve(scan_.entries.size());
    keys_.reserve(entries_.size());
    entry_keys_.reserve(entries_.size());
    for (const auto& e : entries_) {
      if (e.kind == EntryKind::File) ++plan_.total_notes;
      tracked_remote_ids_.insert(e.remote_id);
      keys_.push_back(e.local_path_invalid ? std::string() : path_key(e.local_path));
      if (e.local_path_invalid) continue;
      entries_by_remote_id_.insert_or_assign(e.remote_id, &e);
      if (e.kind == EntryKind::Folder) folders_by_lower_path_.insert_or_assign(keys_.back(), &e);
    }
    for (const auto& key : keys_) {
      if (!key.empty()) entry_keys_.insert(key);
    }
    rivals_ = name_rivals(remote_);
    find_replaced_folders();
  }

  // A tracked folder gone from Drive while a folder of its name that the program made and
  // nothing here tracks stands at its place: another device merged it into that one and
  // trashed it, empty.
  // Shallower first, so that a folder inside one replaced is found at the replacement.
  void find_replaced_folders() {
    std::vector<const Entry*> gone;
    for (const auto& e : entries_) {
      if (e.kind == EntryKind::Folder && !e.local_path_invalid && !remote_.items.contains(e.remote_id)) {
        gone.push_back(&e);
      }
    }
    std::ranges::stable_sort(gone, {}, [](const Entry* e) { return path_depth(e->local_path); });
    for (const Entry* e : gone) {
      const auto at = rivals_.by_name.find(
          name_in_folder(folder_holding(rivals_, drive_folder_of(e->base_parent_id)), notes::path_file_name(e->local_path)));
      if (at == rivals_.by_name.end()) continue;
      for (const RemotePathEntry* candidate : at->second) {
        if (candidate->item.is_folder && candidate->item.app_uid && !tracked_remote_ids_.contains(candidate->item.id)) {
          replaced_folders_.emplace(e->remote_id, candidate);
          break;
        }
      }
    }
  }

  // The Drive folder that stands for the tracked folder `id` now.
  std::string_view drive_folder_of(std::string_view id) const {
    const auto it = replaced_folders_.find(id);
    return it == replaced_folders_.end() ? id : std::string_view(it->second->item.id);
  }

  const std::string& key_of(const Entry& e) const { return keys_[static_cast<std::size_t>(&e - entries_.data())]; }

  const LocalEntry* local_of(const Entry& e, bool want_dir) const {
    const LocalEntry* l = scan_.find_key(key_of(e));
    return (l != nullptr && l->is_dir == want_dir) ? l : nullptr;
  }

  const RemotePathEntry* remote_of(const Entry& e, bool want_folder) const {
    const auto it = remote_.items.find(e.remote_id);
    return (it != remote_.items.end() && it->second.item.is_folder == want_folder) ? &it->second : nullptr;
  }

  // Claimed keys view the scan's own keys.
  void claim_key(const std::string& key) {
    if (const auto it = scan_.entries.find(key); it != scan_.entries.end()) claimed_local_.insert(it->first);
  }

  void add(PlanItem item) { plan_.items.push_back(std::move(item)); }

  // A copy of a note that this plan deletes on Drive goes to the trash first: the applier
  // trashes a copy only beside the note it copies, which the deletion would take away.
  void add_before_trash_of(const std::string& kept_id, PlanItem item) {
    const auto deletion = std::ranges::find_if(plan_.items, [&](const PlanItem& p) {
      return p.action == PlanAction::TrashRemote && p.uid && p.remote_id == kept_id;
    });
    plan_.items.insert(deletion, std::move(item));
  }

  void move_step(const Entry& e, const LocalEntry& l, const RemoteItem& r) {
    const std::size_t before = plan_.items.size();
    plan_remote_item(remote_.root_id, folders_by_lower_path_, entries_by_remote_id_, e, l.path, r, planned_paths_,
                     plan_.items);
    // Drive moved a folder into this one while it was moved into that folder here: Drive
    // refuses to put a folder inside itself, so Drive's move stands and this folder goes
    // back to its place there, where the other folder then follows it.
    if (plan_.items.size() > before && plan_.items.back().action == PlanAction::MoveRemote &&
        e.kind == EntryKind::Folder && inside_on_drive(local_parent_id(l.path), e.remote_id)) {
      plan_.items.pop_back();
      move_back_to_drive_place(e, r);
    }
    // Nothing moves into a folder whose listing failed: what it holds is unknown.
    if (plan_.items.size() > before && plan_.items.back().action == PlanAction::MoveLocal &&
        scan_.is_unknown(plan_.items.back().path)) {
      plan_.items.pop_back();
    }
    // Both sides gave a file over the size limit the same new name: a Rebase could never
    // compare its content, and there is nothing to move.
    if (plan_.items.size() > before && plan_.items.back().action == PlanAction::Rebase && l.too_large) {
      plan_.items.pop_back();
    }
    // A case-twin the scan left out holds the exact name Drive gave the item: the rename
    // would be refused for ever, so the local name goes back to Drive instead.
    if (plan_.items.size() > before && plan_.items.back().action == PlanAction::MoveLocal &&
        std::ranges::find(scan_.case_collisions, plan_.items.back().path) != scan_.case_collisions.end()) {
      plan_.items.back() = plan_item_for(e, l.path, PlanAction::MoveRemote, ConflictKind::RenameRename);
    }
    if (plan_.items.size() > before && plan_.items.back().action == PlanAction::MoveLocal) {
      // A new item from Drive must not be planned onto the place a move is about to take.
      move_targets_.insert(path_key(plan_.items.back().path));
      local_move_sources_.insert_or_assign(e.uid, path_key(l.path));
      // A Drive item of the name it leaves waits for the next cycle and takes the name then,
      // as on the device that renamed it, rather than a numbered one for good.
      vacated_.insert(path_key(l.path));
    }
  }

  // The Drive id of the tracked folder holding a local path; the root folder's at the top.
  std::optional<std::string> local_parent_id(std::string_view path) const {
    const auto parent = notes::parent_path(path);
    if (!parent) return remote_.root_id;
    const auto it = folders_by_lower_path_.find(path_key(*parent));
    if (it == folders_by_lower_path_.end()) return std::nullopt;
    return it->second->remote_id;
  }

  // Whether the Drive item `id` is `folder_id` or lies below it on Drive.
  bool inside_on_drive(const std::optional<std::string>& id, const std::string& folder_id) const {
    std::optional<std::string> current = id;
    for (int steps = 0; current && steps <= kMaxRemoteDepth; ++steps) {
      if (*current == folder_id) return true;
      const auto it = remote_.items.find(*current);
      if (it == remote_.items.end()) return false;
      current = it->second.item.parent_id;
    }
    return false;
  }

  // The item goes back to its place on Drive, where a move of it cannot be sent.
  void move_back_to_drive_place(const Entry& e, const RemoteItem& r) {
    const ParentPath parent = known_parent_path(remote_.root_id, entries_by_remote_id_, r.parent_id, planned_paths_);
    if (parent.kind == ParentPath::Kind::Unresolved) return;
    add(plan_item_for(e, join_parent(parent, notes::safe_file_name(r.name)), PlanAction::MoveLocal));
  }

  // A Drive file too large to download is never placed here, so one that no entry tracks
  // after this plan keeps its Drive name for good. A local item sent onto that name
  // (letter case ignored) would leave two Drive items of one name for ever: it is not
  // sent. A move goes back to the item's Drive name, which stays taken too, so both devices
  // agree; a new item stays unsent until the name is free. The status says which.
  void hold_sends_onto_held_names() {
    const auto hold = [&](const RemoteItem& r) {
      if (r.parent_id) held_drive_names_.insert(name_in_folder(*r.parent_id, r.name));
    };
    const auto hold_if_too_large = [&](std::string_view id) {
      const auto it = remote_.items.find(id);
      if (it != remote_.items.end() && too_large_on_drive(it->second.item)) hold(it->second.item);
    };
    for (const auto& [id, entry] : remote_.items) {
      if (!tracked_remote_ids_.contains(id)) hold_if_too_large(id);
    }
    for (const PlanItem& item : plan_.items) {
      if ((item.action == PlanAction::Forget || item.action == PlanAction::DeleteLocal) && item.remote_id) {
        hold_if_too_large(*item.remote_id);
      }
    }
    if (held_drive_names_.empty()) return;
    std::vector<PlanItem> refused;
    for (bool held_more = true; held_more;) {
      held_more = false;
      std::erase_if(plan_.items, [&](PlanItem& item) {
        if (item.action != PlanAction::MoveRemote || !name_held_on_drive(item.path)) return false;
        if (const auto it = remote_.items.find(*item.remote_id); it != remote_.items.end()) hold(it->second.item);
        refused.push_back(std::move(item));
        held_more = true;
        return true;
      });
    }
    for (const PlanItem& item : refused) {
      const auto entry = entries_by_remote_id_.find(*item.remote_id);
      const auto remote = remote_.items.find(*item.remote_id);
      if (entry == entries_by_remote_id_.end() || remote == remote_.items.end()) continue;
      plan_.warnings.push_back(fmt::format("{} keeps its name on Drive: a file too large to sync holds {}",
                                           remote->second.path, notes::path_file_name(item.path)));
      move_back_to_drive_place(*entry->second, remote->second.item);
    }
  }

  bool too_large_on_drive(const RemoteItem& r) const {
    return !r.is_folder && r.size && *r.size > 0 && static_cast<std::uint64_t>(*r.size) > scan_.max_file_bytes;
  }

  bool name_held_on_drive(std::string_view path) const {
    if (held_drive_names_.empty()) return false;
    const auto parent = local_parent_id(path);
    return parent && held_drive_names_.contains(name_in_folder(*parent, notes::path_file_name(path)));
  }

  // A local move whose place is held by an item that moves away in the same plan runs
  // after that item: run first, it would take a numbered name, and so would the item
  // after it, and both new names would travel to the other device, which meets the
  // same shifted chain again. Moves in a closed ring keep their order; one of them
  // takes a numbered name and the ring ends.
  void order_local_moves() {
    std::vector<std::size_t> slots;
    std::unordered_map<std::string, std::size_t> by_source;  // source key -> position in `slots`
    for (std::size_t i = 0; i < plan_.items.size(); ++i) {
      const PlanItem& item = plan_.items[i];
      if (item.action != PlanAction::MoveLocal || !item.uid) continue;
      const auto source = local_move_sources_.find(*item.uid);
      if (source == local_move_sources_.end()) continue;
      by_source.emplace(source->second, slots.size());
      slots.push_back(i);
    }
    if (slots.size() < 2) return;
    std::vector<std::size_t> order;
    std::vector<int> state(slots.size(), 0);  // 0 new, 1 being placed, 2 placed
    const auto place = [&](auto&& self, std::size_t k) -> void {
      if (state[k] != 0) return;
      state[k] = 1;
      // The place itself, or a folder on its way that moves too: the applier finds the
      // place again from where that folder ends up.
      const std::string target = path_key(plan_.items[slots[k]].path);
      for (std::size_t end = target.find('/'); ; end = target.find('/', end + 1)) {
        const auto holder = by_source.find(target.substr(0, end));
        if (holder != by_source.end() && holder->second != k) self(self, holder->second);
        if (end == std::string::npos) break;
      }
      state[k] = 2;
      order.push_back(k);
    };
    for (std::size_t k = 0; k < slots.size(); ++k) place(place, k);
    std::vector<PlanItem> moves;
    moves.reserve(slots.size());
    for (const std::size_t k : order) moves.push_back(std::move(plan_.items[slots[k]]));
    for (std::size_t k = 0; k < slots.size(); ++k) plan_.items[slots[k]] = std::move(moves[k]);
  }

  // A tracked file this plan deletes gives its name to the item planned onto it: one new
  // on Drive (a note deleted and made again elsewhere), or one moved there on Drive (a
  // note deleted and another renamed onto its name). The deletion runs just before that
  // item instead of among the deletions, so the name is free when the item lands. Should
  // the deletion be refused, the applier gives the item a numbered name.
  void free_names_first() {
    for (const PlanItem& item : plan_.items) {
      if (item.action != PlanAction::MoveLocal) continue;
      if (const auto key = path_key(item.path); deleted_local_paths_.contains(key)) freed_names_.insert(key);
    }
    if (freed_names_.empty()) return;
    const auto freeing = [&](const PlanItem& item) {
      return item.action == PlanAction::DeleteLocal && !item.is_folder && freed_names_.contains(path_key(item.path));
    };
    std::unordered_map<std::string, PlanItem> deletions;
    for (const PlanItem& item : plan_.items) {
      if (freeing(item)) deletions.emplace(path_key(item.path), item);
    }
    std::vector<PlanItem> ordered;
    ordered.reserve(plan_.items.size());
    for (PlanItem& item : plan_.items) {
      const bool new_from_drive =
          (item.action == PlanAction::Download || item.action == PlanAction::CreateLocalFolder) && !item.uid;
      if (freeing(item)) continue;
      if (new_from_drive || item.action == PlanAction::MoveLocal) {
        if (const auto it = deletions.find(path_key(item.path)); it != deletions.end()) {
          ordered.push_back(std::move(it->second));
          deletions.erase(it);
        }
      }
      ordered.push_back(std::move(item));
    }
    for (auto& [key, deletion] : deletions) ordered.push_back(std::move(deletion));
    plan_.items = std::move(ordered);
  }

  // A tracked item whose Drive item lies on a parent loop: neither side is touched and the
  // local copy is not taken for a new note, until the loop is gone.
  bool on_parent_loop(const Entry& e) {
    if (!remote_.looped.contains(e.remote_id)) return false;
    claim_key(key_of(e));
    if (e.kind == EntryKind::Folder) refused_folder_uids_.insert(e.uid);
    return true;
  }

  void tracked_files() {
    for (const auto& e : entries_) {
      if (e.kind != EntryKind::File) continue;
      if (e.local_path_invalid) {
        ++plan_.notes_still_here;
        continue;
      }
      if (on_parent_loop(e)) {
        ++plan_.notes_still_here;
        continue;
      }
      if (scan_.is_unknown_key(key_of(e))) {
        // Unreadable here: neither deleted nor changed as far as anyone can tell.
        claim_key(key_of(e));
        ++plan_.notes_still_here;
        continue;
      }
      const LocalEntry* l = local_of(e, false);
      const RemotePathEntry* r = remote_of(e, false);
      if (l != nullptr) claim_key(key_of(e));
      if (l != nullptr && placeholder_over_tracked_todo(e, *l)) {
        // The Todo note is untracked again; the next plan gives the placeholder way to
        // Drive's Todo as on a fresh install.
        add(plan_item_for(e, e.local_path, PlanAction::Forget));
        continue;
      }
      if (l != nullptr && !holds_placeholder_todo(*l)) ++plan_.notes_still_here;
      if (l == nullptr && r == nullptr) {
        if (const RemotePathEntry* twin = untracked_twin(e, e.local_path, std::nullopt)) {
          // The note deleted here lives on in the copy that replaced its own item: the
          // deletion goes to that copy.
          relink(e, e.local_path, *twin);
          add(plan_item_for(e, e.local_path, PlanAction::TrashRemote));
          trashed_remote_ids_.emplace(twin->item.id, &e);
          ++plan_.remote_deletions;
          continue;
        }
        add(plan_item_for(e, e.local_path, PlanAction::Forget));
        // Gone on both sides: a Drive item of the name takes it, as the entry is forgotten
        // before anything lands.
        deleted_local_paths_.insert(key_of(e));
      } else if (l == nullptr) {
        if (remote_changed(e, r->item)) {
          add(plan_item_for(e, r->path, PlanAction::Forget, ConflictKind::DeleteLocalEditRemote));
        } else if (!follow_older_twin(e, nullptr, *r) && !newer_twins_go_first(e, *r)) {
          add(plan_item_for(e, e.local_path, PlanAction::TrashRemote));
          trashed_remote_ids_.emplace(e.remote_id, &e);
          ++plan_.remote_deletions;
        }
      } else if (r == nullptr) {
        if (const RemotePathEntry* twin = l->too_large ? nullptr : untracked_twin(e, l->path, l->md5)) {
          relink(e, l->path, *twin);
          continue;
        }
        // A tracked note now too large to sync grew since it was agreed (or the limit
        // fell): kept and no longer tracked, once, rather than re-read for a deletion the
        // applier refuses every cycle.
        if (!l->too_large && e.base_sha256 && *e.base_sha256 == l->sha256) {
          add(plan_item_for(e, l->path, PlanAction::DeleteLocal));
          deleted_local_paths_.insert(key_of(e));
          ++plan_.local_deletions;
        } else {
          add(plan_item_for(e, l->path, PlanAction::Forget, ConflictKind::EditLocalDeleteRemote));
        }
      } else if (!yield_name(e, *l, *r)) {
        const std::size_t before = plan_.items.size();
        move_step(e, *l, r->item);
        content_rules(e, *l, r->item);
        if (plan_.items.size() == before) take_back_plain_name(e, *l, r->item);
      }
    }
  }

  // A note that took a numbered name here because its plain name was held takes the plain
  // name back once nothing holds it, here or on Drive, while nothing else is planned for
  // it: renamed here in this plan, on Drive in the next as any rename made here, so every
  // device follows. The name checks on both sides are the same as for a note from Drive.
  void take_back_plain_name(const Entry& e, const LocalEntry& l, const RemoteItem& r) {
    if (!e.numbered_name || notes::path_file_name(l.path) != *e.numbered_name || !r.parent_id) return;
    const auto plain = unnumbered_name(*e.numbered_name);
    if (!plain) return;
    const std::string path = join_relative_path(notes::parent_path(l.path), *plain);
    const std::string key = path_key(path);
    if (scan_.find_key(key) != nullptr || scan_.is_unknown_key(key) || entry_keys_.contains(key) ||
        claimed_local_.contains(key) || move_targets_.contains(key) || vacated_.contains(key) ||
        std::ranges::any_of(scan_.case_collisions, [&](const std::string& twin) { return path_key(twin) == key; })) {
      return;
    }
    if (std::ranges::any_of(named_in(*r.parent_id, *plain),
                            [&](const RemotePathEntry* other) { return other->item.id != r.id; })) {
      return;
    }
    add(plan_item_for(e, path, PlanAction::MoveLocal));
    move_targets_.insert(key);
  }

  // Whether this plan follows the Drive item: an entry tracks it, or one was relinked to it.
  bool followed_here(const std::string& id) const { return tracked_remote_ids_.contains(id) || relinked_.contains(id); }

  // The Drive items named `name` (letter case aside) in the Drive folder `folder_id`.
  std::span<const RemotePathEntry* const> named_in(const std::string& folder_id, const std::string& name) const {
    const auto at = rivals_.by_name.find(name_in_folder(folder_holding(rivals_, folder_id), name));
    if (at == rivals_.by_name.end()) return {};
    return at->second;
  }

  // The item an entry's Drive item yields its name to, when no entry here tracks it and
  // the local item stands at that name.
  const RemotePathEntry* name_winner(const Entry& e, const RemotePathEntry& r) const {
    const auto it = rivals_.winner_of.find(e.remote_id);
    if (it == rivals_.winner_of.end()) return nullptr;
    const RemotePathEntry& winner = *it->second;
    if (followed_here(winner.item.id)) return nullptr;
    if (key_of(e) != path_key(r.path)) return nullptr;
    return &winner;
  }

  // A tracked item whose Drive item holds its name beside an older one. The same note
  // moves onto the older item and its own goes to Drive's trash; anything else steps aside
  // here, and the move reaches Drive in the next cycle, while the older item waits for its
  // name to be free.
  bool yield_name(const Entry& e, const LocalEntry& l, const RemotePathEntry& r) {
    const RemotePathEntry* winner = name_winner(e, r);
    if (winner == nullptr) return key_of(e) != path_key(r.path) && follow_older_twin(e, &l, r);
    // The folder follows the older one; what it holds goes there in the next cycle.
    if (merges_into(r.item, winner->item) && l.is_dir) {
      relink(e, l.path, *winner);
      return true;
    }
    if (same_note(r.item, winner->item) && !l.too_large && is_the_note(evidence_for(e, winner->item))) {
      relink(e, l.path, *winner);
      add(untracked_item(r.path, r.item.id, false, PlanAction::TrashRemote));
      return true;
    }
    // A note holding an edit Drive does not have yet sends it first (or keeps Drive's
    // version as a copy) and yields in a later cycle, so the name it takes names the device
    // whose text it holds. The older item waits for the name meanwhile.
    if (!l.is_dir && !l.too_large && local_changed(e, l)) {
      vacated_.insert(path_key(l.path));
      return false;
    }
    const std::string target = yielded_path(notes::parent_path(l.path), r.item);
    add(plan_item_for(e, target, PlanAction::MoveLocal));
    vacated_.insert(path_key(l.path));
    move_targets_.insert(path_key(target));
    return true;
  }

  // The note's own Drive item is a newer copy of an older one of its name that nothing here
  // tracks (devices whose first syncs overlapped uploaded the note twice), untouched on
  // Drive since, and the note was deleted (`l` none) or moved here: the note follows the
  // older item and its own goes to Drive's trash, so that the next cycle carries the change
  // made here to the copy the other devices keep, rather than bring that copy back here.
  bool follow_older_twin(const Entry& e, const LocalEntry* l, const RemotePathEntry& r) {
    const auto it = rivals_.winner_of.find(e.remote_id);
    if (it == rivals_.winner_of.end() || (l != nullptr && l->too_large)) return false;
    const RemotePathEntry& winner = *it->second;
    if (followed_here(winner.item.id)) return false;
    const bool moved_on_drive = r.item.parent_id != e.base_parent_id || r.item.name != e.base_name;
    if (!same_note(r.item, winner.item) || remote_changed(e, r.item) || moved_on_drive ||
        !is_the_note(evidence_for(e, winner.item))) {
      return false;
    }
    relink(e, l != nullptr ? l->path : e.local_path, winner);
    add(untracked_item(r.path, r.item.id, false, PlanAction::TrashRemote));
    return true;
  }

  // A note deleted here whose own Drive item is the older of copies uploaded twice: the
  // newer copies nothing here tracks, the note's on evidence, go to Drive's trash first (a
  // copy goes only beside a live item it copies), and the note's own item in the next cycle.
  bool newer_twins_go_first(const Entry& e, const RemotePathEntry& r) const {
    if (!r.item.parent_id) return false;
    return std::ranges::any_of(named_in(*r.item.parent_id, notes::path_file_name(r.path)), [&](const RemotePathEntry* twin) {
      const auto winner = rivals_.winner_of.find(twin->item.id);
      return winner != rivals_.winner_of.end() && winner->second == &r && same_note(twin->item, r.item) &&
             !followed_here(twin->item.id) && is_the_note(evidence_for(e, twin->item));
    });
  }

  // The entry follows another Drive item that holds the same note at its place.
  void relink(const Entry& e, const std::string& path, const RemotePathEntry& twin) {
    PlanItem item = plan_item_for(e, path, PlanAction::Rebase);
    item.remote_id = twin.item.id;
    add(std::move(item));
    relinked_.insert(twin.item.id);
  }

  // An untracked Drive file holding a tracked note's text (`held`, none for a note deleted
  // here) or its last agreed one, when the note's own Drive item is gone: the copy that
  // stayed when another device trashed that item as a duplicate of it. The trashed item
  // names it, wherever it went since; an item trashed without that name leaves the copy at
  // the note's place (`path`) or at its last agreed place, or the one file the program made
  // that can be it, to go by; only one with evidence of being the note's (`note_evidence`),
  // never a new item of its name and text made since, as when the note was brought back.
  const RemotePathEntry* untracked_twin(const Entry& e, std::string_view path,
                                        const std::optional<std::string>& held) const {
    if (remote_.items.contains(e.remote_id)) return nullptr;
    if (const auto kept = remote_.kept_twins.find(e.remote_id); kept != remote_.kept_twins.end()) {
      const auto twin = remote_.items.find(std::string(kept->second));
      if (twin != remote_.items.end() && holds_note(e, twin->second.item, held)) return &twin->second;
    }
    if (const auto folder = local_parent_id(path)) {
      if (const auto* twin = untracked_twin_named(e, *folder, notes::path_file_name(path), held)) return twin;
    }
    if (const auto* twin = untracked_twin_named(e, e.base_parent_id, notes::safe_file_name(e.base_name), held)) {
      return twin;
    }
    return untracked_twin_moved(e);
  }

  bool holds_note(const Entry& e, const RemoteItem& w, const std::optional<std::string>& held) const {
    return !w.is_folder && w.md5 && !followed_here(w.id) && (w.md5 == held || w.md5 == e.base_md5) &&
           is_the_note(evidence_for(e, w));
  }

  NoteEvidence evidence_for(const Entry& e, const RemoteItem& item) const {
    const auto kept = remote_.kept_twins.find(e.remote_id);
    return note_evidence(e, item, kept == remote_.kept_twins.end() ? std::nullopt : std::optional(kept->second));
  }

  // The copy that stayed, moved or renamed on Drive since: the one file the program made
  // that holds the last agreed text, that nothing here follows, and that is the note's on
  // evidence (the copy that stays is the older, made before the note was last agreed).
  const RemotePathEntry* untracked_twin_moved(const Entry& e) const {
    if (!e.base_md5) return nullptr;
    if (!made_files_by_md5_) {
      made_files_by_md5_.emplace();
      for (const auto& [id, r] : remote_.items) {
        if (!r.item.is_folder && r.item.md5 && r.item.app_uid) (*made_files_by_md5_)[*r.item.md5].push_back(&r);
      }
    }
    const auto it = made_files_by_md5_->find(*e.base_md5);
    if (it == made_files_by_md5_->end()) return nullptr;
    const RemotePathEntry* found = nullptr;
    for (const RemotePathEntry* candidate : it->second) {
      if (followed_here(candidate->item.id) || !is_the_note(evidence_for(e, candidate->item))) continue;
      // Two such files: which one holds the note is not known.
      if (found != nullptr) return nullptr;
      found = candidate;
    }
    return found;
  }

  const RemotePathEntry* untracked_twin_named(const Entry& e, std::string_view folder, std::string_view name,
                                              const std::optional<std::string>& held) const {
    const auto at = rivals_.by_name.find(name_in_folder(folder_holding(rivals_, drive_folder_of(folder)), name));
    if (at == rivals_.by_name.end()) return nullptr;
    for (const RemotePathEntry* candidate : at->second) {
      if (holds_note(e, candidate->item, held)) return candidate;
    }
    return nullptr;
  }

  // Where an item that yields its name goes: a file with other content under the same Drive
  // name becomes a conflict copy of the note; a folder, or a file whose name only its safe
  // form shares, takes the first numbered name free on both sides.
  // `given`: keys of the names earlier items of the same plan step were given.
  std::string yielded_path(const std::optional<std::string>& parent, const RemoteItem& r,
                           const std::unordered_set<std::string>* given = nullptr) const {
    const std::string name = notes::safe_file_name(r.name);
    const auto winner = rivals_.winner_of.find(r.id);
    if (winner != rivals_.winner_of.end() && yields_as_conflict_copy(r, winner->second->item)) {
      return join_relative_path(parent, yielded_file_name(r, name));
    }
    for (std::uint64_t n = 2;; ++n) {
      std::string numbered = numbered_name(name, n);
      std::string path = join_relative_path(parent, numbered);
      const std::string key = path_key(path);
      if (!rivals_.by_name.contains(name_in_folder(folder_holding(rivals_, r.parent_id.value_or("")), numbered)) &&
          scan_.find_key(key) == nullptr &&
          !entry_keys_.contains(key) && !claimed_local_.contains(key) && !move_targets_.contains(key) &&
          (given == nullptr || !given->contains(key))) {
        return path;
      }
    }
  }

  void content_rules(const Entry& e, const LocalEntry& l, const RemoteItem& r) { plan_content_item(e, l, r, plan_); }

  void tracked_folders() {
    std::vector<const Entry*> folders;
    for (const auto& e : entries_) {
      if (e.kind == EntryKind::Folder && !e.local_path_invalid) folders.push_back(&e);
    }
    std::ranges::stable_sort(folders, [](const Entry* a, const Entry* b) {
      return path_depth(a->local_path) > path_depth(b->local_path);
    });
    for (const Entry* e : folders) {
      if (on_parent_loop(*e)) continue;
      if (scan_.is_unknown_key(key_of(*e))) {
        claim_key(key_of(*e));
        refused_folder_uids_.insert(e->uid);
        continue;
      }
      const LocalEntry* l = local_of(*e, true);
      const RemotePathEntry* r = remote_of(*e, true);
      if (l != nullptr) claim_key(key_of(*e));
      if (l == nullptr && r == nullptr) {
        add(plan_item_for(*e, e->local_path, PlanAction::Forget));
      } else if (l != nullptr && r != nullptr) {
        if (!yield_name(*e, *l, *r)) move_step(*e, *l, r->item);
      } else if (l == nullptr) {
        if (drive_folder_may_be_trashed(*e)) {
          add(plan_item_for(*e, e->local_path, PlanAction::TrashRemote));
        } else {
          add(plan_item_for(*e, e->local_path, PlanAction::Forget));
          refused_folder_uids_.insert(e->uid);
        }
      } else if (const auto replaced = replaced_folders_.find(e->remote_id); replaced != replaced_folders_.end()) {
        relink(*e, l->path, *replaced->second);
      } else {
        if (local_folder_may_be_deleted(*l)) {
          add(plan_item_for(*e, e->local_path, PlanAction::DeleteLocal));
        } else {
          add(plan_item_for(*e, e->local_path, PlanAction::Forget));
          refused_folder_uids_.insert(e->uid);
        }
      }
    }
  }

  // Check A: everything Drive holds below the folder goes in this plan too.
  bool drive_folder_may_be_trashed(const Entry& folder) const {
    if (remote_.folders_with_unmapped_items.contains(folder.remote_id)) return false;
    for (const RemotePathEntry* d : remote_descendants(remote_, folder.remote_id)) {
      if (!d->item.is_folder) {
        if (!trashed_remote_ids_.contains(d->item.id)) return false;
        continue;
      }
      if (remote_.folders_with_unmapped_items.contains(d->item.id)) return false;
      const auto it = entries_by_remote_id_.find(d->item.id);
      if (it == entries_by_remote_id_.end()) return false;
      const Entry& f = *it->second;
      if (local_of(f, true) != nullptr || refused_folder_uids_.contains(f.uid)) return false;
    }
    return true;
  }

  // Check B: everything inside the local folder goes in this plan too.
  bool local_folder_may_be_deleted(const LocalEntry& folder) const {
    const std::string prefix = path_key(folder.path) + "/";
    for (const auto& [key, item] : scan_.entries) {
      if (!key.starts_with(prefix)) continue;
      if (item.unreadable) return false;
      if (!item.is_dir) {
        if (!deleted_local_paths_.contains(key)) return false;
        continue;
      }
      const auto it = folders_by_lower_path_.find(key);
      if (it == folders_by_lower_path_.end()) return false;
      const Entry& f = *it->second;
      if (remote_.items.contains(f.remote_id) || refused_folder_uids_.contains(f.uid)) return false;
    }
    // A case-twin the scan left out still lives in the folder.
    for (const auto& twin : scan_.case_collisions) {
      if (path_key(twin).starts_with(prefix)) return false;
    }
    for (const auto& unlisted : scan_.unlisted_folders) {
      if (unlisted.starts_with(prefix)) return false;
    }
    return true;
  }

  void untracked_remote_items() {
    // Paths a new local item from Drive must not use: those claimed, those of entries
    // (present or not), and those given to earlier candidates.
    std::unordered_set<std::string> given;
    const auto taken = [&](const std::string& key) {
      return claimed_local_.contains(key) || entry_keys_.contains(key) || given.contains(key) ||
             move_targets_.contains(key);
    };
    struct Candidate {
      std::size_t depth;
      std::string lower;
      const RemotePathEntry* entry;
    };
    std::vector<Candidate> candidates;
    for (const auto& [id, entry] : remote_.items) {
      if (!followed_here(entry.item.id)) {
        candidates.push_back({path_depth(entry.path), path_key(entry.path), &entry});
      }
    }
    // Of items at one path the older comes first, as on every other device.
    std::ranges::sort(candidates, [](const Candidate& a, const Candidate& b) {
      if (std::tie(a.depth, a.lower) != std::tie(b.depth, b.lower)) {
        return std::tie(a.depth, a.lower) < std::tie(b.depth, b.lower);
      }
      return holds_name_before(a.entry->item, b.entry->item);
    });
    for (const auto& candidate : candidates) {
      const RemoteItem& r = candidate.entry->item;
      const ParentPath parent = known_parent_path(remote_.root_id, entries_by_remote_id_, r.parent_id, planned_paths_);
      if (parent.kind == ParentPath::Kind::Unresolved) continue;
      std::string name = notes::safe_file_name(r.name);
      std::string p = join_parent(parent, name);
      if (r.is_folder && merged_into(rivals_, r.id) != nullptr) {
        merge_untracked_folder(*candidate.entry);
        continue;
      }
      if (const auto winner = rivals_.winner_of.find(r.id); winner != rivals_.winner_of.end()) {
        if (same_note(r, winner->second->item)) {
          // Beside a note this plan deletes, only a copy of that note goes with it; any other
          // item of its name and text takes the name once the note is gone, in the next cycle.
          const auto going = trashed_remote_ids_.find(winner->second->item.id);
          if (going != trashed_remote_ids_.end() && !is_the_note(evidence_for(*going->second, r))) continue;
          add_before_trash_of(winner->second->item.id,
                              untracked_item(candidate.entry->path, r.id, false, PlanAction::TrashRemote));
          continue;
        }
        // Placed under the name it takes on every device; the next cycle sends it to Drive.
        p = yielded_path(parent_folder(parent), r, &given);
        name = notes::path_file_name(p);
      }
      const std::string lower_p = path_key(p);
      // A note here steps aside for this item in this plan; the name is free in the next.
      if (vacated_.contains(lower_p)) continue;
      // Nothing lands in a folder whose listing failed, nor on an item that could not be read.
      if (scan_.is_unknown_key(lower_p)) continue;
      const LocalEntry* l = scan_.find_key(lower_p);
      // The name of a tracked file this plan deletes is free once the deletion has run.
      const bool freed = deleted_local_paths_.contains(lower_p) && !freed_names_.contains(lower_p) &&
                         !given.contains(lower_p) && !move_targets_.contains(lower_p);
      if (freed) {
        freed_names_.insert(lower_p);
        given.insert(lower_p);
        planned_paths_.insert_or_assign(r.id, p);
        add(untracked_item(p, r.id, r.is_folder, r.is_folder ? PlanAction::CreateLocalFolder : PlanAction::Download));
        continue;
      }
      if (!taken(lower_p) && l != nullptr && l->is_dir == r.is_folder) {
        claim_key(lower_p);
        PlanItem item = untracked_item(l->path, r.id, r.is_folder, PlanAction::Link);
        if (r.is_folder) {
          planned_paths_.insert_or_assign(r.id, l->path);
        } else if (l->too_large) {
          plan_.warnings.push_back(too_large_warning(l->path));
          continue;
        } else if (!(r.md5 && *r.md5 == l->md5)) {
          item.action = PlanAction::ConflictCopy;
          item.conflict = ConflictKind::FirstSync;
        }
        add(std::move(item));
        continue;
      }
      std::string n = p;
      std::string lower_n = lower_p;
      if (taken(lower_p) || l != nullptr) {
        for (std::uint64_t i = 2;; ++i) {
          n = join_parent(parent, numbered_name(name, i));
          lower_n = path_key(n);
          if (!taken(lower_n) && scan_.find_key(lower_n) == nullptr) break;
        }
      }
      given.insert(std::move(lower_n));
      planned_paths_.insert_or_assign(r.id, n);
      add(untracked_item(n, r.id, r.is_folder, r.is_folder ? PlanAction::CreateLocalFolder : PlanAction::Download));
    }
  }

  // A folder no entry tracks that merges into an older one of its name: nothing here
  // stands for it, what it holds is placed in the older one's place, and once empty it
  // goes to Drive's trash.
  void merge_untracked_folder(const RemotePathEntry& folder) {
    const RemotePathEntry& into = *merged_into(rivals_, folder.item.id);
    const ParentPath at = known_parent_path(remote_.root_id, entries_by_remote_id_, into.item.id, planned_paths_);
    if (at.kind == ParentPath::Kind::Known) planned_paths_.insert_or_assign(folder.item.id, at.path);
    const auto children = remote_.children.find(folder.item.id);
    if ((children == remote_.children.end() || children->second.empty()) &&
        !remote_.folders_with_unmapped_items.contains(folder.item.id) && stays(into)) {
      add(untracked_item(folder.path, folder.item.id, true, PlanAction::TrashRemote));
    }
  }

  // Whether a Drive folder stays after this plan: one tracked here whose folder is gone
  // here goes to Drive's trash, and a folder merged into it must not go with it.
  bool stays(const RemotePathEntry& folder) const {
    const auto tracked = entries_by_remote_id_.find(folder.item.id);
    return tracked == entries_by_remote_id_.end() || local_of(*tracked->second, true) != nullptr;
  }

  void new_local_items() {
    struct Candidate {
      std::size_t depth;
      const std::string* lower;
      const LocalEntry* entry;
    };
    std::vector<Candidate> candidates;
    for (const auto& [key, entry] : scan_.entries) {
      if (!claimed_local_.contains(key)) candidates.push_back({path_depth(entry.path), &key, &entry});
    }
    std::ranges::sort(candidates, [](const Candidate& a, const Candidate& b) {
      return std::tie(a.depth, *a.lower) < std::tie(b.depth, *b.lower);
    });
    // Keys of the new folders held back by a name taken on Drive, and so all inside them.
    std::unordered_set<std::string> waiting;
    for (const auto& c : candidates) {
      const LocalEntry& l = *c.entry;
      if (scan_.is_unknown(l.path)) continue;
      if (l.too_large) {
        plan_.warnings.push_back(too_large_warning(l.path));
        continue;
      }
      const auto parent = notes::parent_path(*c.lower);
      const bool held = name_held_on_drive(l.path);
      if ((parent && waiting.contains(*parent)) || held) {
        if (held) {
          plan_.warnings.push_back(fmt::format("{} is not sent while its name is taken on Drive", l.path));
        }
        if (l.is_dir) waiting.insert(*c.lower);
        continue;
      }
      add(untracked_item(l.path, std::nullopt, l.is_dir, l.is_dir ? PlanAction::CreateRemoteFolder : PlanAction::Upload));
    }
  }

  const std::vector<Entry>& entries_;
  const LocalScan& scan_;
  const RemotePathMap& remote_;
  Plan plan_;

  FoldersByKey folders_by_lower_path_;
  EntriesById entries_by_remote_id_;
  std::unordered_set<std::string_view> tracked_remote_ids_;
  PlannedPaths planned_paths_;
  std::unordered_set<std::string_view> claimed_local_;
  // Key (`path_key`) of each entry's local path, by position; empty for refused paths.
  std::vector<std::string> keys_;
  std::unordered_set<std::string_view> entry_keys_;
  // Drive files this plan trashes as tracked notes -> the entry of the note.
  std::unordered_map<std::string, const Entry*> trashed_remote_ids_;
  // Lower-cased local paths of the tracked files planned for `DeleteLocal`.
  std::unordered_set<std::string> deleted_local_paths_;
  // Of those, the ones an item new on Drive takes.
  std::unordered_set<std::string> freed_names_;
  std::unordered_set<std::string> refused_folder_uids_;
  // Uid of each item planned for `MoveLocal` -> key of the local path it leaves.
  std::unordered_map<std::string, std::string> local_move_sources_;
  // Keys of the paths `MoveLocal` items move to.
  std::unordered_set<std::string> move_targets_;
  // `name_in_folder` of the names nothing may be sent onto in this plan.
  std::unordered_set<std::string> held_drive_names_;
  NameRivals rivals_;
  // Drive ids of untracked items an entry moves onto in this plan.
  std::unordered_set<std::string> relinked_;
  // The files the program made, by MD5; built when first needed.
  mutable std::optional<std::unordered_map<std::string_view, std::vector<const RemotePathEntry*>>> made_files_by_md5_;
  // Tracked folders gone from Drive -> the untracked folder of their name that replaced them.
  std::unordered_map<std::string_view, const RemotePathEntry*> replaced_folders_;
  // Keys of the places a local move in this plan leaves (for an older Drive item of the
  // name, or after a rename on Drive), or one in a later cycle of the pass.
  std::unordered_set<std::string> vacated_;
};

}  // namespace

void plan_content_item(const Entry& e, const LocalEntry& l, const RemoteItem& r, Plan& plan) {
  const bool theirs = remote_changed(e, r);
  if (l.too_large) {
    if (theirs) plan.warnings.push_back(too_large_warning(l.path));
    return;
  }
  const bool ours = local_changed(e, l);
  if (ours && theirs) {
    if (r.md5 && *r.md5 == l.md5) {
      plan.items.push_back(plan_item_for(e, l.path, PlanAction::Rebase));
    } else {
      plan.items.push_back(plan_item_for(e, l.path, PlanAction::ConflictCopy, ConflictKind::EditEdit));
    }
  } else if (ours) {
    plan.items.push_back(plan_item_for(e, l.path, PlanAction::PushContent));
  } else if (theirs) {
    plan.items.push_back(plan_item_for(e, l.path, PlanAction::PullContent));
  }
}

Plan plan_builder(const std::vector<Entry>& entries, const LocalScan& scan, const RemotePathMap& remote_map) {
  return Builder(entries, scan, remote_map).build();
}

std::uint64_t count_drive_changes(const Plan& plan) {
  return static_cast<std::uint64_t>(
      std::ranges::count_if(plan.items, [](const PlanItem& i) { return plan_action_changes_drive(i.action); }));
}

}  // namespace qmrx::sync
