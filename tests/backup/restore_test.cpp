#include "backup/restore.h"

#include <gtest/gtest.h>

// Archive entries are written with designated initializers naming only what each case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <fmt/format.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "backup/create_backup.h"
#include "backup/restore_preview.h"
#include "notes/paths.h"
#include "support/flush_calls.h"
#include "support/temp_dir.h"
#include "support/unreadable.h"
#include "zip_fixtures.h"

namespace qmrx::backup {
namespace {

namespace stdfs = std::filesystem;
using testing::build_zip;
using testing::RawEntry;
using testing::read_tree;
using testing::TempDir;
using testing::write_file;

std::size_t archives_in(const stdfs::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& item : stdfs::directory_iterator(folder, ec)) n += item.path().extension() == ".zip";
  return n;
}

std::vector<RawEntry> folder_entries(std::size_t count) {
  std::vector<RawEntry> entries(count);
  for (std::size_t i = 0; i < count; ++i) entries[i].name = "d" + std::to_string(i) + "/";
  return entries;
}

}  // namespace

void PrintTo(const SkippedEntry& entry, std::ostream* os) {
  *os << "{" << entry.path << " " << static_cast<int>(entry.reason) << " " << entry.detail << "}";
}

namespace {

struct RestoreFixture : ::testing::Test {
  TempDir root;
  stdfs::path notes = root / "Notes";
  stdfs::path backups = root / "Backups";
  stdfs::path archive = root / "in.zip";
  void SetUp() override { stdfs::create_directories(notes); }

  void write_archive(const std::vector<RawEntry>& entries) { write_file(archive, build_zip(entries)); }

  RestorePreview preview() {
    auto result = preview_backup(archive, notes);
    EXPECT_TRUE(result) << result.error().to_string();
    return result ? *result : RestorePreview{};
  }
  RestoreReport restore(const RestorePreview& p, bool overwrite) {
    auto result = restore_with_safety_backup(p, notes, backups, overwrite);
    EXPECT_TRUE(result) << result.error().to_string();
    return result ? *result : RestoreReport{};
  }
};

// Backup, then restore into another notes folder: every file comes back byte for byte,
// empty folders included; ignored names stay out.
TEST_F(RestoreFixture, RoundTripGivesAByteIdenticalTree) {
  TempDir source;
  write_file(source / "Projects/2025/plan.txt", "plan\nline two\n");
  stdfs::create_directories(source / "Empty/Deeper");
  write_file(source / "日記/今天.txt", "晴天");
  write_file(source / "🎉 party.txt", "emoji");
  write_file(source / "bom.txt", "\xEF\xBB\xBF" "text after a mark");
  write_file(source / "zero.txt", "");
  std::string varied;
  for (int i = 0; i < 200'000; ++i) varied += static_cast<char>((i * 7919) % 251);
  write_file(source / "Projects/binary.dat", varied);
  for (const char* ignored : {".git/config", "desktop.ini", "x.tmp", "Projects/~$lock.txt"}) {
    write_file(source / ignored, "ignored");
  }

  auto made = create_backup(source.path(), backups);
  ASSERT_TRUE(made) << made.error().to_string();
  archive = made->path;
  const RestorePreview p = preview();
  EXPECT_TRUE(p.skipped.empty());
  EXPECT_TRUE(std::ranges::all_of(p.files, [](const PreviewFile& f) { return f.status == PreviewStatus::New; }));

  EXPECT_EQ(restore(p, false), (RestoreReport{p.files.size(), 0}));
  EXPECT_EQ(p.files.size(), 6u);
  auto expected = read_tree(source.path());
  std::erase_if(expected, [](const auto& item) { return notes::any_component_ignored(item.first); });
  EXPECT_EQ(read_tree(notes), expected);
}

// More notes and folders than one flush covers: every batch is put in place, replacing,
// skipping and adding as the preview said, and no written copy is left under its
// temporary name.
TEST_F(RestoreFixture, AnArchiveOfManyBatchesIsRestoredWhole) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 2600; ++i) {
    const std::string name = fmt::format("folder {}/note {}.txt", i % 300, i);
    entries.push_back({.name = name, .data = fmt::format("archived {}", i), .deflate = i % 2 == 0});
    if (i % 50 == 0) write_file(notes / name, fmt::format("local {}", i));
    if (i % 50 == 1) write_file(notes / name, fmt::format("archived {}", i));
  }
  write_archive(entries);
  const RestorePreview p = preview();
  ASSERT_EQ(p.files.size(), entries.size());

  EXPECT_EQ(restore(p, true), (RestoreReport{2600 - 52, 52}));
  testing::FileTree expected;
  for (const RawEntry& e : entries) expected[e.name] = e.data;
  auto restored = read_tree(notes);
  std::erase_if(restored, [](const auto& item) { return item.first.ends_with('/'); });
  EXPECT_EQ(restored, expected);
}

// The restore waits for its own files to reach the disk, each once before it takes its
// name, never for the whole file system (where other programs' writes would hold it up).
TEST_F(RestoreFixture, TheRestoreFlushesOnlyTheFilesItWrites) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 1500; ++i) {
    entries.push_back({.name = fmt::format("folder {}/note {}.txt", i % 7, i), .data = fmt::format("note {}", i)});
  }
  write_archive(entries);
  const RestorePreview p = preview();
  testing::FlushCalls calls;
  EXPECT_EQ(restore(p, false), (RestoreReport{1500, 0}));
  const testing::FlushRecord record = calls.record();
  EXPECT_EQ(record.file_systems, 0);
  std::set<std::string> in_notes;
  for (const std::string& file : record.files) {
    if (file.starts_with(notes.string() + "/")) {
      EXPECT_TRUE(in_notes.insert(file).second) << file << " flushed twice";
    } else {
      EXPECT_TRUE(file.starts_with(backups.string() + "/")) << file;  // the safety backup
    }
  }
  EXPECT_EQ(in_notes.size(), 1500u);
}

// Lowers the number of descriptors the process may open while it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    rlimit lowered = before_;
    lowered.rlim_cur = soft;
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }

 private:
  rlimit before_{};
};

// Each written file holds a descriptor until it is in place: where the process may open
// few, batches are smaller and every file is still restored.
TEST_F(RestoreFixture, FewDescriptorsAllowedStillRestoreEveryFile) {
  std::vector<RawEntry> entries;
  testing::FileTree expected;
  for (int i = 0; i < 600; ++i) {
    entries.push_back({.name = fmt::format("folder {}/note {}.txt", i % 40, i), .data = fmt::format("note {}", i)});
    expected[entries.back().name] = entries.back().data;
  }
  write_archive(entries);
  const RestorePreview p = preview();
  {
    DescriptorLimit limit(160);
    EXPECT_EQ(restore(p, false), (RestoreReport{600, 0}));
  }
  auto restored = read_tree(notes);
  std::erase_if(restored, [](const auto& item) { return item.first.ends_with('/'); });
  EXPECT_EQ(restored, expected);
}

// What the disk refuses stops the restore, whose report says what was written before and
// names what failed. A file whose flush fails never gets its name nor leaves its written
// copy behind, and the files after it in its batch are not put in place.
TEST_F(RestoreFixture, WhatTheDiskRefusesStopsTheRestoreWithAReportOfWhatWasWritten) {
  struct Case {
    const char* label;
    std::vector<RawEntry> entries;
    // The restore, run while the disk refuses something.
    std::function<RestoreReport(const RestorePreview&)> restore_refused;
    RestoreReport report;
    testing::FileTree notes_after;
  };
  const Case cases[] = {
      {"a file whose flush fails",
       {{.name = "a.txt", .data = "A"},
        {.name = "Sub/doomed.txt", .data = "doomed"},
        {.name = "Sub/c.txt", .data = "C"},
        {.name = "d.txt", .data = "D"}},
       [&](const RestorePreview& p) {
         testing::FlushCalls calls;
         calls.fail_files_holding("doomed", EIO);
         return restore(p, false);
       },
       {1, 0, {}, fmt::format("writing {}: Input/output error", (notes / "Sub/doomed.txt").string())},
       {{"Locked/", ""}, {"a.txt", "A"}, {"Sub/", ""}}},
      {"a folder that cannot be opened",
       {{.name = "a.txt", .data = "A"}, {.name = "Locked/new.txt", .data = "N"}, {.name = "z.txt", .data = "Z"}},
       [&](const RestorePreview& p) {
         testing::Unreadable locked(notes / "Locked");
         testing::ReadingByModes as_a_user;
         return restore(p, false);
       },
       {1, 0, {}, "creating Locked: Permission denied"},
       {{"Locked/", ""}, {"a.txt", "A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    stdfs::remove_all(notes);
    stdfs::create_directories(notes / "Locked");
    write_archive(c.entries);
    EXPECT_EQ(c.restore_refused(preview()), c.report);
    EXPECT_EQ(read_tree(notes), c.notes_after);
  }
}

// A note the safety backup cannot read, or one in a folder it cannot read, is never
// replaced: the restore passes it over, named, and writes the others.
TEST_F(RestoreFixture, WhatTheSafetyBackupCannotReadIsNeverReplaced) {
  write_file(notes / "locked.txt", "mine");
  write_file(notes / "Locked/inner.txt", "mine too");
  write_file(notes / "other.txt", "mine");
  write_archive({{.name = "locked.txt", .data = "theirs"},
                 {.name = "Locked/inner.txt", .data = "theirs"},
                 {.name = "other.txt", .data = "theirs"},
                 {.name = "new.txt", .data = "N"}});
  testing::Unreadable locked_note(notes / "locked.txt");
  testing::Unreadable locked_folder(notes / "Locked");
  Result<RestoreReport> report = fail("not run");
  {
    testing::ReadingByModes as_a_user;
    auto p = preview_backup(archive, notes);
    ASSERT_TRUE(p) << p.error().to_string();
    report = restore_with_safety_backup(*p, notes, backups, true);
  }
  ASSERT_TRUE(report) << report.error().to_string();
  EXPECT_EQ(*report, (RestoreReport{2, 2, {{"locked.txt", SkipReason::NotInSafetyBackup},
                                           {"Locked/inner.txt", SkipReason::NotInSafetyBackup}}}));
  EXPECT_EQ(testing::read_file(notes / "other.txt"), "theirs");
  EXPECT_EQ(testing::read_file(notes / "new.txt"), "N");
  EXPECT_EQ(archives_in(backups), 1u);
}

TEST_F(RestoreFixture, RestoringAgainWritesNothingButStillTakesASafetyBackup) {
  write_archive({{.name = "a.txt", .data = "A", .deflate = true}, {.name = "Sub/", .data = ""},
                 {.name = "Sub/b.txt", .data = "B"}});
  ASSERT_EQ(restore(preview(), false), (RestoreReport{2, 0}));
  const auto before = read_tree(notes);
  const std::size_t archives = archives_in(backups);

  const RestorePreview again = preview();
  EXPECT_EQ(again.files, (std::vector<PreviewFile>{{"a.txt", "a.txt", 1, PreviewStatus::Identical},
                                                   {"Sub/b.txt", "Sub/b.txt", 1, PreviewStatus::Identical}}));
  EXPECT_EQ(restore(again, true), (RestoreReport{0, 2}));
  EXPECT_EQ(read_tree(notes), before);
  EXPECT_EQ(archives_in(backups), archives + 1);
}

TEST_F(RestoreFixture, OverwriteChoiceDecidesFilesThatDiffer) {
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    write_file(notes / "a.txt", "mine");
    write_archive({{.name = "a.txt", .data = "theirs", .deflate = true}});
    const RestorePreview p = preview();
    ASSERT_EQ(p.files, (std::vector<PreviewFile>{{"a.txt", "a.txt", 6, PreviewStatus::Differs}}));
    EXPECT_EQ(restore(p, overwrite), overwrite ? (RestoreReport{1, 0}) : (RestoreReport{0, 1}));
    EXPECT_EQ(testing::read_file(notes / "a.txt"), overwrite ? "theirs" : "mine");
  }
}

// Between preview and restore only two things are looked at again: a target that came
// into existence and a link on the way. Statuses otherwise stand.
TEST_F(RestoreFixture, ChangesAfterThePreviewFollowItsStatuses) {
  write_file(notes / "same.txt", "S");
  write_archive({{.name = "new.txt", .data = "N"}, {.name = "same.txt", .data = "S"},
                 {.name = "appeared.txt", .data = "A"}});
  const RestorePreview p = preview();
  stdfs::remove(notes / "same.txt");
  write_file(notes / "appeared.txt", "meanwhile");
  EXPECT_EQ(restore(p, false), (RestoreReport{1, 2, {{"appeared.txt", SkipReason::TakenSincePreview}}}));
  EXPECT_EQ(testing::read_file(notes / "new.txt"), "N");
  EXPECT_FALSE(stdfs::exists(notes / "same.txt"));
  EXPECT_EQ(testing::read_file(notes / "appeared.txt"), "meanwhile");
}

// Entries that would meet each other, or what the notes folder holds, under one name
// (letter case aside): the preview names each with its reason, and the restore writes
// every other entry and names each one it passed over. Folders win over files: they are
// made first.
TEST_F(RestoreFixture, CollisionsAreNamedAndTheRestIsRestored) {
  struct Case {
    const char* label;
    testing::FileTree notes_before;
    std::vector<RawEntry> entries;
    std::vector<SkippedEntry> collisions;
    testing::FileTree notes_after;  // with Overwrite; the same without, unless said below
    std::optional<testing::FileTree> without_overwrite = std::nullopt;
  };
  const Case cases[] = {
      {"case twins in the archive",
       {{"a.txt", "mine"}},
       {{.name = "A.txt", .data = "upper"}, {.name = "a.txt", .data = "lower"}, {.name = "b.txt", .data = "B"},
        {.name = "B.TXT", .data = "other B"}},
       {{"a.txt", SkipReason::CaseTwinInArchive}, {"B.TXT", SkipReason::CaseTwinInArchive}},
       {{"a.txt", "upper"}, {"b.txt", "B"}},
       testing::FileTree{{"a.txt", "mine"}, {"b.txt", "B"}}},
      {"a file and a folder of one name in the archive",
       {},
       {{.name = "x", .data = "file x"}, {.name = "X/", .data = ""}, {.name = "x/y.txt", .data = "Y"},
        {.name = "d/e.txt", .data = "E"}, {.name = "D", .data = "file D"}},
       {{"x", SkipReason::FolderInArchive}, {"D", SkipReason::FolderInArchive}},
       {{"X/", ""}, {"X/y.txt", "Y"}, {"d/", ""}, {"d/e.txt", "E"}}},
      {"an archive folder over a note",
       {{"existing.txt", "note"}},
       {{.name = "existing.txt/", .data = ""}, {.name = "existing.txt/inner.txt", .data = "I"},
        {.name = "EXISTING.TXT/deeper/more.txt", .data = "M"}, {.name = "other.txt", .data = "O"}},
       {{"existing.txt/", SkipReason::FileInNotes}, {"existing.txt/inner.txt", SkipReason::FileInNotes},
        {"EXISTING.TXT/deeper/more.txt", SkipReason::FileInNotes}},
       {{"existing.txt", "note"}, {"other.txt", "O"}}},
      {"an archive file over a folder",
       {{"dir.txt/kept.txt", "kept"}},
       {{.name = "Dir.txt", .data = "file"}, {.name = "z.txt", .data = "Z"}},
       {{"Dir.txt", SkipReason::FolderInNotes}},
       {{"dir.txt/", ""}, {"dir.txt/kept.txt", "kept"}, {"z.txt", "Z"}}},
  };
  for (const Case& c : cases) {
    for (const bool overwrite : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, overwrite {}", c.label, overwrite));
      stdfs::remove_all(notes);
      stdfs::create_directories(notes);
      for (const auto& [path, bytes] : c.notes_before) write_file(notes / path, bytes);
      write_archive(c.entries);
      const RestorePreview p = preview();
      EXPECT_EQ(p.collisions, c.collisions);
      for (const SkippedEntry& collision : c.collisions) {
        EXPECT_FALSE(std::ranges::any_of(p.files, [&](const PreviewFile& f) { return f.path == collision.path; }));
      }
      const auto report = restore_with_safety_backup(p, notes, backups, overwrite);
      ASSERT_TRUE(report) << report.error().to_string();
      EXPECT_EQ(report->not_restored, c.collisions);
      EXPECT_EQ(read_tree(notes), overwrite ? c.notes_after : c.without_overwrite.value_or(c.notes_after));
    }
  }
}

// What comes in the way between the preview and the restore (a file where a folder is to
// be made, a folder or a link where a note is to go) passes over those entries, named,
// and the restore goes on with the others, with Overwrite or without.
TEST_F(RestoreFixture, CollisionsFoundWhileRestoringAreNamedAndTheRestIsRestored) {
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(fmt::format("overwrite {}", overwrite));
    stdfs::remove_all(notes);
    stdfs::create_directories(notes);
    TempDir outside;
    write_archive({{.name = "later/", .data = ""},
                   {.name = "later/a.txt", .data = "A"},
                   {.name = "folder.txt", .data = "F"},
                   {.name = "linked/b.txt", .data = "B"},
                   {.name = "ok.txt", .data = "ok"}});
    const RestorePreview p = preview();
    ASSERT_TRUE(p.collisions.empty());
    write_file(notes / "later", "a file since");
    stdfs::create_directories(notes / "folder.txt");
    stdfs::create_directory_symlink(outside.path(), notes / "linked");
    auto report = restore_with_safety_backup(p, notes, backups, overwrite);
    ASSERT_TRUE(report) << report.error().to_string();
    // A new note is named when its name is refused, after the batch's flush: order aside.
    std::ranges::sort(report->not_restored, {}, &SkippedEntry::path);
    EXPECT_EQ(*report, (RestoreReport{1, 3,
                                      {{"folder.txt", SkipReason::FolderInNotes},
                                       {"later/", SkipReason::FileInNotes},
                                       {"later/a.txt", SkipReason::FileInNotes},
                                       {"linked/b.txt", SkipReason::LinkOnTheWay}}}));
    EXPECT_EQ(testing::read_file(notes / "ok.txt"), "ok");
    EXPECT_EQ(testing::read_file(notes / "later"), "a file since");
    EXPECT_TRUE(read_tree(outside.path()).empty());
  }
}

// Nothing is written through a link in any folder on the way, not only the parent.
TEST_F(RestoreFixture, LinksOnTheWayAreNeverWrittenThrough) {
  TempDir outside;
  stdfs::create_directories(outside / "deep");
  stdfs::create_symlink(outside.path(), notes / "link");
  stdfs::create_directories(notes / "real");
  stdfs::create_symlink(outside / "deep", notes / "real" / "inner");
  write_archive({{.name = "link/", .data = ""},
                 {.name = "link/made/", .data = ""},
                 {.name = "link/a.txt", .data = "A"},
                 {.name = "link/deep/b.txt", .data = "B"},
                 {.name = "real/inner/c.txt", .data = "C"},
                 {.name = "real/inner/more/d.txt", .data = "D"},
                 {.name = "real/ok.txt", .data = "ok"}});
  const auto outside_before = read_tree(outside.path());
  const std::vector<SkippedEntry> passed_over{{"link/", SkipReason::LinkOnTheWay},
                                              {"link/made/", SkipReason::LinkOnTheWay},
                                              {"link/a.txt", SkipReason::LinkOnTheWay},
                                              {"link/deep/b.txt", SkipReason::LinkOnTheWay},
                                              {"real/inner/c.txt", SkipReason::LinkOnTheWay},
                                              {"real/inner/more/d.txt", SkipReason::LinkOnTheWay}};
  const RestorePreview p = preview();
  EXPECT_EQ(p.collisions, passed_over);
  EXPECT_EQ(restore(p, true), (RestoreReport{1, 4, passed_over}));
  EXPECT_EQ(read_tree(outside.path()), outside_before);
  EXPECT_EQ(testing::read_file(notes / "real/ok.txt"), "ok");
}

TEST(BackupEntryPath, RefusesUnsafeNamesAndCleansTheRest) {
  struct Case {
    std::string name;
    std::optional<std::string> path;
    bool link = false;
  };
  const Case cases[] = {
      {"Projects\\2025\\plan.txt", "Projects/2025/plan.txt"},
      {"Projects/", "Projects"},
      {"a//b.txt", "a/b.txt"},
      {"../evil.txt", std::nullopt},
      {"a/../../evil.txt", std::nullopt},
      {"/etc/x", std::nullopt},
      {"C:\\x.txt", std::nullopt},
      {"C:x.txt", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"a/./b.txt", std::nullopt},
      {".git/config", std::nullopt},
      {"Sub/Thumbs.db", std::nullopt},
      {"a?b.txt", std::nullopt},
      {"CON.txt", std::nullopt},
      {"trailing./x.txt", std::nullopt},
      {"tab\tname.txt", std::nullopt},
      {"link.txt", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipEntry entry;
    entry.raw_name = c.name;
    entry.display_name = c.name;
    entry.link = c.link;
    EXPECT_EQ(backup_entry_path(entry), c.path);
  }
}

// Hostile archives: each is refused with its text (the preview's error, or the entries
// listed as skipped) and neither the notes folder nor anything outside it changes.
TEST_F(RestoreFixture, HostileArchivesAreRefusedAndChangeNothing) {
  const auto too_many = folder_entries(kMaxEntries + 1);
  std::string truncated = build_zip({{.name = "a.txt", .data = "A"}, {.name = "b.txt", .data = "B"}});
  truncated.resize(truncated.size() - 30);
  struct Case {
    const char* label;
    std::string bytes;
    std::string error;                  // the preview's error, or
    std::vector<std::string> skipped;  // the entries it lists as skipped
  };
  const Case cases[] = {
      {"zip slip", build_zip({{.name = "../x.txt", .data = "x"}}), "", {"../x.txt"}},
      {"absolute", build_zip({{.name = "/etc/x", .data = "x"}}), "", {"/etc/x"}},
      {"link entry", build_zip({{.name = "ln", .data = "/etc", .external = 0xA1FFu << 16}}), "", {"ln"}},
      {"declared too large",
       build_zip({{.name = "big.txt", .data = "b", .declared_size = kMaxEntryBytes + 1}}), "", {"big.txt (too large)"}},
      {"too large in all",
       build_zip(std::vector<RawEntry>{{.name = "1", .declared_size = kMaxEntryBytes}, {.name = "2", .declared_size = kMaxEntryBytes},
                                       {.name = "3", .declared_size = kMaxEntryBytes}, {.name = "4", .declared_size = kMaxEntryBytes},
                                       {.name = "5", .declared_size = kMaxEntryBytes}, {.name = "6", .declared_size = kMaxEntryBytes},
                                       {.name = "7", .declared_size = kMaxEntryBytes}, {.name = "8", .declared_size = kMaxEntryBytes},
                                       {.name = "9", .declared_size = 1}}),
       "backup is too large to restore", {}},
      {"too many entries", build_zip(too_many), "backup has too many entries (200001)", {}},
      // An archive whose entries share their data is refused whole, naming them.
      {"overlapping entries",
       build_zip({{.name = "ok.txt"}, {.name = "a.txt", .data = "A"}, {.name = "a2.txt", .data = "A", .data_of = 1}}),
       "not a valid ZIP file: entry \"a.txt\" overlaps entry \"a2.txt\"", {}},
      {"truncated", truncated, "not a valid ZIP file: Not a zip archive", {}},
      {"NUL in a name", build_zip({{.name = std::string("a\0b.txt", 7), .data = "x"}}), "", {"a\uFFFDb.txt"}},
      {"NUL in a name that is not UTF-8", build_zip({{.name = std::string("a\0\xFF.txt", 7), .data = "x"}}), "",
       {"a \u00A0.txt"}},
      {"NUL in a folder's name", build_zip({{.name = std::string("d\0/", 3)}, {.name = std::string("d\0/x.txt", 8), .data = "x"}}),
       "", {"d\uFFFD/", "d\uFFFD/x.txt"}},
      {"not a zip", "just some text, no archive at all", "not a valid ZIP file: Not a zip archive", {}},
  };
  write_file(notes / "keep.txt", "kept");
  const auto notes_before = read_tree(notes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(archive, c.bytes);
    auto p = preview_backup(archive, notes);
    if (!c.error.empty()) {
      ASSERT_FALSE(p) << "previewed";
      EXPECT_EQ(p.error().to_string(), c.error);
    } else {
      ASSERT_TRUE(p) << p.error().to_string();
      EXPECT_EQ(p->skipped, c.skipped);
      EXPECT_TRUE(p->files.empty());
      auto restored = restore_with_safety_backup(*p, notes, backups, true);
      ASSERT_TRUE(restored) << restored.error().to_string();
      EXPECT_EQ(*restored, (RestoreReport{0, 0}));
    }
    EXPECT_EQ(read_tree(notes), notes_before);
    EXPECT_FALSE(stdfs::exists(root / "x.txt"));
  }
}

// Entries that cannot be read, and what the archive's directory shows of it: the preview
// lists each with its reason, unpacking only entries it compares with a note, and the
// restore writes every other entry and names each one it left out.
TEST_F(RestoreFixture, EntriesThatCannotBeReadAreListedAndTheRestIsRestored) {
  const std::string zeros(8 << 20, '\0');
  struct Case {
    const char* label;
    RawEntry entry;
    SkippedEntry unreadable;
  };
  const Case cases[] = {
      {"a name marked as UTF-8 that is not", {.name = "bad\xFF.txt", .data = "x", .flags = 0x800},
       {"bad\uFFFD.txt", SkipReason::NameNotUtf8}},
      {"a name listed twice", {.name = "a.txt", .data = "second"}, {"a.txt", SkipReason::ListedTwice}},
      {"a local header that differs", {.name = "b.txt", .data = "x", .local_name = "c.txt"},
       {"b.txt", SkipReason::HeaderDiffers}},
      {"an unknown method", {.name = "m.txt", .data = "x", .method = 99}, {"m.txt", SkipReason::UnsupportedMethod}},
      {"encrypted", {.name = "e.txt", .data = std::string(13, 'e'), .flags = 1}, {"e.txt", SkipReason::Encrypted}},
      {"a CRC mismatch met by a note", {.name = "keep.txt", .data = "A", .crc = 12345u},
       {"keep.txt", SkipReason::CannotBeRead, "CRC error"}},
      {"a bomb with a lying size met by a note",
       {.name = "keep.txt", .data = zeros, .deflate = true, .declared_size = 1024},
       {"keep.txt", SkipReason::CannotBeRead, "Zip archive inconsistent"}},
  };
  for (const Case& c : cases) {
    for (const bool overwrite : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, overwrite {}", c.label, overwrite));
      stdfs::remove_all(notes);
      write_file(notes / "keep.txt", "kept");
      write_archive({{.name = "a.txt", .data = "A"}, c.entry, {.name = "z.txt", .data = "Z", .deflate = true}});
      const RestorePreview p = preview();
      EXPECT_EQ(p.unreadable, std::vector<SkippedEntry>{c.unreadable});
      EXPECT_EQ(p.files, (std::vector<PreviewFile>{{"a.txt", "a.txt", 1, PreviewStatus::New},
                                                   {"z.txt", "z.txt", 1, PreviewStatus::New}}));
      EXPECT_EQ(restore(p, overwrite), (RestoreReport{2, 1, {c.unreadable}}));
      EXPECT_EQ(read_tree(notes), (testing::FileTree{{"a.txt", "A"}, {"keep.txt", "kept"}, {"z.txt", "Z"}}));
    }
  }
}

// Entries whose target holds no file are not unpacked by the preview: the restore checks
// each one whole before it writes it, passes a damaged one over, naming it with the
// reader's text, and writes the entries after it.
TEST_F(RestoreFixture, DamagedNewEntriesArePassedOverByTheRestore) {
  const std::string zeros(8 << 20, '\0');
  struct Case {
    const char* label;
    RawEntry entry;
    std::string error;
  };
  const Case cases[] = {
      {"CRC mismatch", {.name = "new.txt", .data = "A", .crc = 12345u}, "CRC error"},
      {"bomb with a lying size", {.name = "new.txt", .data = zeros, .deflate = true, .declared_size = 1024},
       "Zip archive inconsistent"},
      {"damaged deflated data", {.name = "new.txt", .data = "text", .deflate = true, .body = "\xFF\xFF\xFF\xFF"},
       "Zlib error: data error"},
      {"deflated data cut short",
       {.name = "new.txt", .data = std::string(5000, 'x'), .deflate = true,
        .body = testing::raw_deflate(std::string(5000, 'x')).substr(0, 6)},
       "CRC error"},
      {"stored data shorter than its size", {.name = "new.txt", .data = "A", .declared_size = 2}, "Zip archive inconsistent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    stdfs::remove_all(notes);
    stdfs::create_directories(notes);
    write_archive({{.name = "a.txt", .data = "A"}, c.entry, {.name = "z.txt", .data = "Z"}});
    const RestorePreview p = preview();
    ASSERT_EQ(p.files.size(), 3u);
    EXPECT_EQ(p.files[1], (PreviewFile{"new.txt", "new.txt", c.entry.declared_size.value_or(c.entry.data.size()),
                                       PreviewStatus::New}));
    EXPECT_EQ(restore(p, false), (RestoreReport{2, 1, {{"new.txt", SkipReason::CannotBeRead, c.error}}}));
    EXPECT_EQ(read_tree(notes), (testing::FileTree{{"a.txt", "A"}, {"z.txt", "Z"}}));
  }
}

// Entries of every size come back byte for byte, whether stored or deflated: empty ones,
// and ones larger than a single read of the archive.
TEST_F(RestoreFixture, EntriesOfEverySizeComeBackWhole) {
  std::string varied;  // compresses poorly, so its deflated data spans several reads too
  std::uint64_t state = 88172645463325252u;
  for (int i = 0; i < (3 << 20); ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    varied += static_cast<char>(state);
  }
  const std::vector<RawEntry> entries = {
      {.name = "empty stored.txt", .data = ""},
      {.name = "empty deflated.txt", .data = "", .deflate = true},
      {.name = "large stored.dat", .data = varied},
      {.name = "large deflated.dat", .data = varied, .deflate = true},
      {.name = "large repetitive.txt", .data = std::string(5 << 20, 'r'), .deflate = true},
  };
  write_archive(entries);
  EXPECT_EQ(restore(preview(), false), (RestoreReport{entries.size(), 0}));
  testing::FileTree expected;
  for (const RawEntry& e : entries) expected[e.name] = e.data;
  EXPECT_EQ(read_tree(notes), expected);
}

// The restore reads the archive the preview opened: one changed since, in place or by
// another file at its name, is refused, and nothing is written from it.
TEST_F(RestoreFixture, AnArchiveChangedSinceThePreviewIsRefused) {
  const std::string other = build_zip({{.name = "a.txt", .data = "other"}, {.name = "b.txt", .data = "B"}});
  struct Case {
    const char* label;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"written again in place", [&] { write_file(archive, other); }},
      {"another archive put at its name",
       [&] {
         write_file(root / "other.zip", other);
         stdfs::rename(root / "other.zip", archive);
       }},
      {"removed", [&] { stdfs::remove(archive); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_archive({{.name = "a.txt", .data = "A"}});
    const RestorePreview p = preview();
    c.change();
    auto restored = restore_with_safety_backup(p, notes, backups, true);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().to_string(), archive.string() + " has changed since it was previewed");
    EXPECT_EQ(read_tree(notes), testing::FileTree{});
  }
}

// Names that differ only in letter case are one name: an entry meeting such a note is an
// overwrite (or skipped without Overwrite), and an entry below such a folder goes into it.
TEST_F(RestoreFixture, EntriesMeetNotesAndFoldersIgnoringLetterCase) {
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    stdfs::remove_all(notes);
    write_file(notes / "note.txt", "mine");
    write_file(notes / "projects/a.txt", "same");
    write_archive({{.name = "Note.txt", .data = "theirs"},
                   {.name = "PROJECTS/", .data = ""},
                   {.name = "Projects/A.TXT", .data = "same"},
                   {.name = "Projects/b.txt", .data = "new"}});
    const RestorePreview p = preview();
    EXPECT_EQ(p.files, (std::vector<PreviewFile>{{"Note.txt", "note.txt", 6, PreviewStatus::Differs},
                                                 {"Projects/A.TXT", "projects/a.txt", 4, PreviewStatus::Identical},
                                                 {"Projects/b.txt", "projects/b.txt", 3, PreviewStatus::New}}));
    EXPECT_EQ(p.folders, (std::vector<std::string>{"projects"}));
    EXPECT_EQ(restore(p, overwrite), overwrite ? (RestoreReport{2, 1}) : (RestoreReport{1, 2}));
    EXPECT_EQ(read_tree(notes), (testing::FileTree{{"note.txt", overwrite ? "theirs" : "mine"},
                                                   {"projects/", ""},
                                                   {"projects/a.txt", "same"},
                                                   {"projects/b.txt", "new"}}));
  }
}

// An entry deeper than the program reaches, or whose joined path passes the system's path
// limit, is refused in the preview like an unsafe name: a tree restored from it could
// never be backed up, restored over or synced again.
TEST_F(RestoreFixture, EntriesTooDeepOrTooLongForLaterWorkAreRefused) {
  std::string deepest_folder;
  for (std::size_t i = 1; i < notes::kMaxPathDepth; ++i) deepest_folder += "d/";
  const std::string deepest = deepest_folder + "x.txt";  // notes::kMaxPathDepth segments
  // The joined path one byte short of the limit, in segments of 100 bytes and a last one
  // that fills it up.
  const std::size_t room = PATH_MAX - 1 - notes.native().size() - 1;
  std::string longest;
  while (longest.size() + 101 + 20 < room) longest += std::string(100, 'a') + "/";
  longest += std::string(room - longest.size() - 4, 'b') + ".txt";
  ASSERT_EQ(longest.size(), room);
  write_archive({{.name = deepest, .data = "ok"},
                 {.name = "d/" + deepest, .data = "too deep"},
                 {.name = "e/d/" + deepest_folder, .data = ""},
                 {.name = longest, .data = "ok"},
                 {.name = "c/" + longest, .data = "too long"}});
  const RestorePreview p = preview();
  EXPECT_EQ(p.skipped, (std::vector<std::string>{"d/" + deepest, "e/d/" + deepest_folder, "c/" + longest}));
  ASSERT_EQ(p.files.size(), 2u);
  EXPECT_EQ(restore(p, false), (RestoreReport{2, 0}));
  EXPECT_EQ(testing::read_file(notes / deepest), "ok");
}

TEST_F(RestoreFixture, LimitsPassAtTheirExactValues) {
  write_archive(folder_entries(kMaxEntries));
  EXPECT_EQ(preview().folders.size(), kMaxEntries);
}

TEST_F(RestoreFixture, MissingArchiveIsReportedWithItsPath) {
  auto p = preview_backup(root / "gone.zip", notes);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().to_string(), "opening " + (root / "gone.zip").string() + ": No such file or directory");
}

}  // namespace
}  // namespace qmrx::backup
