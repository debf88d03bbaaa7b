/*
 * Lets a test put items in place, carry out one plan item with `apply_action` and look at what it
 * left behind. The `synced_` helpers create the Drive item and the local copy, then `track` reads
 * the item back through the client, stores its mirror row and records an entry that matches both.
 * A test then changes one side, builds a plan item from the entry with `on`, passes it to `apply`
 * and checks files, entries, pending operations or conflicts. All of them work on the one session,
 * so seeding has to come before the change under test.
 */
#pragma once
// A signed-in Drive session over the in-process fake Google server, a temporary notes
// folder and a fresh sync database, with helpers to seed synced items on both sides.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "notes/paths.h"
#include "support/fake_drive_client.h"
#include "support/fake_google.h"
#include "support/temp_dir.h"
#include "sync/apply/apply_action.h"
#include "sync/db/database.h"
#include "sync/engine/engine_services.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "util/hash.h"
#include "util/uuid.h"

namespace qmrx::sync::applier_test {

namespace stdfs = std::filesystem;
using testing::FailureScript;
using testing::FakeGoogle;

// Failure scripts of the fake, by what they do.
inline FailureScript script(void (*set)(FailureScript&)) {
  FailureScript failure;
  set(failure);
  return failure;
}
inline FailureScript status(int code, std::optional<std::string> body = std::nullopt) {
  FailureScript failure;
  failure.status = code;
  failure.body = std::move(body);
  return failure;
}
// `script` takes a plain function pointer, so these lambdas can't capture anything; a failure with
// a parameter is built like `status`.
inline FailureScript lost_reply() { return script([](FailureScript& f) { f.drop_reply = true; }); }
inline FailureScript dropped() { return script([](FailureScript& f) { f.drop_connection = true; }); }
inline FailureScript wrong_md5() { return script([](FailureScript& f) { f.wrong_md5 = true; }); }
inline FailureScript bad_json() { return script([](FailureScript& f) { f.bad_json = true; }); }
inline FailureScript truncated() { return script([](FailureScript& f) { f.truncate_body = true; }); }
inline FailureScript chunked() { return script([](FailureScript& f) { f.chunked = true; }); }

class ApplyTest : public ::testing::Test {
 protected:
  ApplyTest() : client_(fake_) {
    notes_ = dir_ / "notes";
    stdfs::create_directories(notes_);
    auto opened = SyncDatabase::open(dir_ / "sync.db");
    EXPECT_TRUE(opened) << opened.error().to_string();
    session_.notes_dir = notes_;
    session_.trash_dir = dir_ / "Trash";
    session_.device_name = "Test PC";
    // 5 shifted left by 20 bits is 5,242,880 bytes, so a test of the size limit needs a file
    // larger than 5 MiB.
    session_.max_file_bytes = 5u << 20;
    session_.language = config::Language::en;
    // Points at the client without owning it; `client_` must outlive the session.
    session_.client = std::shared_ptr<google_drive::DriveClient>(std::shared_ptr<void>(), &client_.client());
    session_.db = std::make_unique<SyncDatabase>(std::move(*opened));
    session_.file_lock = std::make_shared<std::mutex>();
    root_ = fake_.root_id();
  }

  // The same `stats_` goes into each call of a test and isn't reset in between.
  SyncResult<ApplyOutcome> apply(const PlanItem& item) { return apply_action(session_, root_, item, stats_); }

  SyncDatabase& db() { return *session_.db; }
  stdfs::path local(std::string_view relative) const { return notes::absolute_local_path(notes_, relative); }
  void write_note(std::string_view relative, std::string_view bytes) {
    stdfs::create_directories(local(relative).parent_path());
    testing::write_file(local(relative), bytes);
  }
  std::string read_note(std::string_view relative) const { return testing::read_file(local(relative)); }
  bool exists(std::string_view relative) const {
    std::error_code code;
    // Looks at the link itself, so a dangling link exists. A path that can't be examined for a
    // reason other than being absent also counts as existing.
    return stdfs::symlink_status(local(relative), code).type() != stdfs::file_type::not_found;
  }

  // The mirror row of a Drive item as the changes feed would have stored it.
  RemoteItem mirror(const std::string& id) {
    // Fetches the item through the client instead of building the row by hand, so the item must
    // already be on the server.
    auto file = google_drive::get_drive_file(client_.client(), id);
    EXPECT_TRUE(file) << id;
    const RemoteItem row = google_drive::remote_item_from_drive_file(*file);
    EXPECT_TRUE(db().upsert_remote_item(row));
    return row;
  }

  // A note or folder in step on both sides: Drive item, mirror row, local copy, entry.
  Entry synced_file(std::string_view relative, std::string_view content,
                    const std::optional<std::string>& parent = std::nullopt) {
    // Only the last part of the path becomes the Drive name. For a nested note the caller passes
    // the Drive id of its folder, or the item lands in the root. The device property differs from
    // the session's "Test PC", so the note seems to come from elsewhere.
    const std::string id = fake_.add_file(notes::path_file_name(relative), parent.value_or(root_), std::string(content),
                                          {{"qmrxDevice", "Other PC"}});
    write_note(relative, content);
    return track(relative, id, EntryKind::File, std::string(content));
  }
  Entry synced_folder(std::string_view relative, const std::optional<std::string>& parent = std::nullopt) {
    const std::string id = fake_.add_folder(notes::path_file_name(relative), parent.value_or(root_));
    stdfs::create_directories(local(relative));
    return track(relative, id, EntryKind::Folder, std::nullopt);
  }
  Entry track(std::string_view relative, const std::string& id, EntryKind kind,
              const std::optional<std::string>& content) {
    // The base name, parent and version below come from this row, so the entry agrees with what
    // Drive reports at this moment.
    const RemoteItem row = mirror(id);
    Entry entry;
    entry.uid = uuid_v4();
    entry.kind = kind;
    entry.local_path = std::string(relative);
    entry.remote_id = id;
    entry.base_parent_id = row.parent_id.value_or("");
    entry.base_name = row.name;
    if (content) {
      // The hashes and size describe the text passed in, not the file on disk, so both must hold
      // the same bytes for the note to be in step. Folders pass no text and leave these fields
      // unset.
      entry.base_sha256 = sha256_hex(*content);
      entry.base_md5 = md5_hex(*content);
      entry.base_size = static_cast<std::int64_t>(content->size());
    }
    entry.remote_version = row.version;
    entry.remote_modified = row.modified;
    entry.last_synced_at = db().now();
    EXPECT_TRUE(db().upsert_entry(entry));
    return entry;
  }

  std::optional<Entry> entry_at(std::string_view relative) {
    auto found = db().entry_by_local_path(relative);
    // A failed lookup fails the test, while a missing entry is a normal empty result that the test
    // can check for.
    EXPECT_TRUE(found);
    return found ? *found : std::nullopt;
  }
  // The uid doesn't depend on the path, so this suits a check after a rename or move.
  std::optional<Entry> entry_of(const std::string& uid) {
    auto found = db().entry_by_uid(uid);
    EXPECT_TRUE(found);
    return found ? *found : std::nullopt;
  }
  std::vector<PendingOp> ops() {
    auto found = db().pending_ops();
    EXPECT_TRUE(found);
    return found ? *found : std::vector<PendingOp>{};
  }
  std::vector<ConflictRecord> conflicts() {
    auto found = db().open_conflicts();
    EXPECT_TRUE(found);
    return found ? *found : std::vector<ConflictRecord>{};
  }

  static PlanItem item(PlanAction action, std::string path, std::optional<std::string> uid = std::nullopt,
                       std::optional<std::string> remote_id = std::nullopt, bool folder = false,
                       std::optional<ConflictKind> conflict = std::nullopt) {
    // The fields are filled by position, and the action comes last here although it is the first
    // parameter.
    return PlanItem{std::move(path), std::move(uid), std::move(remote_id), folder, conflict, action};
  }
  static PlanItem on(PlanAction action, const Entry& entry, std::optional<ConflictKind> conflict = std::nullopt) {
    // Copies the path and ids as the given entry holds them; after a rename, pass a freshly read
    // entry.
    return item(action, entry.local_path, entry.uid, entry.remote_id, entry.kind == EntryKind::Folder, conflict);
  }

  // Order matters: members are destroyed from the last to the first, so the session and its
  // database go before the client, the fake server and finally the folder.
  testing::TempDir dir_;
  stdfs::path notes_;
  FakeGoogle fake_;
  testing::FakeDriveClient client_;
  DriveSession session_;
  std::string root_;
  SyncStats stats_;
};

}  // namespace qmrx::sync::applier_test
