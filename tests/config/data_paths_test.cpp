/*
 * Checks how Paths::resolve() turns environment variables into a set of folders, and how a Paths
 * value then takes a notes setting and creates its folders on disk. The fixture removes the
 * variables that come before HOME, so each test sets just what it needs; tests that fall back to
 * HOME set it themselves. The later tests skip the environment: they build Paths from explicit
 * folders, apply a notes setting where one is wanted, and only then call create_dirs().
 */
#include "config/data_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace qmrx::config {
namespace {

namespace stdfs = std::filesystem;
using qmrx::testing::TempDir;
using qmrx::testing::write_file;

// Each test runs in a process of its own, so the environment may be changed freely.
class DataPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variables are removed, not set to "", because an empty QMRX_DATA_DIR has a meaning of
    // its own: the working directory.
    for (const char* name : {"QMRX_DATA_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) ::unsetenv(name);
  }
};

TEST_F(DataPaths, DataDirVariablePutsEverythingInOneFolder) {
  TempDir dir;
  ::setenv("QMRX_DATA_DIR", dir.path().c_str(), 1);
  auto paths = Paths::resolve();
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->config_file, dir / "config.toml");
  EXPECT_EQ(paths->notes_dir, dir / "Notes");
  EXPECT_EQ(paths->backups_dir, dir / "Backups");
  EXPECT_EQ(paths->internal_dir, dir / "Internal");
  EXPECT_EQ(paths->lock_file(), dir / "Internal/instance.lock");
}

TEST_F(DataPaths, EmptyDataDirMeansTheWorkingDirectory) {
  ::setenv("QMRX_DATA_DIR", "", 1);
  auto paths = Paths::resolve();
  ASSERT_TRUE(paths);
  // Paths are compared by their text, so this also shows that no "./" is put in front.
  EXPECT_EQ(paths->config_file, stdfs::path("config.toml"));
  EXPECT_EQ(paths->notes_dir, stdfs::path("Notes"));
}

TEST_F(DataPaths, XdgFoldersWithoutTheVariable) {
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  ::setenv("XDG_DATA_HOME", "/data", 1);
  auto paths = Paths::resolve();
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->config_file, stdfs::path("/cfg/Quillmarrowex/config.toml"));
  EXPECT_EQ(paths->data_dir, stdfs::path("/data/Quillmarrowex"));

  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  ::setenv("HOME", "/home/u", 1);
  // With one XDG variable unset and the other relative, both folders now come from HOME.
  paths = Paths::resolve();
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->config_file, stdfs::path("/home/u/.config/Quillmarrowex/config.toml"));
  EXPECT_EQ(paths->data_dir, stdfs::path("/home/u/.local/share/Quillmarrowex"));
}

TEST_F(DataPaths, DataDirThatIsNotUtf8IsIgnored) {
  ::setenv("QMRX_DATA_DIR", "/tmp/bad\xFF", 1);
  ::setenv("HOME", "/home/u", 1);
  // The byte 0xFF cannot occur in UTF-8, so resolution goes on as if the variable were unset.
  auto paths = Paths::resolve();
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->data_dir, stdfs::path("/home/u/.local/share/Quillmarrowex"));
}

// Trimming covers U+3000, the ideographic space, and a setting of nothing but spaces counts as
// empty. An empty setting brings back the default under the data folder, even after another folder
// was applied.
TEST_F(DataPaths, NotesDirSettingIsTrimmedButNotChanged) {
  Paths paths = Paths::from_dirs("/d/config.toml", "/d");
  paths.apply_notes_dir("   ");
  EXPECT_EQ(paths.notes_dir, stdfs::path("/d/Notes"));
  paths.apply_notes_dir(" \u3000/elsewhere/notes ");
  EXPECT_EQ(paths.notes_dir, stdfs::path("/elsewhere/notes"));
  paths.apply_notes_dir("");
  EXPECT_EQ(paths.notes_dir, stdfs::path("/d/Notes"));
}

TEST_F(DataPaths, CreateDirsMakesAPrivateDataFolderAndIsRepeatable) {
  TempDir dir;
  Paths paths = Paths::from_dirs(dir / "data/config.toml", dir / "data");
  ASSERT_TRUE(paths.create_dirs());
  for (const auto& folder : {paths.notes_dir, paths.backups_dir, paths.internal_dir}) {
    EXPECT_TRUE(stdfs::is_directory(folder));
  }
  struct stat st {};
  ::stat(paths.data_dir.c_str(), &st);
  // The mask keeps the set-id and sticky bits too, so the mode must be exactly 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(paths.create_dirs());
}

TEST_F(DataPaths, CustomNotesFolderReplacesTheDefault) {
  TempDir dir;
  Paths paths = Paths::from_dirs(dir / "data/config.toml", dir / "data");
  paths.apply_notes_dir((dir / "mine").string());
  ASSERT_TRUE(paths.create_dirs());
  EXPECT_TRUE(stdfs::is_directory(dir / "mine"));
  EXPECT_FALSE(stdfs::exists(dir / "data/Notes"));
}

TEST_F(DataPaths, NotesFolderUnderAFileFailsFirst) {
  TempDir dir;
  write_file(dir / "file", "x");
  Paths paths = Paths::from_dirs(dir / "data/config.toml", dir / "data");
  paths.apply_notes_dir((dir / "file/notes").string());
  // "file" is a regular file, so nothing can be created below it. The notes folder is tried before
  // the backups folder, which is why Backups must be absent afterwards.
  auto created = paths.create_dirs();
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().contexts(), std::vector<std::string>{"creating " + (dir / "file/notes").string()});
  EXPECT_FALSE(stdfs::exists(dir / "data/Backups"));
}

}  // namespace
}  // namespace qmrx::config
