#pragma once
// An in-memory notes folder, Drive folder and sync database, with an applier that carries
// out plan items the way the real one does when every request succeeds. The planner's
// property tests drive it: plan, apply, scan again, until nothing is left to do.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "notes/paths.h"
#include "sync/plan/content_hashes.h"
#include "sync/plan/external_moves.h"
#include "sync/plan/local_scan.h"
#include "sync/plan/plan_item.h"
#include "sync/plan/reconcile.h"
#include "sync/db/records.h"
#include "sync/plan/remote_paths.h"

namespace qmrx::sync::testing {

inline constexpr std::string_view kRootId = "root";
inline constexpr std::string_view kNativeDocMime = "application/vnd.google-apps.document";

struct LocalNode {
  bool is_dir = false;
  std::string content;
  bool unreadable = false;
};

struct DriveNode {
  std::string name;
  std::optional<std::string> parent;
  bool is_folder = false;
  std::string content;
  bool trashed = false;
  std::int64_t version = 1;
  std::string mime = "text/plain";
};

inline std::string lower(std::string_view s) { return notes::lowercase_text(s); }

inline std::string join_rel(const std::optional<std::string>& parent, std::string_view name) {
  return parent ? *parent + "/" + std::string(name) : std::string(name);
}

class SyncWorld {
 public:
  // Exact paths (the local file system tells letter case apart).
  std::map<std::string, LocalNode> local;
  std::map<std::string, DriveNode> drive;
  std::vector<Entry> entries;
  std::vector<LocalMove> journal;
  // Contents moved into the program's trash folder.
  std::multiset<std::string> local_trash;
  std::vector<std::string> conflicts;
  // Failures of the world's own invariants met while applying (the test reports them).
  std::vector<std::string> violations;
  // Drive ids of items the path map must leave alone (native documents, hidden names).
  std::set<std::string> hidden_ids;
  // Files above this size are listed but never synced (the size limit of the settings).
  std::size_t max_file_bytes = 64;
  // What the planner sees of Drive when it lags behind Drive itself (the mirror before the
  // changes feed caught up); none: the mirror is up to date.
  std::optional<std::map<std::string, DriveNode>> stale_mirror;
  // Asked before each item is applied: true makes the item fail (a request that failed);
  // nothing is changed and the next plan meets it again.
  std::function<bool()> fail_apply;

  SyncWorld() { drive[std::string(kRootId)] = DriveNode{"Quillmarrowex", std::nullopt, true, {}, false, 1, "folder"}; }

  // ---- views ----

  bool local_hidden(const std::string& path) const {
    bool hidden = false;
    std::size_t start = 0;
    while (true) {
      const auto slash = path.find('/', start);
      const auto seg = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      hidden = hidden || notes::is_ignored_name(seg);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return hidden;
  }

  // Of several items whose paths differ only in letter case, the one the scan keeps: an
  // exact match of a tracked path, else the first in byte order (the walk sorts listings).
  std::set<std::string> case_twin_losers() const {
    std::map<std::string, std::vector<std::string>> by_key;
    for (const auto& [path, node] : local) {
      if (!local_hidden(path)) by_key[lower(path)].push_back(path);
    }
    std::set<std::string> losers;
    for (const auto& [key, paths] : by_key) {
      if (paths.size() < 2) continue;
      std::string winner = paths.front();
      for (const auto& p : paths) {
        if (std::ranges::any_of(entries, [&](const Entry& e) { return e.local_path == p; })) {
          winner = p;
          break;
        }
      }
      for (const auto& p : paths) {
        if (p != winner) losers.insert(p);
      }
    }
    return losers;
  }

  LocalScan scan() const {
    LocalScan s;
    std::set<std::string> unlisted;
    const auto losers = case_twin_losers();
    for (const auto& [path, node] : local) {
      if (local_hidden(path)) continue;
      if (losers.contains(path)) {
        s.case_collisions.push_back(path);
        continue;
      }
      bool inside_unlisted = false;
      for (const auto& u : unlisted) inside_unlisted = inside_unlisted || path.starts_with(u + "/");
      if (inside_unlisted) continue;
      LocalEntry e;
      e.path = path;
      e.is_dir = node.is_dir;
      e.unreadable = node.unreadable;
      if (node.is_dir && node.unreadable) unlisted.insert(path);
      if (!node.is_dir && !node.unreadable) {
        e.size = node.content.size();
        if (node.content.size() > max_file_bytes) {
          e.too_large = true;
        } else {
          const auto& h = hashes(node.content);
          e.sha256 = h.sha256;
          e.md5 = h.md5;
        }
      }
      s.add(std::move(e));
    }
    return s;
  }

  std::vector<RemoteItem> remote_items() const {
    std::vector<RemoteItem> rows;
    for (const auto& [id, node] : stale_mirror ? *stale_mirror : drive) {
      RemoteItem r;
      r.id = id;
      r.name = node.name;
      r.parent_id = node.parent;
      r.is_folder = node.is_folder;
      r.mime = node.is_folder ? "application/vnd.google-apps.folder" : node.mime;
      if (!node.is_folder && node.mime != kNativeDocMime) r.md5 = hashes(node.content).md5;
      r.version = node.version;
      r.trashed = node.trashed;
      rows.push_back(std::move(r));
    }
    return rows;
  }

  // The mirror's rows and their map, which views them.
  struct MirrorMap {
    std::vector<RemoteItem> rows;
    RemotePathMap map;
  };
  MirrorMap remote_map() const {
    MirrorMap mirror{remote_items(), {}};
    mirror.map = remote_path_map(kRootId, mirror.rows);
    return mirror;
  }

  // What build_plan does before the plan builder: the journal, then external moves.
  void prepare() {
    for (const auto& move : journal) set_entry_local_path(move.from_path, move.to_path);
    journal.clear();
    for (const auto& move : detect_external_moves(entries, scan())) set_entry_local_path(move.from, move.to);
  }

  Plan plan() {
    prepare();
    return plan_builder(entries, scan(), remote_map().map);
  }

  // Files the scan lists but the sync leaves alone: above the size limit.
  std::set<std::string> too_large_paths() const {
    std::set<std::string> out;
    for (const auto& [key, e] : scan().entries) {
      if (e.too_large) out.insert(lower(e.path));
    }
    return out;
  }

  // Local tree (path -> "D" or "F:" content) as the scan sees it, without the files the
  // sync leaves alone.
  std::map<std::string, std::string> local_tree() const {
    const auto skipped = too_large_paths();
    std::map<std::string, std::string> out;
    for (const auto& [key, e] : scan().entries) {
      if (skipped.contains(key)) continue;
      out[e.path] = e.is_dir ? "D" : "F:" + local.at(e.path).content;
    }
    return out;
  }

  // Where a Drive item belongs in the notes folder by the world's own account: every item
  // not trashed and not hidden by the world itself, below folders that are all visible,
  // each name as the notes folder can hold it. Computed without the path map under test.
  std::optional<std::string> expected_drive_path(const std::string& id) const {
    std::vector<std::string> names;
    std::optional<std::string> at = id;
    for (int steps = 0; at && *at != kRootId; ++steps) {
      const auto it = drive.find(*at);
      if (it == drive.end() || steps > 200) return std::nullopt;
      const DriveNode& n = it->second;
      if (n.trashed || hidden_ids.contains(*at) || (steps > 0 && !n.is_folder)) return std::nullopt;
      names.push_back(notes::safe_file_name(n.name));
      at = n.parent;
    }
    if (!at) return std::nullopt;
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) path += (path.empty() ? "" : "/") + *name;
    return path;
  }

  // The Drive tree by the world's own account, without the paths the local side leaves
  // alone; two items on one path both show.
  std::map<std::string, std::string> drive_tree() const {
    const auto skipped = too_large_paths();
    std::map<std::string, std::string> out;
    for (const auto& [id, n] : drive) {
      if (id == kRootId) continue;
      const auto path = expected_drive_path(id);
      if (!path || skipped.contains(lower(*path))) continue;
      const std::string value = n.is_folder ? "D" : "F:" + n.content;
      if (!out.emplace(*path, value).second) out[*path + " (again)"] = value;
    }
    return out;
  }

  // Every content held anywhere: notes, Drive (trash included), the program's trash.
  std::multiset<std::string> all_contents() const {
    std::multiset<std::string> out = local_trash;
    for (const auto& [p, n] : local) {
      if (!n.is_dir) out.insert(n.content);
    }
    for (const auto& [id, n] : drive) {
      if (!n.is_folder) out.insert(n.content);
    }
    return out;
  }

  // ---- the applier ----

  void apply(const PlanItem& item) {
    if (fail_apply && fail_apply()) return;
    const Entry* e = item.uid ? entry_by_uid(*item.uid) : nullptr;
    if (item.uid && e == nullptr) return;
    switch (item.action) {
      case PlanAction::Link: return link(item);
      case PlanAction::Rebase:
        return item.remote_id != e->remote_id ? relink(*e, *item.remote_id) : rebase(*e);
      case PlanAction::Forget:
        if (item.conflict) conflicts.push_back(item.path);
        return erase_entry(e->uid);
      case PlanAction::CreateLocalFolder: return create_local_folder(item);
      case PlanAction::CreateRemoteFolder:
      case PlanAction::Upload: return create_remote(item);
      case PlanAction::MoveLocal: return move_local(item, *e);
      case PlanAction::MoveRemote: return move_remote(item, *e);
      case PlanAction::Download: return download(item);
      case PlanAction::PullContent: return pull(*e);
      case PlanAction::PushContent: return push(*e);
      case PlanAction::ConflictCopy: return conflict_copy(item, e);
      case PlanAction::TrashRemote: return e ? trash_remote(*e) : trash_duplicate(*item.remote_id);
      case PlanAction::DeleteLocal: return delete_local(*e);
    }
  }

  // ---- database helpers ----

  const Entry* entry_by_uid(const std::string& uid) const {
    for (const auto& e : entries) {
      if (e.uid == uid) return &e;
    }
    return nullptr;
  }
  Entry* mutable_entry(const std::string& uid) {
    for (auto& e : entries) {
      if (e.uid == uid) return &e;
    }
    return nullptr;
  }
  const Entry* entry_by_local_path(std::string_view path) const {
    const std::string l = lower(path);
    for (const auto& e : entries) {
      if (lower(e.local_path) == l) return &e;
    }
    return nullptr;
  }
  const Entry* entry_by_remote_id(const std::string& id) const {
    for (const auto& e : entries) {
      if (e.remote_id == id) return &e;
    }
    return nullptr;
  }
  void erase_entry(const std::string& uid) {
    std::erase_if(entries, [&](const Entry& e) { return e.uid == uid; });
  }
  void set_entry_local_path(const std::string& from, const std::string& to) {
    if (!notes::clean_relative_path(from) || !notes::clean_relative_path(to)) return;
    for (auto& e : entries) {
      if (auto moved = notes::rebase_path(e.local_path, from, to)) e.local_path = *moved;
    }
  }
  void upsert(Entry entry) {
    if (Entry* existing = mutable_entry(entry.uid)) {
      *existing = std::move(entry);
      return;
    }
    if (entry_by_remote_id(entry.remote_id) != nullptr) {
      violations.push_back("second entry for Drive id " + entry.remote_id);
      return;
    }
    entries.push_back(std::move(entry));
  }
  std::string new_uid() { return "u" + std::to_string(++uid_counter_); }
  std::string new_drive_id() { return "d" + std::to_string(++id_counter_); }

  static const ContentHashes& hashes(const std::string& content) {
    static std::map<std::string, ContentHashes> memo;
    auto it = memo.find(content);
    if (it == memo.end()) it = memo.emplace(content, content_hashes(content)).first;
    return it->second;
  }

  Entry entry_from_drive(std::string uid, const std::string& path, const std::string& id,
                         const std::optional<ContentHashes>& h) const {
    const DriveNode& n = drive.at(id);
    Entry e;
    e.uid = std::move(uid);
    e.kind = n.is_folder ? EntryKind::Folder : EntryKind::File;
    e.local_path = path;
    e.remote_id = id;
    e.base_parent_id = n.parent.value_or("");
    e.base_name = n.name;
    if (h && !n.is_folder) {
      e.base_sha256 = h->sha256;
      e.base_md5 = hashes(n.content).md5;
      e.base_size = static_cast<std::int64_t>(h->size);
    }
    e.remote_version = n.version;
    e.last_synced_at = "2025-01-01T00:00:00Z";
    return e;
  }

  void mark_synced(Entry& e, const std::string& id) {
    const DriveNode& n = drive.at(id);
    const auto& h = hashes(n.content);
    e.base_sha256 = h.sha256;
    e.base_md5 = h.md5;
    e.base_size = static_cast<std::int64_t>(h.size);
    e.remote_version = n.version;
  }

  // ---- local file-system helpers ----

  std::optional<std::string> read_local(const std::string& path) const {
    const auto it = local.find(path);
    if (it == local.end() || it->second.is_dir || it->second.unreadable) return std::nullopt;
    return it->second.content;
  }
  void make_dirs(const std::string& path) {
    std::size_t pos = 0;
    while (true) {
      const auto slash = path.find('/', pos);
      const std::string prefix = path.substr(0, slash);
      auto [it, inserted] = local.try_emplace(prefix, LocalNode{true, {}, false});
      if (!it->second.is_dir) violations.push_back("a folder is needed where a file stands: " + prefix);
      if (slash == std::string::npos) break;
      pos = slash + 1;
    }
  }
  void write_local(const std::string& path, const std::string& content) {
    if (auto parent = notes::parent_path(path)) make_dirs(*parent);
    local[path] = LocalNode{false, content, false};
  }
  bool name_taken_ignoring_case(const std::string& path) const {
    if (local.contains(path)) return true;
    const auto parent = notes::parent_path(path);
    const std::string name = lower(notes::path_file_name(path));
    for (const auto& [p, n] : local) {
      if (notes::parent_path(p) == parent && lower(notes::path_file_name(p)) == name) return true;
    }
    return false;
  }
  std::string unique_local_name(const std::optional<std::string>& parent, const std::string& name) const {
    std::string candidate = join_rel(parent, name);
    const auto dot = name.rfind('.');
    const bool has_ext = dot != std::string::npos && dot != 0;
    const std::string stem = has_ext ? name.substr(0, dot) : name;
    const std::string ext = has_ext ? name.substr(dot) : "";
    for (int n = 2; name_taken_ignoring_case(candidate); ++n) {
      candidate = join_rel(parent, stem + " (" + std::to_string(n) + ")" + ext);
    }
    return candidate;
  }
  void rename_local_tree(const std::string& from, const std::string& to) {
    std::map<std::string, LocalNode> moved;
    for (auto it = local.begin(); it != local.end();) {
      if (it->first == from || it->first.starts_with(from + "/")) {
        moved[to + it->first.substr(from.size())] = std::move(it->second);
        it = local.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [p, n] : moved) local[p] = std::move(n);
  }
  void remove_local_tree(const std::string& path) {
    std::erase_if(local, [&](const auto& kv) { return kv.first == path || kv.first.starts_with(path + "/"); });
  }

  // ---- Drive look-ups of the applier ----

  // Local path of a Drive parent: root, a tracked folder's path, or nothing.
  std::optional<std::optional<std::string>> parent_local_path(const std::optional<std::string>& parent_id) const {
    if (!parent_id) return std::nullopt;
    if (*parent_id == kRootId) return std::optional<std::string>();
    const Entry* e = entry_by_remote_id(*parent_id);
    if (e == nullptr || e->kind != EntryKind::Folder) return std::nullopt;
    return std::optional<std::string>(e->local_path);
  }
  std::optional<std::string> parent_remote_id(const std::string& path) const {
    const auto parent = notes::parent_path(path);
    if (!parent) return std::string(kRootId);
    const Entry* e = entry_by_local_path(*parent);
    if (e == nullptr || e->kind != EntryKind::Folder) return std::nullopt;
    return e->remote_id;
  }
  std::string remote_item_local_path(const std::string& id, const std::string& item_path) const {
    const auto it = drive.find(id);
    const auto parent = parent_local_path(it == drive.end() ? std::nullopt : it->second.parent);
    if (!parent) return item_path;
    return join_rel(*parent, notes::path_file_name(item_path));
  }
  // Gone or trashed, itself or with a folder above it (Drive trashes what a folder holds).
  bool drive_gone(const std::string& id) const {
    std::optional<std::string> at = id;
    for (int steps = 0; at && *at != kRootId && steps < 200; ++steps) {
      const auto it = drive.find(*at);
      if (it == drive.end() || it->second.trashed) return true;
      at = it->second.parent;
    }
    return false;
  }
  // Trashing a folder on Drive trashes what it holds: no hidden item may be inside.
  void check_trash_keeps_hidden(const std::string& id) {
    for (const auto& hidden : hidden_ids) {
      // A lagging mirror never showed the planner this item: trashing it is the price of
      // the lag, recoverable from Drive's trash, and no fault of the plan.
      if (stale_mirror && !stale_mirror->contains(hidden)) continue;
      std::optional<std::string> at = hidden;
      for (int steps = 0; at && drive.contains(*at) && steps < 200; ++steps) {
        const DriveNode& n = drive.at(*at);
        if (n.trashed) break;
        if (*at == id) {
          violations.push_back("trashing " + drive.at(id).name + " would trash hidden item " + hidden);
          break;
        }
        at = n.parent;
      }
    }
  }

  // ---- branches ----

  void link(const PlanItem& item) {
    if (!drive.contains(*item.remote_id)) return;
    const DriveNode& r = drive.at(*item.remote_id);
    std::optional<ContentHashes> h;
    if (!r.is_folder) {
      const auto bytes = read_local(item.path);
      if (!bytes || hashes(*bytes).md5 != hashes(r.content).md5) return;
      h = hashes(*bytes);
    }
    upsert(entry_from_drive(new_uid(), item.path, *item.remote_id, h));
  }

  void rebase(const Entry& entry) {
    if (!drive.contains(entry.remote_id)) return;
    Entry e = entry;
    const DriveNode& r = drive.at(e.remote_id);
    if (e.kind == EntryKind::File) {
      const auto bytes = read_local(e.local_path);
      if (!bytes || hashes(*bytes).md5 != hashes(r.content).md5) return;
      e.base_sha256 = hashes(*bytes).sha256;
      e.base_md5 = hashes(r.content).md5;
    }
    e.base_parent_id = r.parent.value_or("");
    e.base_name = r.name;
    e.remote_version = r.version;
    upsert(std::move(e));
  }

  void create_local_folder(const PlanItem& item) {
    if (!drive.contains(*item.remote_id)) return;
    const std::string target = remote_item_local_path(*item.remote_id, item.path);
    if (const auto it = local.find(target); it != local.end() && !it->second.is_dir) return;
    if (entry_by_local_path(target) != nullptr) return;
    make_dirs(target);
    upsert(entry_from_drive(new_uid(), target, *item.remote_id, std::nullopt));
  }

  void create_remote(const PlanItem& item) {
    const bool folder = item.action == PlanAction::CreateRemoteFolder;
    const auto it = local.find(item.path);
    if (it == local.end() || it->second.is_dir != folder || it->second.unreadable) return;
    const auto parent = parent_remote_id(item.path);
    if (!parent || entry_by_local_path(item.path) != nullptr) return;
    // Drive refuses a parent it no longer has (gone after the mirror was read).
    if (*parent != kRootId && drive_gone(*parent)) return;
    const std::string id = new_drive_id();
    drive[id] = DriveNode{notes::path_file_name(item.path), *parent, folder, folder ? "" : it->second.content};
    std::optional<ContentHashes> h;
    if (!folder) h = hashes(it->second.content);
    upsert(entry_from_drive(new_uid(), item.path, id, h));
  }

  void move_local(const PlanItem& item, const Entry& entry) {
    if (!drive.contains(entry.remote_id)) return;
    const DriveNode& r = drive.at(entry.remote_id);
    const auto parent = parent_local_path(r.parent);
    if (!parent) return;
    const std::string target = join_rel(*parent, notes::path_file_name(item.path));
    if (target == entry.local_path) return;
    if (!local.contains(entry.local_path)) return;
    // A case-only rename is one rename that never replaces a case-twin standing there.
    if (lower(target) == lower(entry.local_path) && local.contains(target)) return;
    const std::string final_path = lower(target) == lower(entry.local_path)
                                       ? target
                                       : unique_local_name(notes::parent_path(target), notes::path_file_name(target));
    if (auto p = notes::parent_path(final_path)) make_dirs(*p);
    const std::string old_path = entry.local_path;
    const std::string uid = entry.uid;
    rename_local_tree(old_path, final_path);
    set_entry_local_path(old_path, final_path);
    Entry* e = mutable_entry(uid);
    e->base_parent_id = r.parent.value_or("");
    e->base_name = r.name;
  }

  void move_remote(const PlanItem& item, const Entry& entry) {
    if (!drive.contains(entry.remote_id)) return;
    const auto parent = parent_remote_id(entry.local_path);
    if (!parent || (*parent != kRootId && drive_gone(*parent))) return;
    DriveNode& r = drive.at(entry.remote_id);
    r.name = notes::path_file_name(entry.local_path);
    r.parent = *parent;
    ++r.version;
    if (item.conflict) conflicts.push_back(item.path);
    Entry* e = mutable_entry(entry.uid);
    e->base_parent_id = *parent;
    e->base_name = r.name;
    e->remote_version = r.version;
  }

  void download(const PlanItem& item) {
    if (drive_gone(*item.remote_id)) return;
    const std::string target = remote_item_local_path(*item.remote_id, item.path);
    if (name_taken_ignoring_case(target)) return;
    const std::string content = drive.at(*item.remote_id).content;
    write_local(target, content);
    upsert(entry_from_drive(new_uid(), target, *item.remote_id, hashes(content)));
  }

  void pull(const Entry& entry) {
    if (drive_gone(entry.remote_id)) return;
    const auto bytes = read_local(entry.local_path);
    if (!bytes || !entry.base_sha256 || hashes(*bytes).sha256 != *entry.base_sha256) return;
    write_local(entry.local_path, drive.at(entry.remote_id).content);
    Entry e = entry;
    mark_synced(e, entry.remote_id);
    upsert(std::move(e));
  }

  void push(const Entry& entry) {
    const auto bytes = read_local(entry.local_path);
    if (!bytes || (entry.base_sha256 && hashes(*bytes).sha256 == *entry.base_sha256)) return;
    if (drive_gone(entry.remote_id)) return;
    DriveNode& r = drive.at(entry.remote_id);
    if (std::optional<std::string>(hashes(r.content).md5) != entry.base_md5) return;
    r.content = *bytes;
    ++r.version;
    Entry e = entry;
    mark_synced(e, entry.remote_id);
    upsert(std::move(e));
  }

  void conflict_copy(const PlanItem& item, const Entry* entry) {
    if (drive_gone(*item.remote_id)) return;
    const std::string content = drive.at(*item.remote_id).content;
    // A tracked note is where its entry says: a folder above may have moved earlier in the plan.
    const std::string note_path = entry != nullptr ? entry->local_path : item.path;
    const std::string name = notes::path_file_name(note_path);
    const auto dot = name.rfind('.');
    const bool has_ext = dot != std::string::npos && dot != 0;
    const std::string copy_name = (has_ext ? name.substr(0, dot) : name) + "_conflict_cloud_20250102_030405" +
                                  (has_ext ? name.substr(dot) : "");
    const std::string copy = unique_local_name(notes::parent_path(note_path), copy_name);
    write_local(copy, content);
    if (entry == nullptr) {
      upsert(entry_from_drive(new_uid(), item.path, *item.remote_id, hashes(content)));
    } else {
      Entry e = *entry;
      mark_synced(e, *item.remote_id);
      upsert(std::move(e));
    }
    conflicts.push_back(item.path);
  }

  // Onto another Drive file holding the note, its base or what its own file held.
  void relink(const Entry& entry, const std::string& twin_id) {
    if (!drive.contains(twin_id) || entry_by_remote_id(twin_id) != nullptr) return;
    const DriveNode& twin = drive.at(twin_id);
    if (twin.trashed) return;
    if (entry.kind == EntryKind::Folder) {
      // Onto the older folder of its name, which its own merges into.
      if (!twin.is_folder) return;
      Entry e = entry;
      e.remote_id = twin_id;
      e.base_parent_id = twin.parent.value_or("");
      e.base_name = twin.name;
      e.remote_version = twin.version;
      return upsert(std::move(e));
    }
    const auto bytes = read_local(entry.local_path);
    if (twin.is_folder || !bytes) return;
    const std::string md5 = hashes(twin.content).md5;
    const bool own_alike = drive.contains(entry.remote_id) && !drive.at(entry.remote_id).trashed &&
                           hashes(drive.at(entry.remote_id).content).md5 == md5;
    if (hashes(*bytes).md5 != md5 && entry.base_md5 != md5 && !own_alike) return;
    Entry e = entry;
    if (hashes(*bytes).md5 == md5) {
      e.base_sha256 = hashes(*bytes).sha256;
      e.base_md5 = md5;
    }
    e.remote_id = twin_id;
    e.base_parent_id = twin.parent.value_or("");
    e.base_name = twin.name;
    e.remote_version = twin.version;
    upsert(std::move(e));
  }

  // A second Drive file of one note, or an emptied second folder of one name, tracked by
  // nothing here.
  void trash_duplicate(const std::string& id) {
    if (entry_by_remote_id(id) != nullptr || !drive.contains(id)) return;
    for (const auto& [child, node] : drive) {
      if (node.parent == id && !node.trashed) return;
    }
    check_trash_keeps_hidden(id);
    drive.at(id).trashed = true;
  }

  void trash_remote(const Entry& entry) {
    if (drive.contains(entry.remote_id)) {
      check_trash_keeps_hidden(entry.remote_id);
      drive.at(entry.remote_id).trashed = true;
    }
    erase_entry(entry.uid);
  }

  void delete_local(const Entry& entry) {
    const std::string uid = entry.uid;
    const auto it = local.find(entry.local_path);
    if (entry.kind == EntryKind::Folder) {
      if (it != local.end() && it->second.is_dir) {
        for (const auto& [p, n] : local) {
          if (notes::parent_path(p) == entry.local_path && !notes::is_ignored_name(notes::path_file_name(p))) {
            return erase_entry(uid);  // holds real items: only the tracking goes
          }
        }
        remove_local_tree(entry.local_path);
      }
      return erase_entry(uid);
    }
    const auto bytes = read_local(entry.local_path);
    if (bytes) {
      if (!entry.base_sha256 || hashes(*bytes).sha256 != *entry.base_sha256) return;
      local_trash.insert(*bytes);
      local.erase(entry.local_path);
    }
    erase_entry(uid);
  }

 private:
  int uid_counter_ = 0;
  int id_counter_ = 0;
};

}  // namespace qmrx::sync::testing
