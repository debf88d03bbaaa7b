/*
 * Runs NotesManager operations against real temporary folders and compares the returned path or
 * error text, the entries left on disk and the moves passed to the journal. A Fixture supplies the
 * notes folder, a recording journal and a recycle-bin callback that a test can make fail; the case
 * table builds a fresh Fixture per case, so no state carries over. Separate tests cover links,
 * file contents, the trash folder and a missing or throwing journal. The last ones check the name
 * lookup that ignores case and the builder that sets up a manager from configured paths. Names
 * such as a.txt and A.txt side by side need a case-sensitive file system.
 */
#include "notes/manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "notes/manager_build.h"
#include "support/temp_dir.h"
#include "util/fs.h"
#include "util/hash.h"

namespace qmrx::notes {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;

// Copies both views into owned strings, so the rows stay readable after the caller's buffers are
// gone. Rows keep the call order, which the comparison with the expected moves relies on.
class RecordingJournal : public MoveJournal {
 public:
  void record_move(std::string_view from, std::string_view to) override { rows.emplace_back(from, to); }
  std::vector<std::pair<std::string, std::string>> rows;
};

// Lets a test prove that an exception from the journal does not escape from a rename.
class ThrowingJournal : public MoveJournal {
 public:
  void record_move(std::string_view, std::string_view) override { throw std::runtime_error("database is locked"); }
};

// Every entry below `root`, folders ending in "/".
std::set<std::string> disk_entries(const stdfs::path& root) {
  std::set<std::string> entries;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    std::string rel = stdfs::relative(it->path(), root).string();
    // is_directory() follows links, so the second test is needed to keep the slash off a link that
    // points to a folder.
    if (it->is_directory() && !it->is_symlink()) rel += "/";
    entries.insert(rel);
  }
  return entries;
}

// Member order matters: notes and trash are built from temp, and manager takes all that stands
// above it, so it must come last. Its callback captures this, so a Fixture must stay where it was
// constructed and not be copied or moved.
struct Fixture {
  TempDir temp;
  stdfs::path notes = temp / "notes";
  stdfs::path trash = temp / "internal" / "Trash";
  std::shared_ptr<RecordingJournal> journal = std::make_shared<RecordingJournal>();
  std::vector<stdfs::path> recycled;
  // Read when the callback runs, so a test can switch it off after the manager has been built.
  bool recycle_bin_works = true;
  // The callback really removes the item, because the tests then expect it to be gone from the
  // notes folder. When told to fail it returns before recording or removing anything, which leaves
  // the item in place for the manager to handle another way.
  NotesManager manager{notes, trash, std::make_shared<std::mutex>(), journal, [this](const stdfs::path& p) -> Result<void> {
                         if (!recycle_bin_works) return fail("Unable to find or create trash directory");
                         recycled.push_back(p);
                         stdfs::remove_all(p);
                         return {};
                       }};

  explicit Fixture(const std::vector<std::string>& entries = {}) {
    // Created even for an empty list, since disk_entries throws on a missing folder. The trash
    // folder is not created here; the manager has to make it when it first needs it.
    stdfs::create_directories(notes);
    for (const auto& entry : entries) {
      if (entry.ends_with('/')) {
        stdfs::create_directories(notes / entry);
      } else {
        testing::write_file(notes / entry, "content of " + entry);
      }
    }
  }
};

using Moves = std::vector<std::pair<std::string, std::string>>;

struct OperationCase {
  std::string label;
  std::vector<std::string> before;
  std::function<Result<std::string>(NotesManager&)> operation;
  // The path returned, or the error text when it starts with "error: ".
  std::string expected;
  // The complete listing, parent folders included: a case that starts from "Work/a.txt" must also
  // list "Work/".
  std::set<std::string> after;
  Moves journal;
};

void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.label; }

// Deleting yields no path, so success becomes an empty string; that lets delete cases share the
// table's result type and expect "".
Result<std::string> as_text(Result<void> r) {
  if (!r) return fail(std::move(r.error()));
  return std::string();
}

class OperationTable : public ::testing::TestWithParam<OperationCase> {};

TEST_P(OperationTable, ChangesDiskJournalAndResult) {
  const auto& c = GetParam();
  Fixture f(c.before);
  const auto result = c.operation(f.manager);
  if (c.expected.starts_with("error: ")) {
    ASSERT_FALSE(result) << *result;
    // Skips the seven characters of "error: ", so "error: invalid name: a." is compared as
    // "invalid name: a.".
    EXPECT_EQ(result.error().to_string(), c.expected.substr(7));
  } else {
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(*result, c.expected);
  }
  // Checked after failures too: a refused operation must leave the disk and the journal as the
  // case describes.
  EXPECT_EQ(disk_entries(f.notes), c.after);
  EXPECT_EQ(f.journal->rows, c.journal);
}

// The error texts show the order of steps in create_note: the name is trimmed, then gets ".txt" if
// it has no extension, then is checked. So "con" is refused as "con.txt", and ".env" as ".env.txt"
// because a leading dot does not count as an extension, while "a." is reported unchanged. Creating
// and deleting leave the journal empty; a rename or move that changes the path adds one row, even
// for a folder with notes inside.
const OperationCase kCases[] = {
    {"NewNoteTrimmedGetsTxt", {}, [](auto& m) { return m.create_note({}, "  plan  "); }, "plan.txt", {"plan.txt"}, {}},
    {"NewNoteInFolder", {"Work/"}, [](auto& m) { return m.create_note("Work", "plan"); }, "Work/plan.txt",
     {"Work/", "Work/plan.txt"}, {}},
    {"NewNoteKeepsExtension", {}, [](auto& m) { return m.create_note({}, "a.md"); }, "a.md", {"a.md"}, {}},
    {"NewNoteCreatesMissingFolder", {}, [](auto& m) { return m.create_note("New", "x"); }, "New/x.txt",
     {"New/", "New/x.txt"}, {}},
    {"NewNoteClashInOtherCase", {"plan.txt"}, [](auto& m) { return m.create_note({}, "Plan"); },
     "error: \"Plan.txt\" already exists", {"plan.txt"}, {}},
    {"NewNoteTrailingDotInvalid", {}, [](auto& m) { return m.create_note({}, "a."); }, "error: invalid name: a.", {}, {}},
    {"NewNoteReservedNameInvalid", {}, [](auto& m) { return m.create_note({}, "con"); }, "error: invalid name: con.txt",
     {}, {}},
    {"NewNoteSlashInvalid", {}, [](auto& m) { return m.create_note({}, "a/b"); }, "error: invalid name: a/b.txt", {}, {}},
    {"NewNoteDotNameRefused", {}, [](auto& m) { return m.create_note({}, ".env"); },
     "error: names starting with '.' or temporary names are not allowed: .env.txt", {}, {}},
    {"NewNoteTempNameRefused", {}, [](auto& m) { return m.create_note({}, "x.tmp"); },
     "error: names starting with '.' or temporary names are not allowed: x.tmp", {}, {}},
    {"NewFolder", {}, [](auto& m) { return m.create_folder({}, " Work "); }, "Work", {"Work/"}, {}},
    {"NewFolderClashInOtherCase", {"work/"}, [](auto& m) { return m.create_folder({}, "Work"); },
     "error: \"Work\" already exists", {"work/"}, {}},
    {"NewFolderClashWithFile", {"Work"}, [](auto& m) { return m.create_folder({}, "work"); },
     "error: \"work\" already exists", {"Work"}, {}},
    {"RenameSameNameTouchesNothing", {"Work/a.txt"}, [](auto& m) { return m.rename("Work/a.txt", " a.txt "); },
     "Work/a.txt", {"Work/", "Work/a.txt"}, {}},
    {"RenameCaseOnly", {"Work/a.txt"}, [](auto& m) { return m.rename("Work/a.txt", "A.txt"); }, "Work/A.txt",
     {"Work/", "Work/A.txt"}, {{"Work/a.txt", "Work/A.txt"}}},
    {"RenameFolderCaseOnly", {"work/a.txt"}, [](auto& m) { return m.rename("work", "Work"); }, "Work",
     {"Work/", "Work/a.txt"}, {{"work", "Work"}}},
    {"RenameTopLevel", {"a.txt"}, [](auto& m) { return m.rename("a.txt", "b.txt"); }, "b.txt", {"b.txt"},
     {{"a.txt", "b.txt"}}},
    {"RenameClashInOtherCase", {"a.txt", "B.TXT"}, [](auto& m) { return m.rename("a.txt", "b.txt"); },
     "error: \"b.txt\" already exists in the destination", {"a.txt", "B.TXT"}, {}},
    {"RenameCaseOnlyNeverReplacesTwin", {"a.txt", "A.txt"}, [](auto& m) { return m.rename("a.txt", "A.txt"); },
     "error: \"A.txt\" already exists in the destination", {"a.txt", "A.txt"}, {}},
    {"RenameInvalid", {"a.txt"}, [](auto& m) { return m.rename("a.txt", "b?.txt"); }, "error: invalid name: b?.txt",
     {"a.txt"}, {}},
    {"RenameToHiddenRefused", {"a.txt"}, [](auto& m) { return m.rename("a.txt", ".a.txt"); },
     "error: names starting with '.' or temporary names are not allowed: .a.txt", {"a.txt"}, {}},
    {"RenameVanished", {}, [](auto& m) { return m.rename("gone.txt", "b.txt"); }, "error: gone.txt no longer exists",
     {}, {}},
    {"MoveIntoFolder", {"a.txt", "Work/"}, [](auto& m) { return m.move_item("a.txt", "Work"); }, "Work/a.txt",
     {"Work/", "Work/a.txt"}, {{"a.txt", "Work/a.txt"}}},
    {"MoveToTop", {"Work/a.txt"}, [](auto& m) { return m.move_item("Work/a.txt", std::nullopt); }, "a.txt",
     {"Work/", "a.txt"}, {{"Work/a.txt", "a.txt"}}},
    {"MoveFolderIntoItself", {"Work/Sub/"}, [](auto& m) { return m.move_item("Work", "Work/Sub"); },
     "error: cannot move a folder into itself", {"Work/", "Work/Sub/"}, {}},
    {"MoveFolderIntoItselfOtherCase", {"Work/Sub/"}, [](auto& m) { return m.move_item("Work", "work/Sub"); },
     "error: cannot move a folder into itself", {"Work/", "Work/Sub/"}, {}},
    {"MoveSameFolderOtherCase", {"Work/a.txt"}, [](auto& m) { return m.move_item("Work/a.txt", "work"); },
     "error: source and destination are the same", {"Work/", "Work/a.txt"}, {}},
    {"MoveClashInDestination", {"a.txt", "Work/A.TXT"}, [](auto& m) { return m.move_item("a.txt", "Work"); },
     "error: \"a.txt\" already exists in the destination", {"a.txt", "Work/", "Work/A.TXT"}, {}},
    {"MoveVanished", {"Work/"}, [](auto& m) { return m.move_item("gone.txt", "Work"); },
     "error: gone.txt no longer exists", {"Work/"}, {}},
    {"MoveToMissingFolderCreatesIt", {"a.txt"}, [](auto& m) { return m.move_item("a.txt", "New/Sub"); },
     "New/Sub/a.txt", {"New/", "New/Sub/", "New/Sub/a.txt"}, {{"a.txt", "New/Sub/a.txt"}}},
    {"DeleteToRecycleBin", {"Work/a.txt"}, [](auto& m) { return as_text(m.delete_item("Work/a.txt", true)); }, "",
     {"Work/"}, {}},
    {"DeleteVanished", {}, [](auto& m) { return as_text(m.delete_item("Work/gone.txt", true)); },
     "error: Work/gone.txt no longer exists", {}, {}},
    {"TodoCreated", {}, [](auto& m) { return m.ensure_todo(); }, "start.txt", {"start.txt"}, {}},
    {"TodoInOtherCaseIsTheTodo", {"START.TXT"}, [](auto& m) { return m.ensure_todo(); }, "START.TXT", {"START.TXT"},
     {}},
};

// ValuesIn copies the array during static initialisation, so kCases has to be defined above this
// line. The labels become part of the test names and must be unique, with letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(NotesManager, OperationTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.label; });

// POSIX rename() does nothing and still reports success when both names are links to the same
// file. Passing that on would claim a rename while a.txt is still there, so two hard links must be
// treated as a clash and not as a change of case.
TEST(NotesManager, CaseOnlyRenameOntoASecondNameOfTheSameFileIsRefused) {
  Fixture f({"a.txt"});
  stdfs::create_hard_link(f.notes / "a.txt", f.notes / "A.txt");
  const auto renamed = f.manager.rename("a.txt", "A.txt");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().to_string(), "\"A.txt\" already exists in the destination");
  EXPECT_EQ(disk_entries(f.notes), (std::set<std::string>{"a.txt", "A.txt"}));
  EXPECT_TRUE(f.journal->rows.empty());
  // Below the manager, the rename itself never reports the no-op as done.
  const auto direct = fs::rename_no_replace(f.notes / "a.txt", f.notes / "A.txt");
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().sys_errno(), EEXIST);
}

TEST(NotesManager, TodoNoteHasWelcomeAndExistingOneIsLeftAlone) {
  Fixture f;
  ASSERT_EQ(f.manager.ensure_todo().value(), "start.txt");
  EXPECT_EQ(testing::read_file(f.notes / "start.txt"), "Welcome!");
  // Text unlike the welcome shows whether the second call rewrites the note or merely returns its
  // name.
  testing::write_file(f.notes / "start.txt", "my list");
  ASSERT_EQ(f.manager.ensure_todo().value(), "start.txt");
  EXPECT_EQ(testing::read_file(f.notes / "start.txt"), "my list");
}

TEST(NotesManager, WriteNoteKeepsMarkAndReturnsDigestOfBytesWritten) {
  Fixture f({"a.txt"});
  const auto digest = f.manager.write_note("a.txt", "héllo", true);
  ASSERT_TRUE(digest) << digest.error().to_string();
  // The mark takes three bytes and "héllo" six, so nine bytes are on disk and the digest covers
  // all nine. A digest of the text alone would not match what file_sha256 later reads back.
  EXPECT_EQ(testing::read_file(f.notes / "a.txt"), "\xEF\xBB\xBFhéllo");
  EXPECT_EQ(*digest, sha256_hex("\xEF\xBB\xBFhéllo"));
  EXPECT_EQ(f.manager.file_sha256("a.txt").value(), *digest);
  EXPECT_FALSE(f.manager.file_sha256("missing.txt"));
}

TEST(NotesManager, DeleteFallsBackToTrashFolderWhenRecycleBinFails) {
  Fixture f({"Work/a.txt"});
  f.recycle_bin_works = false;
  ASSERT_TRUE(f.manager.delete_item("Work/a.txt", true));
  EXPECT_EQ(disk_entries(f.notes), std::set<std::string>{"Work/"});
  const auto trashed = disk_entries(f.trash);
  ASSERT_EQ(trashed.size(), 3u);  // the time folder, Work/ and the note
  // The set is sorted and the time folder's entry is a prefix of the other two, so it comes first.
  // It already ends in "/", so the item's old relative path can be appended directly.
  const std::string time_folder = *trashed.begin();
  EXPECT_TRUE(trashed.contains(time_folder + "Work/a.txt"));
}

// With false the callback must not run at all, although it would work here. Deleting a whole
// folder gives the same three trash entries as deleting the note inside it: the time folder, Work/
// and the note.
TEST(NotesManager, DeleteWithoutRecycleBinUsesTrashFolderOnly) {
  Fixture f({"Work/a.txt"});
  ASSERT_TRUE(f.manager.delete_item("Work", false));
  EXPECT_TRUE(f.recycled.empty());
  EXPECT_TRUE(disk_entries(f.notes).empty());
  EXPECT_EQ(disk_entries(f.trash).size(), 3u);
}

// Following the link would take a.txt out of the notes folder, so the note must still be there
// afterwards.
TEST(NotesManager, DeletesALinkNotItsTarget) {
  Fixture f({"a.txt"});
  stdfs::create_symlink(f.notes / "a.txt", f.notes / "link.txt");
  ASSERT_TRUE(f.manager.delete_item("link.txt", false));
  EXPECT_EQ(disk_entries(f.notes), std::set<std::string>{"a.txt"});
}

TEST(NotesManager, JournalFailureNeverBlocksTheMove) {
  Fixture f({"a.txt"});
  // A second manager on the same folders, since the fixture's own one is tied to the recording
  // journal. It also runs with a null mutex pointer and without a recycle-bin callback.
  NotesManager manager(f.notes, f.trash, nullptr, std::make_shared<ThrowingJournal>());
  EXPECT_EQ(manager.rename("a.txt", "b.txt").value(), "b.txt");
  EXPECT_TRUE(stdfs::exists(f.notes / "b.txt"));
}

TEST(NotesManager, WorksWithoutJournal) {
  Fixture f({"a.txt"});
  NotesManager manager(f.notes, f.trash, nullptr, nullptr);
  // Work does not exist yet, so the move has to create it as well as cope with the null journal.
  EXPECT_EQ(manager.move_item("a.txt", "Work").value(), "Work/a.txt");
}

// Mode 0500 lets the owner list and enter the folder but not add to it. Root is not held back by
// mode bits, hence the skip. The error must name the full target path, not just the system's text.
TEST(NotesManager, CreateFailsOnUnwritableFolderWithContext) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  Fixture f({"ro/"});
  ::chmod((f.notes / "ro").c_str(), 0500);
  const auto created = f.manager.create_note("ro", "x");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().to_string(), "creating " + (f.notes / "ro" / "x.txt").string() + ": Permission denied");
}

TEST(FolderHasNameIgnoringCase, UsesFullLowerCaseAndToleratesBadFolders) {
  TempDir temp;
  testing::write_file(temp / "ÄPFEL.txt", "");
  testing::write_file(temp / std::string("bad\xFF.txt"), "");
  EXPECT_TRUE(folder_has_name_ignoring_case(temp.path(), "äpfel.TXT"));
  // The stray byte in the listed name is read as U+FFFD, so a name spelled with that character
  // matches it. Such an entry must not end the scan, and a missing folder below counts as having
  // no such name.
  EXPECT_TRUE(folder_has_name_ignoring_case(temp.path(), "BAD\xEF\xBF\xBD.txt"));
  EXPECT_FALSE(folder_has_name_ignoring_case(temp.path(), "apfel.txt"));
  EXPECT_FALSE(folder_has_name_ignoring_case(temp / "missing", "x"));
}


TEST(BuildNotesManager, CreatesNotesFolderAndSweepsTemporaryFiles) {
  TempDir temp;
  auto paths = config::Paths::from_dirs(temp / "config.toml", temp / "data");
  paths.apply_notes_dir("");
  // Placed one level down to show that the sweep enters subfolders; the ordinary note beside it
  // has to survive.
  testing::write_file(paths.notes_dir / "Work" / ".qmrx-tmp-0123456789abcdef0123456789abcdef", "partial");
  testing::write_file(paths.notes_dir / "Work" / "a.txt", "kept");
  auto built = build_notes_manager(paths, nullptr, nullptr);
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_EQ((*built)->root(), paths.notes_dir);
  EXPECT_EQ((*built)->trash_dir(), paths.internal_dir / "Trash");
  EXPECT_EQ(disk_entries(paths.notes_dir), (std::set<std::string>{"Work/", "Work/a.txt"}));
}

TEST(BuildNotesManager, FolderThatCannotBeCreatedNamesIt) {
  TempDir temp;
  // A regular file in the middle of the path makes creating the folder fail with ENOTDIR, for root
  // as well, so unlike the mode-bit test this one needs no skip.
  testing::write_file(temp / "file", "x");
  auto paths = config::Paths::from_dirs(temp / "config.toml", temp / "data");
  paths.notes_dir = temp / "file" / "Notes";
  auto built = build_notes_manager(paths, nullptr, nullptr);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().to_string(), "creating notes folder " + paths.notes_dir.string() + ": Not a directory");
}

}  // namespace
}  // namespace qmrx::notes
