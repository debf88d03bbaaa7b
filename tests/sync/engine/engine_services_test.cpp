// The engine's small services: entry records, path look-ups, reading notes, the
// letter-case-blind name test and the engine log.

#include <gtest/gtest.h>

#include "notes/paths.h"
#include "support/sync_pass_world.h"
#include "sync/db/database.h"
#include "sync/engine/engine_services.h"
#include "sync/engine/local_fs.h"
#include "sync/plan/content_hashes.h"

namespace qmrx::testing {
namespace {

using sync::EntryKind;
using sync::ParentLocalPath;

// Calls the engine's helper functions on a PassWorld, which supplies the notes folder, the
// database and the session they work with. Notes are written as real files, while entries and
// mirror rows go straight into the database, so each look-up is tested without running a sync. The
// listing of folder names lives in the session and outlasts a single call: a test that acts as the
// engine must report its own changes to it, before and after a write and after a removal. This
// helper builds entries from an item with just an id and the last part of the path as its name,
// without content hashes.
sync::Entry folder_entry(std::string uid, std::string path, std::string remote_id, EntryKind kind = EntryKind::Folder) {
  sync::RemoteItem item;
  item.id = std::move(remote_id);
  item.name = notes::path_file_name(path);
  return sync::entry_from_remote_item(std::move(uid), kind, std::move(path), item, std::nullopt);
}

TEST(EngineServices, ReadLocalFileOnlyReadsRegularFilesInsideTheNotesFolder) {
  PassWorld w;
  w.write_note("empty.txt", "");
  w.write_note("a.txt", "alpha");
  std::filesystem::create_directories(w.notes() / "folder");
  // The file is really written, so the refusal below does not rest on a file that nobody made.
  write_file(w.dir / "outside.txt", "secret");
  EXPECT_EQ(sync::read_local_file(w.session(), "a.txt"), "alpha");
  // An empty note gives an empty text, which differs from the missing value of a failed read.
  EXPECT_EQ(sync::read_local_file(w.session(), "empty.txt"), "");
  EXPECT_FALSE(sync::read_local_file(w.session(), "folder"));
  EXPECT_FALSE(sync::read_local_file(w.session(), "missing.txt"));
  EXPECT_FALSE(sync::read_local_file(w.session(), "../outside.txt"));
}

TEST(EngineServices, NameTakenIgnoresLetterCaseTheUnicodeWay) {
  PassWorld w;
  w.write_note("Ideas/Plan.TXT", "p");
  w.write_note("Ideas/äpfel.txt", "a");
  EXPECT_TRUE(sync::local_name_taken(w.session(), "Ideas/plan.txt"));
  EXPECT_TRUE(sync::local_name_taken(w.session(), "Ideas/Plan.TXT"));
  // Ä and ä take two bytes each in UTF-8, so folding only ASCII letters would miss this match.
  EXPECT_TRUE(sync::local_name_taken(w.session(), "Ideas/ÄPFEL.txt"));
  // A folder's name counts as taken just like a file's.
  EXPECT_TRUE(sync::local_name_taken(w.session(), "ideas"));
  EXPECT_FALSE(sync::local_name_taken(w.session(), "Ideas/other.txt"));
  // A parent folder that does not exist means a free name, not an error.
  EXPECT_FALSE(sync::local_name_taken(w.session(), "Nowhere/plan.txt"));
}

// A folder is listed once; the engine's own changes keep the listing true, a name another
// program takes at exactly the asked path is still seen, and a folder another program
// changed since (its time moved on) is listed again.
TEST(EngineServices, NameTakenKeepsEachFolderListedOnce) {
  PassWorld w;
  w.write_note("Ideas/Plan.txt", "p");
  // Needs a file system that tells letter case apart; otherwise both writes would go to one file.
  w.write_note("Ideas/plan.TXT", "twin");
  // This first question makes the session list the folder; the steps below test that listing.
  ASSERT_FALSE(sync::local_name_taken(w.session(), "Ideas/new.txt"));
  auto& names = w.session().folder_names;
  const auto folder = w.notes() / "Ideas";
  // The engine's own write is framed by changing() and added(). The listing takes in New.txt and
  // still counts as current afterwards, although the write moved the folder's time on.
  names.changing("Ideas/New.txt");
  w.write_note("Ideas/New.txt", "made by the pass");
  names.added("Ideas/New.txt");
  // Slipped in without moving the folder's time on: only a new listing could see it.
  const auto time = std::filesystem::last_write_time(folder);
  w.write_note("Ideas/Unseen.txt", "made by another program");
  std::filesystem::last_write_time(folder, time);
  w.write_note("Ideas/exact.txt", "made by another program");
  // With the time put back again, exact.txt can be found only by looking for the asked path
  // itself.
  std::filesystem::last_write_time(folder, time);
  EXPECT_TRUE(sync::local_name_taken(w.session(), "Ideas/new.txt"));
  EXPECT_FALSE(sync::local_name_taken(w.session(), "Ideas/unseen.txt")) << "not listed again";
  EXPECT_TRUE(sync::local_name_taken(w.session(), "Ideas/exact.txt"));
  w.write_note("Ideas/Other.txt", "made by another program");
  // A full second ahead, so the time differs even where the file system keeps coarse times.
  std::filesystem::last_write_time(folder, time + std::chrono::seconds(1));
  EXPECT_TRUE(sync::local_name_taken(w.session(), "Ideas/other.txt"));
  // One of two case-twins gone: the other still holds the name.
  std::filesystem::remove(w.notes() / "Ideas/Plan.txt");
  // Plan.txt and plan.TXT are the same name once case is ignored, so the listing must not forget
  // it when just one of them goes.
  names.removed("Ideas/Plan.txt");
  EXPECT_TRUE(sync::local_name_taken(w.session(), "Ideas/PLAN.txt"));
  std::filesystem::remove(w.notes() / "Ideas/plan.TXT");
  names.removed("Ideas/plan.TXT");
  EXPECT_FALSE(sync::local_name_taken(w.session(), "Ideas/PLAN.txt"));
  // A folder removed takes its listing with it.
  std::filesystem::remove_all(w.notes() / "Ideas");
  names.removed("Ideas");
  EXPECT_FALSE(sync::local_name_taken(w.session(), "ideas"));
  w.write_note("Ideas/again.txt", "x");
  // The new folder has to be listed afresh: the asked spelling differs from the file's, so looking
  // for the exact path would not find it.
  EXPECT_TRUE(sync::local_name_taken(w.session(), "Ideas/AGAIN.txt"));
}

TEST(EngineServices, PathLookUpsBetweenTheNotesFolderAndDrive) {
  PassWorld w;
  ASSERT_TRUE(w.db().upsert_entry(folder_entry("d", "Docs", "DOCS")));
  ASSERT_TRUE(w.db().upsert_entry(folder_entry("o", "Work/Old", "OLD")));
  ASSERT_TRUE(w.db().upsert_entry(folder_entry("f", "file.txt", "FILE", EntryKind::File)));
  auto& s = w.session();

  EXPECT_EQ(sync::parent_remote_id(s, "ROOT", "a.txt").value(), "ROOT");
  // The folder is stored as Docs and asked for as docs, so this look-up ignores letter case.
  EXPECT_EQ(sync::parent_remote_id(s, "ROOT", "docs/a.txt").value(), "DOCS");
  // An entry exists at file.txt, but a file cannot be a parent. The look-up succeeds with no id,
  // just as for the unknown folder new.
  EXPECT_EQ(sync::parent_remote_id(s, "ROOT", "file.txt/a.txt").value(), std::nullopt);
  EXPECT_EQ(sync::parent_remote_id(s, "ROOT", "new/a.txt").value(), std::nullopt);

  EXPECT_EQ(sync::parent_local_path(s, "ROOT", std::nullopt).value(), ParentLocalPath{});
  EXPECT_EQ(sync::parent_local_path(s, "DOCS", std::string("DOCS")).value().kind, ParentLocalPath::Kind::Root)
      << "the root folder id wins over an entry carrying it";
  // A file's Drive id names no folder, so the answer is the same as for an item without a parent.
  EXPECT_EQ(sync::parent_local_path(s, "ROOT", std::string("FILE")).value(), ParentLocalPath{});
  EXPECT_EQ(sync::parent_local_path(s, "ROOT", std::string("OLD")).value(),
            (ParentLocalPath{ParentLocalPath::Kind::Folder, "Work/Old"}));

  sync::RemoteItem in_old;
  in_old.id = "ITEM";
  in_old.name = "drive name.txt";
  in_old.parent_id = "OLD";
  ASSERT_TRUE(w.db().upsert_remote_item(in_old));
  sync::RemoteItem at_top = in_old;
  at_top.id = "TOP";
  at_top.parent_id = "ROOT";
  ASSERT_TRUE(w.db().upsert_remote_item(at_top));
  // The folder comes from the parent in the mirror row and the name from the given path: Work/Old
  // plus plan name.txt. Both the x/ and the mirror's own drive name.txt are dropped.
  EXPECT_EQ(sync::remote_item_local_path(s, "ROOT", "ITEM", "x/plan name.txt").value(), "Work/Old/plan name.txt");
  EXPECT_EQ(sync::remote_item_local_path(s, "ROOT", "TOP", "x/plan name.txt").value(), "plan name.txt");
  // Without a mirror row there is no parent to go by, so the given path comes back whole.
  EXPECT_EQ(sync::remote_item_local_path(s, "ROOT", "UNKNOWN", "x/plan name.txt").value(), "x/plan name.txt");
}

TEST(EngineServices, EntryRecordsFromDriveMetadata) {
  sync::google_drive::DriveFile file;
  file.id = "F";
  file.name = "a.txt";
  file.version = "12";
  file.modifiedTime = "2026-01-01T00:00:00.000Z";
  const auto hashes = sync::content_hashes("alpha");
  auto entry = sync::entry_from_drive_file("u", EntryKind::File, "a.txt", file, hashes, "2026-02-02T00:00:00Z");
  // The Drive file names no parents, which gives an empty text here.
  EXPECT_EQ(entry.base_parent_id, "");
  EXPECT_EQ(entry.base_md5, hashes.md5) << "no md5Checksum from Drive: the local one";
  EXPECT_EQ(entry.base_size, 5);
  // Drive sends the version as text, "12", and the entry holds it as a number. The size 5 above is
  // the length of "alpha".
  EXPECT_EQ(entry.remote_version, 12);
  EXPECT_EQ(entry.last_synced_at, "2026-02-02T00:00:00Z");

  // Without content hashes the entry gets no digests, not empty ones.
  auto folder = sync::entry_from_drive_file("v", EntryKind::Folder, "f", file, std::nullopt);
  EXPECT_FALSE(folder.base_md5);
  EXPECT_FALSE(folder.base_sha256);

  // A missing version must clear the 12 stored before, so the entry does not pair new content with
  // an old version.
  file.version.reset();
  file.md5Checksum = "drive-md5";
  const auto other = sync::content_hashes("beta");
  sync::mark_content_synced(entry, file, other);
  EXPECT_EQ(entry.base_sha256, other.sha256);
  // Where Drive gives a checksum, it wins over the one computed locally.
  EXPECT_EQ(entry.base_md5, "drive-md5");
  EXPECT_EQ(entry.remote_version, std::nullopt);
  EXPECT_EQ(entry.base_name, "a.txt");
}

TEST(EngineServices, EngineLogStoresTheLevelTextUnchanged) {
  PassWorld w;
  // The braces must come out as written: the message is plain text, not a format string.
  sync::engine_log(w.session(), "warn", "careful {}");
  sync::engine_log(w.session(), "notice", "plain");
  EXPECT_EQ(w.log_lines(), (std::vector<std::string>{"warn: careful {}", "notice: plain"}));
}

}  // namespace
}  // namespace qmrx::testing
