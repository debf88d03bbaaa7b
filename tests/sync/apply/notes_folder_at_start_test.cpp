// A start of the program with its notes folder emptied, gone or replaced while it was
// closed (a disk not mounted, say): the start-up makes the folder and the Todo note again
// before the first pass, and that pass must not take this for notes the user deleted.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "config/data_paths.h"
#include "notes/manager.h"
#include "support/sync_pass_world.h"
#include "sync/db/database.h"

namespace qmrx::testing {
namespace {

using sync::DeletionDoubt;
using sync::SyncState;
using Notes = std::vector<std::string>;

// What the program does at start before its first pass: the data folders (the notes folder
// among them) made where missing, then the window's Todo note.
void start_program(PassWorld& w) {
  auto paths = config::Paths::from_dirs(w.dir / "config.toml", w.dir.path());
  paths.apply_notes_dir(w.notes().string());
  ASSERT_TRUE(paths.create_dirs());
  notes::NotesManager manager(paths.notes_dir, paths.trash_dir(), std::make_shared<std::mutex>(), nullptr);
  ASSERT_TRUE(manager.ensure_todo());
}

void empty_folder(const std::filesystem::path& folder) {
  for (const auto& item : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(item.path());
}

class NotesFolderAtStart : public ::testing::Test {
 protected:
  NotesFolderAtStart() : w(true) {}

  // A first start signed in to a Drive with two notes and an edited Todo note.
  void synced_with_drive() {
    w.seed_drive({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"start.txt", "my list"}});
    start_program(w);
    w.run_pass();
    ASSERT_EQ(w.local_notes(), (Notes{"a.txt=alpha", "b.txt=beta", "start.txt=my list"}));
  }

  // The pass stopped before sending anything, and says why.
  void asked_before_anything_was_sent(DeletionDoubt doubt) {
    EXPECT_EQ(w.status().state, SyncState::NeedsConfirmation);
    ASSERT_TRUE(w.status().large_deletion);
    EXPECT_EQ(w.status().large_deletion->doubt, doubt);
    EXPECT_EQ(w.drive_notes(), (Notes{"a.txt=alpha", "b.txt=beta", "start.txt=my list"}));
    EXPECT_TRUE(w.fake.requests_to("/upload").empty());
    for (const auto& request : w.fake.requests()) EXPECT_NE(request.method, "PATCH") << request.path;
  }

  PassWorld w;
};

TEST_F(NotesFolderAtStart, AnEmptiedFolderWaitsForPermissionAndTheTodoComesBackFromDrive) {
  synced_with_drive();
  empty_folder(w.notes());
  start_program(w);
  ASSERT_EQ(w.local_notes(), Notes{"start.txt=Welcome!"});
  w.fake.clear_requests();
  w.run_pass();
  asked_before_anything_was_sent(DeletionDoubt::NotesGone);
  EXPECT_EQ(w.local_notes(), Notes{"start.txt=Welcome!"});

  // The user says the notes were deleted on purpose: they go, the Todo note stays.
  w.worker.allow_deletion = true;
  w.run_pass();
  EXPECT_EQ(w.status().state, SyncState::Synced);
  EXPECT_EQ(w.drive_notes(), Notes{"start.txt=my list"});
  EXPECT_EQ(w.local_notes(), Notes{"start.txt=my list"});
}

TEST_F(NotesFolderAtStart, AFolderMissingAtStartSendsNothingUntilItIsBack) {
  synced_with_drive();
  const auto mounted = w.dir / "disk";
  std::filesystem::rename(w.notes(), mounted);
  start_program(w);
  w.fake.clear_requests();
  w.run_pass();
  asked_before_anything_was_sent(DeletionDoubt::NotesGone);

  // The disk is back: nothing was lost anywhere.
  std::filesystem::remove_all(w.notes());
  std::filesystem::rename(mounted, w.notes());
  w.run_pass();
  EXPECT_EQ(w.status().state, SyncState::Synced);
  EXPECT_EQ(w.drive_notes(), (Notes{"a.txt=alpha", "b.txt=beta", "start.txt=my list"}));
  EXPECT_EQ(w.local_notes(), (Notes{"a.txt=alpha", "b.txt=beta", "start.txt=my list"}));
}

TEST_F(NotesFolderAtStart, AnotherFolderAtThePathAsksBeforeAnyDeletion) {
  synced_with_drive();
  // An older copy of the notes stands where the synced folder was: one note is missing.
  const auto synced = w.dir / "synced";
  std::filesystem::rename(w.notes(), synced);
  std::filesystem::create_directories(w.notes());
  w.write_note("a.txt", "alpha");
  w.write_note("start.txt", "my list");
  start_program(w);
  w.fake.clear_requests();
  w.run_pass();
  asked_before_anything_was_sent(DeletionDoubt::FolderReplaced);

  std::filesystem::remove_all(w.notes());
  std::filesystem::rename(synced, w.notes());
  w.run_pass();
  EXPECT_EQ(w.status().state, SyncState::Synced);
  EXPECT_EQ(w.drive_notes(), (Notes{"a.txt=alpha", "b.txt=beta", "start.txt=my list"}));
}

TEST_F(NotesFolderAtStart, TheFreshPlaceholderNeverReplacesATrackedTodoOnAnyDevice) {
  w.seed_drive({{"start.txt", "my list"}});
  start_program(w);
  w.run_pass();
  PassWorld laptop(w.fake, "Laptop");
  start_program(laptop);
  laptop.run_pass();
  ASSERT_EQ(laptop.local_notes(), Notes{"start.txt=my list"});

  // Only the Todo note is tracked, so nothing would be deleted and no question comes.
  empty_folder(w.notes());
  start_program(w);
  w.run_pass();
  EXPECT_EQ(w.status().state, SyncState::Synced);
  EXPECT_EQ(w.drive_notes(), Notes{"start.txt=my list"});
  EXPECT_EQ(w.local_notes(), Notes{"start.txt=my list"});
  laptop.run_pass();
  EXPECT_EQ(laptop.local_notes(), Notes{"start.txt=my list"});
  EXPECT_TRUE(laptop.db().open_conflicts().value().empty());
}

// The user renames the fresh placeholder in letter case only before the first pass: it is
// still the placeholder, and gives way to the tracked Todo from Drive once, for good.
TEST_F(NotesFolderAtStart, ThePlaceholderRenamedInLetterCaseStillGivesWayToTheTrackedTodo) {
  w.seed_drive({{"start.txt", "my list"}});
  start_program(w);
  w.run_pass();
  const std::size_t trashed = w.local_trash_files();
  empty_folder(w.notes());
  start_program(w);
  std::filesystem::rename(w.notes() / "start.txt", w.notes() / "START.TXT");
  for (int pass = 0; pass < 2; ++pass) w.run_pass();
  EXPECT_EQ(w.status().state, SyncState::Synced);
  EXPECT_EQ(w.local_notes(), Notes{"start.txt=my list"});
  EXPECT_EQ(w.drive_notes(), Notes{"start.txt=my list"});
  EXPECT_TRUE(w.db().open_conflicts().value().empty());
  EXPECT_EQ(w.local_trash_files(), trashed + 1);
}

// The untouched Todo note, renamed on another device, is the only note synced; the start
// writes a fresh Todo note of that text into the folder found emptied or missing. That is
// no move of the synced note back: nothing reaches Drive. Renamed away from the Todo's name
// the note is gone here, and the pass asks; renamed in letter case only it is still the Todo
// note, which the placeholder gives way to.
struct RenamedTodoCase {
  const char* renamed_to;
  SyncState state;
  Notes local;
};

TEST(FreshTodoAtStart, IsNoMoveOfAnUntouchedTodoRenamedElsewhere) {
  const RenamedTodoCase cases[] = {
      {"a.txt", SyncState::NeedsConfirmation, {"start.txt=Welcome!"}},
      {"START.TXT", SyncState::Synced, {"START.TXT=Welcome!"}},
  };
  for (const auto& c : cases) {
    for (const bool missing : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {}", c.renamed_to, missing ? "missing" : "emptied"));
      PassWorld w(true);
      w.seed_drive({{"start.txt", "Welcome!"}});
      start_program(w);
      w.run_pass();
      for (const auto& f : w.fake.files()) {
        if (f.name == "start.txt") w.fake.rename(f.id, c.renamed_to);
      }
      w.run_pass();
      const Notes renamed{fmt::format("{}=Welcome!", c.renamed_to)};
      ASSERT_EQ(w.local_notes(), renamed);

      if (missing) {
        std::filesystem::remove_all(w.notes());
      } else {
        empty_folder(w.notes());
      }
      start_program(w);
      w.fake.clear_requests();
      w.run_pass();
      EXPECT_EQ(w.status().state, c.state);
      for (const auto& request : w.fake.requests()) EXPECT_EQ(request.method, "GET") << request.path;
      EXPECT_EQ(w.drive_notes(), renamed);
      EXPECT_EQ(w.local_notes(), c.local);
    }
  }
}

// A disk not mounted at start, with the window's fresh Todo note in the folder the start-up
// made or found empty: whatever the tracked notes and folders, nothing reaches Drive until
// the disk is back, and then nothing was lost.
enum class FolderAtStart { Emptied, Missing };

struct UnmountedCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> drive;
  FolderAtStart folder;
};

void PrintTo(const UnmountedCase& c, std::ostream* os) { *os << c.name; }

class UnmountedAtStart : public ::testing::TestWithParam<UnmountedCase> {};

TEST_P(UnmountedAtStart, NothingReachesDriveAndNothingIsLostWhenTheDiskIsBack) {
  const UnmountedCase& c = GetParam();
  PassWorld w(true);
  w.seed_drive(c.drive);
  start_program(w);
  w.run_pass();
  const Notes notes = w.local_notes();
  ASSERT_EQ(w.drive_notes(), notes);

  const auto disk = w.dir / "disk";
  if (c.folder == FolderAtStart::Missing) {
    std::filesystem::rename(w.notes(), disk);
  } else {
    // The same folder, its content elsewhere: its identity stays.
    std::filesystem::create_directories(disk);
    for (const auto& item : std::filesystem::directory_iterator(w.notes())) {
      std::filesystem::rename(item.path(), disk / item.path().filename());
    }
  }
  start_program(w);
  w.fake.clear_requests();
  for (int pass = 0; pass < 2; ++pass) {
    w.run_pass();
    EXPECT_EQ(w.status().state, SyncState::NeedsConfirmation);
    ASSERT_TRUE(w.status().large_deletion);
    EXPECT_EQ(w.status().large_deletion->doubt, DeletionDoubt::NotesGone);
  }
  for (const auto& request : w.fake.requests()) EXPECT_EQ(request.method, "GET") << request.path;
  for (const auto& f : w.fake.files()) EXPECT_FALSE(f.trashed) << f.name;

  if (c.folder == FolderAtStart::Missing) {
    std::filesystem::remove_all(w.notes());
    std::filesystem::rename(disk, w.notes());
  } else {
    empty_folder(w.notes());
    for (const auto& item : std::filesystem::directory_iterator(disk)) {
      std::filesystem::rename(item.path(), w.notes() / item.path().filename());
    }
  }
  w.run_pass();
  EXPECT_EQ(w.status().state, SyncState::Synced);
  EXPECT_EQ(w.local_notes(), notes);
  EXPECT_EQ(w.drive_notes(), notes);
  for (const auto& f : w.fake.files()) EXPECT_FALSE(f.trashed) << f.name;
  for (const auto& [path, content] : c.drive) {
    if (path.ends_with('/')) {
      EXPECT_TRUE(std::filesystem::is_directory(w.notes() / path)) << path;
    }
  }
}

const UnmountedCase kUnmountedCases[] = {
    {"NotesInFolders",
     {{"start.txt", "my list"}, {"work/", ""}, {"work/c.txt", "gamma"}, {"empty/", ""}},
     FolderAtStart::Emptied},
    {"OnlyTheTodoAndEmptyFolders", {{"start.txt", "my list"}, {"empty/", ""}, {"more/", ""}}, FolderAtStart::Emptied},
    {"OnlyTheTodoAndEmptyFoldersMissing",
     {{"start.txt", "my list"}, {"empty/", ""}, {"more/", ""}},
     FolderAtStart::Missing},
    {"AnUntouchedTodo", {{"start.txt", "Welcome!"}, {"a.txt", "alpha"}, {"work/", ""}}, FolderAtStart::Emptied},
    {"AnUntouchedTodoAndEmptyFolders", {{"start.txt", "Welcome!"}, {"empty/", ""}}, FolderAtStart::Emptied},
    {"AnUntouchedTodoMissing", {{"start.txt", "Welcome!"}, {"a.txt", "alpha"}, {"work/", ""}}, FolderAtStart::Missing},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnmountedAtStart, ::testing::ValuesIn(kUnmountedCases),
                         [](const ::testing::TestParamInfo<UnmountedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qmrx::testing
