/*
 * Checks the whole life of the settings file: text is parsed into a Settings record, bad input
 * falls back to defaults, and a record is saved in a fixed layout that loads back unchanged. Text
 * that does not parse is copied to "config.toml.bad", while something that cannot be read at all
 * stays in place and blocks later saves. Most tests work in a TempDir of their own and compare
 * whole Settings records, so a change to an unrelated key shows up too. The last ones check the
 * parser's messages and the search history without touching the disk.
 */
#include "config/settings.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <future>
#include <functional>
#include <map>
#include <optional>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/unreadable.h"

namespace qmrx::config {
namespace {

namespace stdfs = std::filesystem;
using qmrx::testing::read_file;
using qmrx::testing::TempDir;
using qmrx::testing::write_file;

// One row of the load table. An empty expect means that the file must give the plain defaults.
struct LoadCase {
  const char* name;
  std::string file;
  bool falls_back;                        // a parse error: defaults, warning and the ".bad" copy
  std::function<void(Settings&)> expect;  // applied to the defaults to give the expected record
};

// A number of the right type but out of range is moved to the nearest bound: an interval of 0
// becomes 1 and 5000 becomes 1440. One that the field's type cannot hold, such as -1, 2.5 or
// 4294967296 (2^32, one more than 32 bits can hold), refuses the whole file instead. Infinity is
// clamped like any large number, but NaN has no nearest bound and takes the default.
const LoadCase kLoadCases[] = {
    {"empty file", "", false, {}},
    {"unknown keys only", "colour = 1\n[extra]\nx = 2\n", false, {}},
    {"capitalised key is unknown", "Language = \"en\"\n", false, {}},
    {"interval 0", "[sync]\ninterval_minutes = 0\n", false, [](Settings& s) { s.sync.interval_minutes = 1; }},
    {"interval 5000", "[sync]\ninterval_minutes = 5000\n", false,
     [](Settings& s) { s.sync.interval_minutes = 1440; }},
    {"max file 0", "[sync]\nmax_file_mb = 0\n", false, [](Settings& s) { s.sync.max_file_mb = 1; }},
    {"max file 64", "[sync]\nmax_file_mb = 64\n", false, [](Settings& s) { s.sync.max_file_mb = 5; }},
    {"negative interval", "[sync]\ninterval_minutes = -1\n", true, {}},
    {"fractional interval", "[sync]\ninterval_minutes = 2.5\n", true, {}},
    {"interval above u32", "[sync]\ninterval_minutes = 4294967296\n", true, {}},
    {"font 7", "font_size = 7\n", false, [](Settings& s) { s.font_size = 8.0f; }},
    {"font 100.5", "font_size = 100.5\n", false, [](Settings& s) { s.font_size = 72.0f; }},
    {"font inf", "font_size = inf\n", false, [](Settings& s) { s.font_size = 72.0f; }},
    {"font integer", "font_size = 18\n", false, {}},
    {"font nan takes the default", "font_size = nan\nleft_panel_width = nan\n", false, {}},
    {"word EN is no language", "language = \"EN\"\n", true, {}},
    {"word Dark is no theme", "theme = \"Dark\"\n", true, {}},
    {"enumeration of wrong type", "color_scheme = 3\n", true, {}},
    {"every enumeration word", "language = \"en\"\ntheme = \"dark\"\ncolor_scheme = \"gray\"\nstartup_open = "
                               "\"last_note\"\ndelete_protection = \"type_name\"\n",
     false,
     [](Settings& s) {
       s.language = Language::en;
       s.theme = ThemeChoice::dark;
       s.color_scheme = ColorScheme::gray;
       s.startup_open = StartupOpen::last_note;
       s.delete_protection = DeleteProtection::type_name;
     }},
    {"bool given as string", "word_wrap = \"yes\"\n", true, {}},
    {"history of numbers", "search_history = [1, 2]\n", true, {}},
    {"sync key of wrong type", "[sync]\nauto_sync = \"on\"\n", true, {}},
    {"sync with only paused", "[sync]\npaused = true\n", false, [](Settings& s) { s.sync.paused = true; }},
    {"sync as an array", "sync = [false, 10]\n", false,
     [](Settings& s) {
       // An array fills the record's fields in their order and leaves the rest at their defaults.
       // The order is that of the saved layout, auto_sync, interval_minutes, paused, device_name,
       // conflict_policy, max_file_mb, so the row with seven elements has one too many and is
       // refused.
       s.sync.auto_sync = false;
       s.sync.interval_minutes = 10;
     }},
    {"google as an array", "google = [\"id\"]\n", false, [](Settings& s) { s.google.client_id = "id"; }},
    {"sync array too long", "sync = [true, 5, false, \"\", \"keep_both\", 5, 1]\n", true, {}},
    {"sync of wrong type", "sync = 3\n", true, {}},
    {"repeated key", "word_wrap = true\nword_wrap = false\n", true, {}},
    {"syntax error", "language = \n", true, {}},
    {"google texts kept as typed", "[google]\nclient_id = \" id \"\n", false,
     [](Settings& s) { s.google.client_id = " id "; }},
};

TEST(SettingsLoad, TableOfFiles) {
  for (const auto& c : kLoadCases) {
    TempDir dir;
    const auto file = dir / "config.toml";
    write_file(file, c.file);
    Settings expected;
    // Calling an empty std::function throws, so rows without a change must be skipped here.
    if (c.expect) c.expect(expected);
    EXPECT_EQ(load_settings(file), expected) << c.name;
    // Checked in both directions: a file that was merely clamped or had unknown keys must not
    // leave a ".bad" copy.
    EXPECT_EQ(stdfs::exists(dir / "config.toml.bad"), c.falls_back) << c.name;
    if (c.falls_back) {
      // The copy must hold the text exactly as it was, so that the user can repair it by hand.
      EXPECT_EQ(read_file(dir / "config.toml.bad"), c.file) << c.name;
    }
  }
}

TEST(SettingsLoad, HistoryKeepsItsFirstThirty) {
  TempDir dir;
  std::string file = "search_history = [";
  // Writes k0 to k30, 31 entries, so exactly one is over the limit and k30 is the one dropped.
  // TOML allows the comma after the last element.
  for (int i = 0; i < 31; ++i) file += "\"k" + std::to_string(i) + "\",";
  file += "]\n";
  write_file(dir / "config.toml", file);
  const Settings loaded = load_settings(dir / "config.toml");
  ASSERT_EQ(loaded.search_history.size(), 30u);
  EXPECT_EQ(loaded.search_history.front(), "k0");
  EXPECT_EQ(loaded.search_history.back(), "k29");
}

TEST(SettingsLoad, MissingFileGivesDefaultsSilently) {
  TempDir dir;
  EXPECT_EQ(load_settings(dir / "config.toml"), Settings{});
  // A missing file is no parse error, so there is nothing to set aside.
  EXPECT_FALSE(stdfs::exists(dir / "config.toml.bad"));
}

TEST(SettingsLoad, AFifoInPlaceOfTheFileGivesDefaultsWithoutBlocking) {
  TempDir dir;
  const auto file = dir / "config.toml";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer. The load therefore runs on a thread of
  // its own, which leaves this one free to notice a timeout.
  auto loading = std::async(std::launch::async, [&] { return load_settings(file); });
  if (loading.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    // Frees a reader stuck on the FIFO, so the fault fails the test instead of hanging it.
    const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // With O_NONBLOCK the open fails at once if no reader is waiting, so this rescue cannot block
    // either. Closing the only writer gives the reader an end of file.
    if (writer >= 0) ::close(writer);
    ADD_FAILURE() << "loading the settings blocked";
  }
  EXPECT_EQ(loading.get(), Settings{});
}

TEST(SettingsLoad, InvalidUtf8IsSetAsideLikeAParseError) {
  TempDir dir;
  // One bad byte refuses the whole file: the valid language line before it is not kept either.
  const std::string bytes = "language = \"en\"\nnotes_dir = \"\xFF\"\n";
  write_file(dir / "config.toml", bytes);
  EXPECT_EQ(load_settings(dir / "config.toml"), Settings{});
  EXPECT_EQ(read_file(dir / "config.toml.bad"), bytes);
}

// A record whose texts need care when written: a quote, a backslash, a newline, a tab and letters
// beyond ASCII. Both sizes, 20.5 and 300, are exact in a float, so their decimal text is
// predictable. Fields not set here keep their defaults and must be written all the same.
Settings sample_settings() {
  Settings s;
  s.language = Language::en;
  s.theme = ThemeChoice::dark;
  s.color_scheme = ColorScheme::red;
  s.font_size = 20.5f;
  s.word_wrap = true;
  s.notes_dir = "/home/u/\u7B46\u8A18 \"quoted\"\\";
  s.last_opened = "Work/plan.txt";
  s.search_history = {"one", "tw\no"};
  s.left_panel_width = 300.0f;
  s.delete_protection = DeleteProtection::none;
  s.use_os_trash = false;
  s.sync.device_name = "laptop\t1";
  s.sync.interval_minutes = 15;
  s.google.client_id = "id";
  s.google.client_secret = "secret";
  return s;
}

TEST(SettingsSave, WritesTheFixedLayout) {
  TempDir dir;
  ASSERT_TRUE(save_settings(sample_settings(), dir / "config.toml"));
  // The plain keys must come before [sync], since TOML assigns every key after a table header to
  // that table. Whole floats keep a ".0", and the history has one entry to a line.
  EXPECT_EQ(read_file(dir / "config.toml"),
            "language = \"en\"\n"
            "theme = \"dark\"\n"
            "color_scheme = \"red\"\n"
            "font_size = 20.5\n"
            "word_wrap = true\n"
            "show_line_numbers = true\n"
            "notes_dir = \"/home/u/\u7B46\u8A18 \\\"quoted\\\"\\\\\"\n"
            "startup_open = \"todo\"\n"
            "last_opened = \"Work/plan.txt\"\n"
            "search_history = [\n"
            "    \"one\",\n"
            "    \"tw\\no\",\n"
            "]\n"
            "search_ignore_case = true\n"
            "show_search_panel = true\n"
            "left_panel_width = 300.0\n"
            "right_panel_width = 320.0\n"
            "delete_protection = \"none\"\n"
            "use_os_trash = false\n"
            "\n[sync]\n"
            "auto_sync = true\n"
            "interval_minutes = 15\n"
            "paused = false\n"
            "device_name = \"laptop\\t1\"\n"
            "conflict_policy = \"keep_both\"\n"
            "max_file_mb = 5\n"
            "\n[google]\n"
            "client_id = \"id\"\n"
            "client_secret = \"secret\"\n"
            "scope = \"\"\n");
  struct stat st {};
  ::stat((dir / "config.toml").c_str(), &st);
  // The file contains client_secret, so the mode must be exactly 0600, readable by its owner
  // alone.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(SettingsSave, LoadOfSaveGivesTheSameRecord) {
  TempDir dir;
  for (Settings s : {Settings{}, sample_settings()}) {
    // Covers a history of no entries and of one; the sample's own two follow after the loop. Each
    // save goes to the same name, so all but the first also replace an existing file.
    for (auto history : {std::vector<std::string>{}, std::vector<std::string>{"single"}}) {
      s.search_history = history;
      ASSERT_TRUE(save_settings(s, dir / "config.toml"));
      EXPECT_EQ(load_settings(dir / "config.toml"), s);
    }
  }
  Settings s = sample_settings();
  ASSERT_TRUE(save_settings(s, dir / "config.toml"));
  EXPECT_EQ(load_settings(dir / "config.toml"), s);
}

TEST(SettingsSave, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  stdfs::create_directories(dir / "config.toml");  // a folder where the file should be
  auto saved = save_settings(Settings{}, dir / "config.toml");
  ASSERT_FALSE(saved);
  // The error must say which step failed, not just give the system's reason.
  EXPECT_TRUE(saved.error().to_string().starts_with("writing "));
}

// What stands in a folder, without following links: each name with its kind, its inode and,
// for a link, where it points. Equal listings mean nothing was replaced, added or removed.
std::map<std::string, std::string> listing(const stdfs::path& folder) {
  std::map<std::string, std::string> entries;
  // By default this iterator lists a link to a folder but does not enter it.
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    // The inode tells replacing from rewriting: a file written in place keeps its number, while a
    // new file renamed over it brings another. Permission bits are left out, so only the kind of
    // entry counts.
    std::string what = std::to_string(st.st_mode & S_IFMT) + " " + std::to_string(st.st_ino);
    if (S_ISLNK(st.st_mode)) what += " -> " + stdfs::read_symlink(entry.path()).string();
    // Names are relative to the folder, such as "dotfiles/quill.toml", so that callers can look
    // them up.
    entries[entry.path().lexically_relative(folder).string()] = what;
  }
  return entries;
}

// A dotfile manager's links: the settings are read through them and saved into the regular
// file at their end, which is replaced whole, while every link stays as it was.
TEST(SettingsFile, LinksToARegularFileAreReadAndSavedThrough) {
  struct Case {
    const char* name;
    // Each link's name and text, from "config.toml" on; the last leads to "dotfiles/quill.toml".
    std::function<std::vector<std::pair<std::string, stdfs::path>>(const stdfs::path& dir)> links;
  };
  const Case cases[] = {
      {"absolute link", [](const stdfs::path& dir) {
         return std::vector<std::pair<std::string, stdfs::path>>{{"config.toml", dir / "dotfiles/quill.toml"}};
       }},
      {"relative link", [](const stdfs::path&) {
         return std::vector<std::pair<std::string, stdfs::path>>{{"config.toml", "dotfiles/quill.toml"}};
       }},
      {"chain of links", [](const stdfs::path& dir) {
         // A relative link is resolved from the folder that holds it, not from where the chain
         // began: "quill.toml" in the last link means the one in dotfiles. Resolving it against
         // the top folder would miss the target.
         return std::vector<std::pair<std::string, stdfs::path>>{{"config.toml", "middle.toml"},
                                                                 {"middle.toml", dir / "dotfiles/last.toml"},
                                                                 {"dotfiles/last.toml", "quill.toml"}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const stdfs::path target = dir / "dotfiles/quill.toml";
    // Written before the links, because the chain puts one of them inside the dotfiles folder.
    write_file(target, "language = \"en\"\n");
    for (const auto& [name, text] : c.links(dir.path())) stdfs::create_symlink(text, dir / name);
    const auto links_before = listing(dir.path());

    const LoadedSettings loaded = read_settings_file(dir / "config.toml");
    EXPECT_EQ(loaded.settings.language, Language::en);
    // kept is set only when the file could not be read; a link that leads to a readable file is no
    // such case.
    EXPECT_FALSE(loaded.kept);

    Settings changed = loaded.settings;
    changed.font_size = 30.0f;
    ASSERT_TRUE(save_settings(changed, dir / "config.toml"));
    EXPECT_EQ(read_file(target), *settings_to_toml(changed));
    auto links_after = listing(dir.path());
    // The target's inode must differ, which shows that the save put a new file in its place.
    EXPECT_NE(links_after["dotfiles/quill.toml"], links_before.at("dotfiles/quill.toml")) << "written in place";
    // With the target taken out of both listings, the rest must match exactly: each link still has
    // its inode and text, and no temporary file is left behind.
    links_after.erase("dotfiles/quill.toml");
    auto expected = links_before;
    expected.erase("dotfiles/quill.toml");
    EXPECT_EQ(links_after, expected);
    EXPECT_EQ(load_settings(dir / "config.toml"), changed);
  }
}

// Something at the settings file's name that cannot be read, itself or at the end of its
// links, is kept as it is: the run uses the defaults, the refusal is logged once with its
// reason, and no save replaces anything.
TEST(SettingsFile, WhatCannotBeReadIsKeptAsItIs) {
  struct Case {
    const char* name;
    std::function<void(const stdfs::path& dir)> make;
    const char* unreadable;  // made unreadable, relative to the folder; null for none
    std::string_view reason;
  };
  const auto file = [](const stdfs::path& at) { write_file(at, "language = \"en\"\n"); };
  // An ASSERT inside a lambda ends only the lambda, not the test around it.
  const auto fifo = [](const stdfs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
  const Case cases[] = {
      {"unreadable file", [&](const stdfs::path& dir) { file(dir / "config.toml"); }, "config.toml",
       "Permission denied"},
      {"folder", [](const stdfs::path& dir) { stdfs::create_directory(dir / "config.toml"); }, nullptr,
       "not a regular file"},
      {"FIFO", [&](const stdfs::path& dir) { fifo(dir / "config.toml"); }, nullptr, "not a regular file"},
      {"link to nothing", [](const stdfs::path& dir) { stdfs::create_symlink("gone.toml", dir / "config.toml"); },
       nullptr, "No such file or directory"},
      {"link to a folder",
       [](const stdfs::path& dir) {
         stdfs::create_directory(dir / "dotfiles");
         stdfs::create_directory_symlink("dotfiles", dir / "config.toml");
       },
       nullptr, "not a regular file"},
      {"link to a FIFO",
       [&](const stdfs::path& dir) {
         fifo(dir / "pipe");
         stdfs::create_symlink("pipe", dir / "config.toml");
       },
       nullptr, "not a regular file"},
      {"link to an unreadable file",
       [&](const stdfs::path& dir) {
         file(dir / "quill.toml");
         stdfs::create_symlink("quill.toml", dir / "config.toml");
       },
       "quill.toml", "Permission denied"},
  };
  // One capture serves all the cases and its lines add up, so each round counts from the number
  // logged before it.
  testing::LogCapture captured(log::target::config);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir.path());
    // Declared after dir, so it is destroyed before the folder is removed at the end of each
    // round.
    std::optional<testing::Unreadable> unreadable;
    if (c.unreadable) unreadable.emplace(dir / c.unreadable);
    testing::ReadingByModes as_a_user;
    // Taken after the case is fully set up, so any difference later comes from the load or the
    // save.
    const auto before = listing(dir.path());
    const auto logged_before = captured.lines().size();

    const LoadedSettings loaded = read_settings_file(dir / "config.toml");
    EXPECT_EQ(loaded.settings, Settings{});
    // Must be an ASSERT: the lines below dereference kept.
    ASSERT_TRUE(loaded.kept);
    EXPECT_TRUE(loaded.kept->to_string().starts_with((dir / "config.toml").string() + " could not be read at start"))
        << loaded.kept->to_string();
    EXPECT_TRUE(loaded.kept->to_string().ends_with(c.reason)) << loaded.kept->to_string();
    const auto logged = captured.lines();
    // Exactly one new line: the refusal must be neither silent nor repeated.
    ASSERT_EQ(logged.size(), logged_before + 1);
    EXPECT_NE(logged.back().find(loaded.kept->to_string()), std::string::npos) << logged.back();

    Settings changed;
    changed.language = Language::en;
    // The save must fail for the same reason as the load. Otherwise a run that started on defaults
    // would overwrite settings it never saw.
    const auto saved = save_settings(changed, dir / "config.toml");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().to_string().ends_with(c.reason)) << saved.error().to_string();
    // Equal inodes show that the entry was not replaced by an identical one.
    EXPECT_EQ(listing(dir.path()), before);
  }
}

}  // namespace
}  // namespace qmrx::config

namespace qmrx::config {
namespace {

TEST(SettingsLoad, ErrorsNameTheRecordAndTheAllowedWords) {
  // Each text needs to appear only somewhere in the message. A value of the wrong type names the
  // record that holds its key, an unknown word lists the allowed ones with the key, and broken
  // syntax gives its position.
  const std::pair<const char*, const char*> cases[] = {
      {"[sync]\nauto_sync = \"on\"\n", "struct SyncSettings"},
      {"[google]\nscope = 1\n", "struct GoogleSettings"},
      {"word_wrap = 1\n", "struct Settings"},
      {"language = \"EN\"\n", "unknown variant `EN` for key `language`, expected `zh` or `en`"},
      {"theme = 1\n", "wanted string or table"},
      {"language = \n", "TOML parse error at line 1"},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = settings_from_toml(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_NE(parsed.error().to_string().find(expected), std::string::npos) << parsed.error().to_string();
  }
}

}  // namespace
}  // namespace qmrx::config

namespace qmrx::config {
namespace {

TEST(SearchHistory, PushMovesToTheFrontWithoutRepeatsAndKeepsThirty) {
  Settings s;
  // Starts with a repeated "a" and with "B" beside "b", to show what a push cleans up and that
  // case matters.
  s.search_history = {"a", "B", "b", "a"};
  s.push_search_history("");
  // An empty text is ignored altogether, so even the repeated "a" stays.
  EXPECT_EQ(s.search_history, (std::vector<std::string>{"a", "B", "b", "a"}));
  s.push_search_history("b");
  // Only the pushed text loses its older copies: "b" moves to the front, while "B" and both "a"
  // entries remain.
  EXPECT_EQ(s.search_history, (std::vector<std::string>{"b", "a", "B", "a"}));
  s.push_search_history("a");
  // Pushing "a" removes both older copies, not just the first one found.
  EXPECT_EQ(s.search_history, (std::vector<std::string>{"a", "b", "B"}));
  // Pushes 0 to 39, each to the front, so the list ends as 39 down to 10 and the older entries
  // fall off the back.
  for (int i = 0; i < 40; ++i) s.push_search_history(std::to_string(i));
  ASSERT_EQ(s.search_history.size(), 30u);
  EXPECT_EQ(s.search_history.front(), "39");
}

}  // namespace
}  // namespace qmrx::config
