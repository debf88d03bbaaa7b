/*
 * Lets a test assemble the sync records, the local scan and the Drive listing that plan_builder
 * compares, then read the resulting plan as strings. The helpers of PlannerInputs append to its
 * three public members, and plan() derives the path map and the plan from whatever they hold at
 * that moment. A test therefore fills in both sides first and plans last. Helpers that return a
 * reference let it adjust the stored item in between.
 */
#pragma once
// Builds the planner's three inputs by hand and describes a plan as short texts
// ("TrashRemote a.txt", "Forget b.txt delete_local_edit_remote").

#include <string>
#include <vector>

#include "notes/paths.h"
#include "sync/plan/content_hashes.h"
#include "sync/plan/local_scan.h"
#include "sync/plan/reconcile.h"
#include "sync/db/records.h"
#include "sync/plan/remote_paths.h"

namespace qmrx::sync::testing {

inline std::string describe(const PlanItem& item) {
  std::string out = std::string(plan_action_name(item.action)) + " " + item.path;
  if (item.conflict) out += " " + std::string(conflict_kind_text(*item.conflict));
  return out;
}

inline std::vector<std::string> describe(const std::vector<PlanItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(describe(item));
  return out;
}

class PlannerInputs {
 public:
  // Serves both as the default parent id and as the root id handed to remote_path_map; no helper
  // adds an item for the root itself.
  static constexpr const char* kRoot = "root";

  // The add helpers return references into this vector and into remote, so a reference must be
  // used before the next add to the same vector, which may reallocate it.
  std::vector<Entry> entries;
  LocalScan scan;
  std::vector<RemoteItem> remote;

  // A file synced with `content`, its Drive item named like the path's last segment.
  Entry& tracked_file(const std::string& uid, const std::string& path, const std::string& remote_id,
                      const std::string& content, const std::string& parent_id = kRoot) {
    const ContentHashes h = content_hashes(content);
    Entry& e = tracked(EntryKind::File, uid, path, remote_id, parent_id);
    // Hashes and size come from one content string, so a local_file or drive_file made with the
    // same string matches this baseline, and one made with another string reads as an edit.
    e.base_sha256 = h.sha256;
    e.base_md5 = h.md5;
    e.base_size = static_cast<std::int64_t>(h.size);
    return e;
  }

  Entry& tracked_folder(const std::string& uid, const std::string& path, const std::string& remote_id,
                        const std::string& parent_id = kRoot) {
    return tracked(EntryKind::Folder, uid, path, remote_id, parent_id);
  }

  LocalEntry& local_file(const std::string& path, const std::string& content) {
    const ContentHashes h = content_hashes(content);
    LocalEntry l;
    l.path = path;
    l.sha256 = h.sha256;
    l.md5 = h.md5;
    l.size = h.size;
    scan.add(l);
    // Reads the entry back from the scan because l is just a local copy; the cast lets a test
    // alter the stored entry. Such changes do not pass through add again.
    return const_cast<LocalEntry&>(*scan.find(path));
  }

  LocalEntry& local_folder(const std::string& path) { return scanned_folder(path, false); }
  // A folder the scan could not list: the state of everything below it is unknown.
  LocalEntry& unlisted_folder(const std::string& path) { return scanned_folder(path, true); }

  RemoteItem& drive_file(const std::string& id, const std::string& name, const std::string& content,
                         const std::string& parent_id = kRoot, std::int64_t version = 1) {
    RemoteItem r;
    r.id = id;
    r.name = name;
    r.parent_id = parent_id;
    r.mime = "text/plain";
    r.md5 = content_hashes(content).md5;
    // The default of 1 equals the remote_version that tracked() records; a test passes a higher
    // number to show that Drive changed since the last sync.
    r.version = version;
    remote.push_back(r);
    return remote.back();
  }

  RemoteItem& drive_folder(const std::string& id, const std::string& name, const std::string& parent_id = kRoot) {
    RemoteItem r;
    r.id = id;
    r.name = name;
    r.parent_id = parent_id;
    r.is_folder = true;
    r.mime = "application/vnd.google-apps.folder";
    r.version = 1;
    remote.push_back(r);
    return remote.back();
  }

  // A synced file present unchanged on both sides.
  void synced_file(const std::string& uid, const std::string& path, const std::string& id, const std::string& content,
                   const std::string& parent_id = kRoot) {
    // One content string, one name and version 1 go to all three inputs, so no side differs. The
    // parent is not derived from the path: for "docs/a.txt" the caller must pass the Drive id of
    // docs, or the item hangs directly under the root.
    tracked_file(uid, path, id, content, parent_id);
    local_file(path, content);
    drive_file(id, notes::path_file_name(path), content, parent_id);
  }

  void synced_folder(const std::string& uid, const std::string& path, const std::string& id,
                     const std::string& parent_id = kRoot) {
    tracked_folder(uid, path, id, parent_id);
    local_folder(path);
    drive_folder(id, notes::path_file_name(path), parent_id);
  }

  RemotePathMap map() const { return remote_path_map(kRoot, remote); }
  // The map is rebuilt on each call, so changes made to remote between two calls take effect.
  Plan plan() const { return plan_builder(entries, scan, map()); }

 private:
  // The scan takes an unlisted folder as such only when it is added so.
  LocalEntry& scanned_folder(const std::string& path, bool unlisted) {
    LocalEntry l;
    l.path = path;
    l.is_dir = true;
    l.unreadable = unlisted;
    scan.add(l);
    return const_cast<LocalEntry&>(*scan.find(path));
  }

  // An entry synced once, its Drive item named like the path's last segment.
  Entry& tracked(EntryKind kind, const std::string& uid, const std::string& path, const std::string& remote_id,
                 const std::string& parent_id) {
    Entry e;
    e.uid = uid;
    e.kind = kind;
    e.local_path = path;
    e.remote_id = remote_id;
    e.base_parent_id = parent_id;
    // Keeps the last segment alone, "a.txt" for "docs/a.txt"; the folder part is represented by
    // base_parent_id.
    e.base_name = notes::path_file_name(path);
    e.remote_version = 1;
    e.last_synced_at = "2025-01-01T00:00:00Z";
    entries.push_back(e);
    return entries.back();
  }
};

}  // namespace qmrx::sync::testing
