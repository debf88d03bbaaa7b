#include "support/sync_pass_world.h"

#include <algorithm>
#include <map>

#include "notes/paths.h"
#include "sync/db/database.h"
#include "sync/engine/engine_services.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "sync/plan/content_hashes.h"
#include "util/uuid.h"

namespace qmrx::testing {

namespace gd = sync::google_drive;
using sync::ApplyOutcome;
using sync::Entry;
using sync::EntryKind;
using sync::PlanAction;
using sync::SyncError;
using sync::SyncResult;

namespace {

SyncError db_error(const Error& e) { return sync::sync_error_from_display(e); }

std::string conflict_copy_name(const std::string& path) {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || dot < path.rfind('/') + 1) return path + " (conflict)";
  return path.substr(0, dot) + " (conflict)" + path.substr(dot);
}

}  // namespace

SyncResult<ApplyOutcome> TestApplier::operator()(sync::DriveSession& s, const std::string& root,
                                                 const sync::PlanItem& item, sync::SyncStats& stats) {
  // Noted before anything is tried, so the list also holds items that fail or turn out to need
  // nothing.
  handed.push_back(item);
  sync::SyncDatabase& db = *s.db;
  const auto local = [&](const std::string& relative) { return notes::absolute_local_path(s.notes_dir, relative); };
  // Metadata is read through the session's client, not from the fake's memory, so this step
  // appears in the request log and can be made to fail by a script.
  const auto drive_file = [&](const std::string& id) -> SyncResult<gd::DriveFile> {
    auto f = gd::get_drive_file(*s.client, id);
    if (!f) return std::unexpected(SyncError::drive(std::move(f.error())));
    return std::move(*f);
  };
  // Stores Drive's side first and the entry second; if the first write fails, no entry is written.
  const auto record = [&](const Entry& entry, const gd::DriveFile& file) -> SyncResult<ApplyOutcome> {
    if (auto r = db.upsert_remote_item(gd::remote_item_from_drive_file(file)); !r) return std::unexpected(db_error(r.error()));
    if (auto r = db.upsert_entry(entry); !r) return std::unexpected(db_error(r.error()));
    return ApplyOutcome::Applied;
  };
  // An item without a uid, an unknown uid and a failed lookup all come out as nullopt, which the
  // caller treats as nothing to do.
  const auto tracked = [&]() -> std::optional<Entry> {
    if (!item.uid) return std::nullopt;
    auto e = db.entry_by_uid(*item.uid);
    return e ? *e : std::nullopt;
  };

  switch (item.action) {
    case PlanAction::Upload:
    case PlanAction::CreateRemoteFolder: {
      auto parent = sync::parent_remote_id(s, root, item.path);
      if (!parent) return std::unexpected(parent.error());
      // Without a remote id for the parent there is no place to create the item, so nothing is
      // created.
      if (!*parent) return ApplyOutcome::NothingToDo;
      // The same uid goes into the Drive item's properties and into the local entry, which ties
      // the two together.
      const std::string uid = uuid_v4();
      const std::string name = notes::path_file_name(item.path);
      std::optional<sync::ContentHashes> hashes;
      std::string id;
      if (item.action == PlanAction::Upload) {
        auto content = sync::read_local_file(s, item.path);
        if (!content) return ApplyOutcome::NothingToDo;
        hashes = sync::content_hashes(*content);
        id = fake_.add_file(name, **parent, *content, {{"qmrxUid", uid}});
        ++stats.uploaded;
      } else {
        id = fake_.add_folder(name, **parent, {{"qmrxUid", uid}});
      }
      auto file = drive_file(id);
      if (!file) return std::unexpected(file.error());
      return record(sync::entry_from_drive_file(uid, item.is_folder ? EntryKind::Folder : EntryKind::File, item.path,
                                                *file, hashes),
                    *file);
    }
    case PlanAction::Download:
    case PlanAction::CreateLocalFolder: {
      auto file = drive_file(*item.remote_id);
      if (!file) return std::unexpected(file.error());
      auto target = sync::remote_item_local_path(s, root, *item.remote_id, item.path);
      if (!target) return std::unexpected(target.error());
      // Stays empty for a folder, which has no content to hash.
      std::optional<sync::ContentHashes> hashes;
      std::filesystem::create_directories(local(*target).parent_path());
      if (item.action == PlanAction::Download) {
        // The bytes come from the fake's memory, not over the download route. The dereference
        // relies on drive_file having just found the id.
        const std::string content = fake_.file(*item.remote_id)->content;
        write_file(local(*target), content);
        hashes = sync::content_hashes(content);
        ++stats.downloaded;
      } else {
        std::filesystem::create_directories(local(*target));
      }
      stats.changed_paths.push_back(*target);
      return record(sync::entry_from_drive_file(uuid_v4(), item.is_folder ? EntryKind::Folder : EntryKind::File,
                                                *target, *file, hashes),
                    *file);
    }
    // Joins a local item and a Drive item that both exist already: nothing is transferred, only a
    // new entry is written. The hashes are taken from the local file and stay empty when it cannot
    // be read.
    case PlanAction::Link: {
      auto file = drive_file(*item.remote_id);
      if (!file) return std::unexpected(file.error());
      std::optional<sync::ContentHashes> hashes;
      if (auto content = sync::read_local_file(s, item.path)) hashes = sync::content_hashes(*content);
      return record(sync::entry_from_drive_file(uuid_v4(), item.is_folder ? EntryKind::Folder : EntryKind::File,
                                                item.path, *file, hashes),
                    *file);
    }
    case PlanAction::PushContent:
    case PlanAction::PullContent:
    case PlanAction::ConflictCopy: {
      auto entry = tracked();
      if (!entry) return ApplyOutcome::NothingToDo;
      std::string content;
      if (item.action == PlanAction::PushContent) {
        auto read = sync::read_local_file(s, item.path);
        if (!read) return ApplyOutcome::NothingToDo;
        content = std::move(*read);
        fake_.set_content(entry->remote_id, content);
        ++stats.uploaded;
      } else {
        content = fake_.file(entry->remote_id)->content;
        // A pull overwrites the note itself, while a conflict copy writes Drive's content beside
        // it and leaves the local text alone.
        const std::string target = item.action == PlanAction::PullContent ? item.path : conflict_copy_name(item.path);
        write_file(local(target), content);
        stats.changed_paths.push_back(target);
        ++stats.downloaded;
        if (item.action == PlanAction::ConflictCopy) {
          (void)db.add_conflict(sync::conflict_kind_text(item.conflict.value_or(sync::ConflictKind::EditEdit)),
                                item.path, target, "", std::nullopt);
          ++stats.conflicts;
        }
      }
      // Read after the push, so that the entry records the file as it stands with the new content.
      // For a conflict copy the hashes are those of Drive's content, not of the note kept at
      // item.path.
      auto file = drive_file(entry->remote_id);
      if (!file) return std::unexpected(file.error());
      sync::mark_content_synced(*entry, *file, sync::content_hashes(content));
      return record(*entry, *file);
    }
    case PlanAction::TrashRemote: {
      fake_.trash(*item.remote_id);
      // Fetched again after the trashing, so that the stored remote item reflects it.
      auto file = drive_file(*item.remote_id);
      if (!file) return std::unexpected(file.error());
      (void)db.upsert_remote_item(gd::remote_item_from_drive_file(*file));
      if (item.uid) (void)db.delete_entry(*item.uid);
      if (!item.is_folder) ++stats.deleted_remote;
      return ApplyOutcome::Applied;
    }
    case PlanAction::DeleteLocal: {
      // With the error code a file that is already gone is no failure. The file is deleted
      // outright rather than moved to trash_dir, so local_trash_files does not count it.
      std::error_code ec;
      std::filesystem::remove(local(item.path), ec);
      if (item.uid) (void)db.delete_entry(*item.uid);
      if (!item.is_folder) ++stats.deleted_local;
      stats.changed_paths.push_back(item.path);
      return ApplyOutcome::Applied;
    }
    // Drops only the entry; the local file and the Drive item stay as they are.
    case PlanAction::Forget: {
      if (item.uid) (void)db.delete_entry(*item.uid);
      if (item.conflict) (void)db.add_conflict(sync::conflict_kind_text(*item.conflict), item.path, std::nullopt, "", std::nullopt);
      return ApplyOutcome::Applied;
    }
    default: return ApplyOutcome::NothingToDo;
  }
}

PassWorld::PassWorld(bool real_applier)
    : PassWorld(std::make_unique<FakeGoogle>(), nullptr, "test-device", real_applier) {}

// Several devices can be built on one fake to sync with each other. The fake is borrowed and must
// outlive them.
PassWorld::PassWorld(FakeGoogle& shared, std::string device_name)
    : PassWorld(nullptr, &shared, std::move(device_name), true) {}

// Exactly one of own_fake and shared is set. The reference fake is bound from own_fake_, and
// applier from fake, so the members must be declared in that order.
PassWorld::PassWorld(std::unique_ptr<FakeGoogle> own_fake, FakeGoogle* shared, std::string device_name, bool real_applier)
    : own_fake_(std::move(own_fake)), fake(shared ? *shared : *own_fake_), applier(std::make_shared<TestApplier>(fake)) {
  std::filesystem::create_directories(notes());
  worker.db_path = dir / "internal" / "sync.db";
  worker.settings.notes_dir = notes();
  worker.settings.trash_dir = dir / "internal" / "Trash";
  worker.settings.device_name = std::move(device_name);
  worker.settings.interval = std::chrono::seconds(300);
  worker.settings.max_file_bytes = 1 << 20;
  worker.settings.language = config::Language::en;
  worker.clock = &clock;
  worker.status = {std::make_shared<sync::SharedSyncStatus>(), {}};
  auto own = sync::SyncDatabase::open(worker.db_path, clock);
  EXPECT_TRUE(own) << own.error().to_string();
  worker.db.emplace(std::move(*own));
  // The session gets a connection of its own to the same database file, since each SyncDatabase
  // has a single owner.
  auto session_db = sync::SyncDatabase::open(worker.db_path, clock);
  EXPECT_TRUE(session_db) << session_db.error().to_string();

  sync::DriveSession s;
  s.notes_dir = worker.settings.notes_dir;
  s.trash_dir = worker.settings.trash_dir;
  s.device_name = worker.settings.device_name;
  s.max_file_bytes = worker.settings.max_file_bytes;
  s.language = worker.settings.language;
  // The fixture owns the client; the session only borrows it.
  s.client = std::shared_ptr<gd::DriveClient>(std::shared_ptr<void>(), &drive.client());
  s.db = std::make_unique<sync::SyncDatabase>(std::move(*session_db));
  s.file_lock = std::make_shared<std::mutex>();
  // Worker and session hold the same mutex, so each waits for the other's file work. It is copied
  // before s is moved away below.
  worker.file_lock = s.file_lock;
  worker.session = std::move(s);

  if (real_applier) {
    apply = sync::apply_action;
  } else {
    // Captures the shared pointer, so the items handed over can be read through applier
    // afterwards.
    apply = [a = applier](sync::DriveSession& s, const std::string& root, const sync::PlanItem& item,
                          sync::SyncStats& stats) { return (*a)(s, root, item, stats); };
  }
}

// A path ending in "/" is a folder, any other a file. Folders must come before what lies in them,
// as in "a/" then "a/b.md", because folders.at throws for a parent not yet added. Returns the root
// folder's id.
std::string PassWorld::seed_drive(const std::vector<std::pair<std::string, std::string>>& items) {
  const std::string root = fake.add_folder("Quillmarrowex", std::nullopt, {{"qmrxRoot", "1"}});
  std::map<std::string, std::string> folders{{"", root}};
  for (const auto& [path, content] : items) {
    const bool folder = path.ends_with('/');
    const std::string clean = folder ? path.substr(0, path.size() - 1) : path;
    const auto parent = notes::parent_path(clean).value_or("");
    const std::string name = notes::path_file_name(clean);
    if (folder) {
      folders[clean] = fake.add_folder(name, folders.at(parent));
    } else {
      fake.add_file(name, folders.at(parent), content);
    }
  }
  return root;
}

void PassWorld::write_note(const std::string& relative, const std::string& content) {
  const auto path = notes::absolute_local_path(notes(), relative);
  std::filesystem::create_directories(path.parent_path());
  write_file(path, content);
}

std::size_t PassWorld::local_trash_files() const {
  std::size_t n = 0;
  std::error_code code;
  // A missing trash folder sets the code and gives a count of 0.
  for (auto it = std::filesystem::recursive_directory_iterator(worker.session->trash_dir, code);
       !code && it != std::filesystem::recursive_directory_iterator(); ++it) {
    n += it->is_regular_file() ? 1 : 0;
  }
  return n;
}

std::vector<std::string> PassWorld::log_lines() {
  auto rows = worker.db->recent_log(1000);
  std::vector<std::string> lines;
  if (!rows) return lines;
  // Turns round the order in which recent_log returns its rows.
  for (auto it = rows->rbegin(); it != rows->rend(); ++it) lines.push_back(it->level + ": " + it->message);
  return lines;
}

// Measured on the fixture's clock and cut to whole seconds, so 299.9 gives 299; -1 when no sync is
// planned.
long long PassWorld::retry_seconds() const {
  if (!worker.next_sync_at) return -1;
  return std::chrono::duration_cast<std::chrono::seconds>(*worker.next_sync_at - clock.steady_now()).count();
}

// Lists files that reach the stored root folder as "path=content", building the path upwards:
// "b.md" in folder "a" becomes "a/b.md". Trashed files and those below a trashed folder are left
// out, and only the first parent is followed. Empty while no root id is stored.
std::vector<std::string> PassWorld::drive_notes() const {
  auto stored = worker.session->db->meta_get(sync::meta_key::root_folder_id);
  if (!stored || !*stored) return {};
  std::map<std::string, FakeFile> by_id;
  for (auto& f : fake.files()) by_id[f.id] = f;
  std::vector<std::string> out;
  for (const auto& [id, f] : by_id) {
    if (f.is_folder() || f.trashed) continue;
    std::string path = f.name;
    const FakeFile* at = &f;
    bool inside = false;
    // The limit ends the walk even if the parents formed a ring.
    for (int depth = 0; depth < 64 && !at->parents.empty(); ++depth) {
      const std::string& parent = at->parents.front();
      if (parent == **stored) {
        inside = true;
        break;
      }
      const auto it = by_id.find(parent);
      if (it == by_id.end() || it->second.trashed) break;
      at = &it->second;
      path = at->name + "/" + path;
    }
    if (inside) out.push_back(path + "=" + f.content);
  }
  std::ranges::sort(out);
  return out;
}

std::vector<std::string> PassWorld::local_notes() const {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(notes())) {
    if (!e.is_regular_file()) continue;
    out.push_back(std::filesystem::relative(e.path(), notes()).generic_string() + "=" + read_file(e.path()));
  }
  // Directory order is unspecified; sorting makes the list comparable with drive_notes.
  std::ranges::sort(out);
  return out;
}

}  // namespace qmrx::testing
