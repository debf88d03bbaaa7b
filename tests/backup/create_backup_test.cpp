#include "backup/create_backup.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <sstream>

#include "backup/zip_reader.h"
#include "backup/zip_writer.h"
#include "support/deep_chain.h"
#include "support/temp_dir.h"
#include "support/unreadable.h"
#include "zip_fixtures.h"

namespace qmrx::backup {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::make_deep_chain;
using testing::remove_deep_chain;
using testing::write_file;

constexpr std::string_view kTime = "20250131_142501";

std::vector<std::string> entry_names(const stdfs::path& archive) {
  auto reader = ZipReader::open(archive);
  EXPECT_TRUE(reader.has_value());
  std::vector<std::string> names;
  if (!reader) return names;
  for (std::uint64_t i = 0; i < reader->entry_count(); ++i) names.push_back(reader->entry(i)->raw_name);
  std::ranges::sort(names);
  return names;
}

std::vector<std::string> folder_listing(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : stdfs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// Gives `path` (a link itself, never what it points at) the local modification time
// "YYYY-MM-DD hh:mm:ss".
void set_modified(const stdfs::path& path, const char* local_time) {
  std::tm tm{};
  std::istringstream(local_time) >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
  tm.tm_isdst = -1;
  const time_t time = std::mktime(&tm);
  const timespec times[2] = {{time, 0}, {time, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct BackupFixture : ::testing::Test {
  TempDir root;
  stdfs::path notes = root / "Notes";
  stdfs::path backups = root / "Backups";
  void SetUp() override { stdfs::create_directories(notes); }
};

// The archive as an independent reader sees it: names, deflate for files and stored
// folders, Unix modes, each entry's modification time (within what a zip entry can date),
// the Unix host, the UTF-8 flag only on names that need it, and no extra fields (no
// extended timestamps).
TEST_F(BackupFixture, ArchiveEntriesAsAnotherReaderSeesThem) {
  write_file(notes / "plain.txt", "hello");
  write_file(notes / "Projects/2025/計畫 🚀.txt", std::string(5000, 'x'));
  stdfs::create_directories(notes / "Empty");
  set_modified(notes / "plain.txt", "2024-03-05 14:07:32");
  set_modified(notes / "Projects/2025/計畫 🚀.txt", "1975-06-15 12:00:00");
  set_modified(notes / "Projects/2025", "2019-11-30 08:15:00");
  set_modified(notes / "Projects", "2001-02-03 04:05:06");
  set_modified(notes / "Empty", "2150-01-01 00:00:00");

  auto archive = create_backup(notes, backups, kTime);
  ASSERT_TRUE(archive) << archive.error().to_string();
  EXPECT_EQ(archive->path, backups / "notes_20250131_142501.zip");
  EXPECT_TRUE(archive->left_out.empty());

  std::string listing = testing::independent_listing(archive->path);
  std::vector<std::string> lines;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::ranges::sort(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Empty/|0|40644|2107-12-31 23:59:58|3|0|0",
                       "Projects/2025/|0|40644|2019-11-30 08:15:00|3|0|0",
                       "Projects/2025/計畫 🚀.txt|8|100644|1980-01-01 00:00:00|3|2048|0",
                       "Projects/|0|40644|2001-02-03 04:05:06|3|0|0",
                       "plain.txt|8|100644|2024-03-05 14:07:32|3|0|0",
                   }))
      << listing;
  EXPECT_EQ(folder_listing(backups), std::vector<std::string>{"notes_20250131_142501.zip"});
}

TEST_F(BackupFixture, EmptyNotesFolderGivesAValidEmptyArchive) {
  auto archive = create_backup(notes, backups, kTime);
  ASSERT_TRUE(archive) << archive.error().to_string();
  EXPECT_TRUE(entry_names(archive->path).empty());
  EXPECT_EQ(testing::independent_listing(archive->path), "");
}

TEST_F(BackupFixture, IgnoredNamesLinksAndSpecialFilesAreLeftOut) {
  write_file(notes / "keep.txt", "k");
  for (const char* name : {".git/config", "desktop.ini", "x.tmp", "~$report.txt", "notes.txt~", ".qmrx-tmp-abc",
                           "Sub/Thumbs.db", ".hidden/deep/n.txt"}) {
    write_file(notes / name, "ignored");
  }
  TempDir outside;
  write_file(outside / "secret.txt", "outside");
  stdfs::create_symlink(outside.path(), notes / "linked_folder");
  stdfs::create_symlink(outside / "secret.txt", notes / "linked.txt");
  ASSERT_EQ(::mkfifo((notes / "pipe").c_str(), 0600), 0);

  auto archive = create_backup(notes, backups, kTime);
  ASSERT_TRUE(archive) << archive.error().to_string();
  EXPECT_EQ(entry_names(archive->path), (std::vector<std::string>{"Sub/", "keep.txt"}));
}

// Same second: the next counter, whether the final name or only a partial file (another
// backup still writing) holds the name; a folder of that name counts as taken as well.
TEST_F(BackupFixture, BackupsOfOneSecondNeverShareANameOrAPartialFile) {
  write_file(notes / "a.txt", "a");
  EXPECT_EQ(create_backup(notes, backups, kTime)->path, backups / "notes_20250131_142501.zip");
  EXPECT_EQ(create_backup(notes, backups, kTime)->path, backups / "notes_20250131_142501_2.zip");

  write_file(backups / "notes_20250131_142501_3.zip.partial", "another backup's bytes");
  stdfs::create_directories(backups / "notes_20250131_142501_4.zip");
  EXPECT_EQ(create_backup(notes, backups, kTime)->path, backups / "notes_20250131_142501_5.zip");
  EXPECT_EQ(testing::read_file(backups / "notes_20250131_142501_3.zip.partial"), "another backup's bytes");
}

TEST_F(BackupFixture, BackupsFolderInsideTheNotesFolderIsNotPacked) {
  backups = notes / "Backups";
  write_file(notes / "a.txt", "a");
  ASSERT_TRUE(create_backup(notes, backups, kTime));
  auto second = create_backup(notes, backups, kTime);
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(entry_names(second->path), std::vector<std::string>{"a.txt"});
}

TEST_F(BackupFixture, MissingNotesFolderFailsAndLeavesNoPartialFile) {
  stdfs::remove(notes);
  auto archive = create_backup(notes, backups, kTime);
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().to_string(), "No such file or directory");
  EXPECT_TRUE(folder_listing(backups).empty());
}

// What cannot be read (a note, a folder that cannot be opened, a folder that can be
// listed but not looked into) is left out and named with the system's text; every other
// note is packed.
TEST_F(BackupFixture, WhatCannotBeReadIsLeftOutAndNamed) {
  write_file(notes / "a.txt", "a");
  write_file(notes / "locked.txt", "b");
  write_file(notes / "Locked/inner.txt", "c");
  write_file(notes / "Listed only/hidden.txt", "d");
  write_file(notes / "Sub/ok.txt", "e");
  testing::Unreadable locked_note(notes / "locked.txt");
  testing::Unreadable locked_folder(notes / "Locked");
  ASSERT_EQ(::chmod((notes / "Listed only").c_str(), 0444), 0);
  Result<CreatedBackup> archive = fail("not run");
  {
    testing::ReadingByModes as_a_user;
    archive = create_backup(notes, backups, kTime);
  }
  ::chmod((notes / "Listed only").c_str(), 0755);
  ASSERT_TRUE(archive) << archive.error().to_string();
  const CreatedBackup& made = *archive;
  EXPECT_EQ(made.left_out, (std::vector<UnreadableItem>{{"Listed only/", "Permission denied"},
                                                        {"Locked/", "Permission denied"},
                                                        {"locked.txt", "Permission denied"}}));
  EXPECT_EQ(entry_names(made.path), (std::vector<std::string>{"Sub/", "Sub/ok.txt", "a.txt"}));
}

// A note that is gone, or replaced by a link, when the archive reads it fails the archive
// with that note's system error, naming the note.
TEST_F(BackupFixture, NoteThatCannotBeReadFailsTheArchiveWithItsSystemError) {
  struct Case {
    const char* label;
    std::function<void(const stdfs::path&)> spoil;
    std::string error;
  };
  const Case cases[] = {
      {"gone", [](const stdfs::path& note) { stdfs::remove(note); }, "No such file or directory"},
      {"a link now",
       [](const stdfs::path& note) {
         stdfs::remove(note);
         stdfs::create_symlink("/etc/hostname", note);
       },
       "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(notes / "a.txt", "a");
    const stdfs::path archive = root / "out.zip";
    const int fd = ::open(archive.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    auto writer = ZipWriter::start(fd, notes);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_file("a.txt", 1, 0));
    c.spoil(notes / "a.txt");
    auto finished = writer->finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().to_string(), fmt::format("reading {}: {}", (notes / "a.txt").string(), c.error));
    stdfs::remove(notes / "a.txt");
  }
}

// A tree deeper than the path limit, made by other means than a restore, still backs up:
// the walk and the reading of notes go one folder at a time.
TEST_F(BackupFixture, TreeDeeperThanThePathLimitBacksUp) {
  constexpr int kLevels = 2500;
  make_deep_chain(notes, kLevels, "at the bottom");
  auto archive = create_backup(notes, backups, kTime);
  std::vector<std::string> names;
  std::string bottom;
  if (archive) {
    auto reader = ZipReader::open(archive->path);
    ASSERT_TRUE(reader);
    for (std::uint64_t i = 0; i < reader->entry_count(); ++i) {
      auto entry = reader->entry(i);
      ASSERT_TRUE(entry);
      names.push_back(entry->raw_name);
      if (!entry->folder) bottom = *reader->read_all(*entry);
    }
  }
  remove_deep_chain(notes);
  ASSERT_TRUE(archive) << archive.error().to_string();
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kLevels) + 1);
  std::string deepest;
  for (int i = 0; i < kLevels; ++i) deepest += "d/";
  EXPECT_EQ(names.back(), deepest + "deep.txt");
  EXPECT_EQ(bottom, "at the bottom");
}

TEST_F(BackupFixture, BackupsFolderThatCannotBeCreatedIsReported) {
  write_file(root / "file", "x");
  auto archive = create_backup(notes, root / "file" / "Backups", kTime);
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().to_string(), "Not a directory");
}

}  // namespace
}  // namespace qmrx::backup
