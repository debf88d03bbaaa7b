/*
 * Runs legacy imports end to end on real folders and checks both the report and what is left on
 * disk. Most tests write an old tree and a notes tree, scan them into a plan, change the disk
 * between scan and run, then compare the whole notes tree with the expected one, so an extra or
 * lost file fails as well. That gap matters because the plan is only a snapshot, and the run must
 * cope with names and contents that changed since. The settings tests need no folders: they apply
 * a parsed config to fresh settings.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "legacy/import_plan.h"
#include "legacy/import_run.h"
#include "legacy/import_settings.h"
#include "legacy_tree.h"
#include "support/flush_calls.h"
#include "support/temp_dir.h"

namespace qmrx::legacy {
namespace {

using S = LegacyItemStatus;

// The two paths are built from temp, so temp must stay declared before them: members are
// initialised in declaration order.
struct RunFixture {
  testing::TempDir temp;
  std::filesystem::path old_dir = temp / "old";
  std::filesystem::path notes = temp / "notes";

  // Writes both trees before scanning, because the scan reads the disk. A failed scan is recorded
  // with EXPECT, since ASSERT cannot be used in a function that returns a value; the caller then
  // gets an empty plan, which the size checks in some tests stop on.
  LegacyImportPlan plan(const Tree& old_files, const Tree& notes_files) {
    make_tree(old_dir, old_files);
    make_tree(notes, notes_files);
    auto plan = plan_legacy_import(old_dir, notes);
    EXPECT_TRUE(plan) << plan.error().to_string();
    return plan ? std::move(*plan) : LegacyImportPlan{};
  }
};

TEST(LegacyImportRun, NamesTakenAfterTheScanAreNeverOverwritten) {
  RunFixture f;
  // The notes already hold an a.txt with other content, so the scan itself gives the old one the
  // name "a (legacy 2).txt", while new.txt is still free at this point.
  const auto plan = f.plan({{"Notepad/new.txt", "old new"}, {"Notepad/a.txt", "old a"}}, {{"a.txt", "mine"}});
  ASSERT_EQ(plan.items.size(), 2u);
  EXPECT_EQ(plan.items[0].target, "a (legacy 2).txt");
  EXPECT_EQ(plan.items[1].target, "new.txt");
  // Both targets are taken (one in another letter case) before the run.
  testing::write_file(f.notes / "A (LEGACY 2).txt", "someone");
  testing::write_file(f.notes / "new.txt", "someone");
  // With the first fallback name taken too, the run has to count on to "new (3).txt".
  testing::write_file(f.notes / "new (2).txt", "someone");

  const LegacyImportReport report = run_legacy_import(plan, f.notes);
  EXPECT_TRUE(report.errors.empty());
  // Both items end up under a name other than the planned one, yet one counts as created and one
  // as renamed: a clash met during the run does not turn a created item into a renamed one.
  EXPECT_EQ(report.created, 1u);
  EXPECT_EQ(report.renamed, 1u);
  EXPECT_EQ(read_tree(f.notes), (Tree{{"a.txt", "mine"},
                                      {"A (LEGACY 2).txt", "someone"},
                                      {"a (legacy 2) (2).txt", "old a"},
                                      {"new.txt", "someone"},
                                      {"new (2).txt", "someone"},
                                      {"new (3).txt", "old new"}}));
}

TEST(LegacyImportRun, TheTodoNoteReplacesOnlyAPlaceholderThatIsStillUntouched) {
  for (const bool touched : {false, true}) {
    SCOPED_TRACE(touched);
    RunFixture f;
    // The blanks and the line break around the placeholder text do not make it count as edited, so
    // the scan still plans to take over start.txt itself.
    const auto plan = f.plan({{"start.txt", "old todo"}}, {{"start.txt", " Welcome! \r\n"}});
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].target, "start.txt");
    EXPECT_EQ(plan.items[0].status, S::New);
    // The edit comes after the scan, so the run must look at the content again instead of relying
    // on the planned status. The old note then goes to "start (2).txt" and still counts as
    // created.
    if (touched) testing::write_file(f.notes / "start.txt", "Welcome!\n- buy milk");

    const LegacyImportReport report = run_legacy_import(plan, f.notes);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(report.created, 1u);
    const Tree expected = touched ? Tree{{"start.txt", "Welcome!\n- buy milk"}, {"start (2).txt", "old todo"}}
                                  : Tree{{"start.txt", "old todo"}};
    EXPECT_EQ(read_tree(f.notes), expected);
  }
}

TEST(LegacyImportRun, AFailedReadIsOneLineAndTheOthersAreImported) {
  RunFixture f;
  const auto plan = f.plan({{"Notepad/gone.txt", "g"}, {"Notepad/ok.txt", "ok"}, {"Notepad/same.txt", "s"}},
                           {{"same.txt", "s"}});
  // The plan already lists this file, so the failure happens when the run reads it.
  std::filesystem::remove(f.old_dir / "Notepad/gone.txt");
  const LegacyImportReport report = run_legacy_import(plan, f.notes);
  EXPECT_EQ(report.errors,
            std::vector<std::string>{(f.old_dir / "Notepad/gone.txt").string() + ": No such file or directory"});
  // The failed item is in none of the three counts: of three items, one is created, one skipped
  // and one appears only in the errors.
  EXPECT_EQ(report.created, 1u);
  EXPECT_EQ(report.skipped, 1u);
  EXPECT_EQ(report.renamed, 0u);
  EXPECT_EQ(read_tree(f.notes), (Tree{{"ok.txt", "ok"}, {"same.txt", "s"}}));
}

TEST(LegacyImportRun, AFailedWriteNamesTheFileBeingCreated) {
  RunFixture f;
  // A plan whose folder cannot be made, because a file stands where it should be.
  LegacyImportPlan plan;
  plan.old_dir = f.old_dir;
  testing::write_file(f.old_dir / "Notepad/x.txt", "x");
  // The folder and the item both need Sub to be a folder. Each gets its own error line, which
  // shows that a folder that cannot be made does not end the run before the items are tried.
  plan.folders = {"Sub/Deep"};
  plan.items = {{f.old_dir / "Notepad/x.txt", "Sub/x.txt", S::New}};
  testing::write_file(f.notes / "Sub", "file");
  const LegacyImportReport report = run_legacy_import(plan, f.notes);
  const std::string not_a_folder = (f.notes / "Sub").string() + " is not a folder";
  EXPECT_EQ(report.errors, (std::vector<std::string>{"Sub/Deep: " + not_a_folder, "Sub/x.txt: " + not_a_folder}));
  EXPECT_EQ(report.created, 0u);
}

// A note the disk cannot take never gets its name (nor leaves its written copy behind), is
// named with the reason, and the notes flushed beside it are imported.
TEST(LegacyImportRun, ANoteWhoseFlushFailsIsNamedAndNeverPutInPlace) {
  RunFixture f;
  Tree old{{"Notepad/doomed.txt", "doomed"}};
  Tree expected{{"mine.txt", "mine"}};
  for (int i = 0; i < 20; ++i) {
    old[fmt::format("Notepad/note {}.txt", i)] = fmt::format("old {}", i);
    expected[fmt::format("note {}.txt", i)] = fmt::format("old {}", i);
  }
  const auto plan = f.plan(old, {{"mine.txt", "mine"}});
  testing::FlushCalls calls;
  // The file is picked by its content, so the failure hits the doomed note whatever name it is
  // written under. The object is created after the plan, and so covers the run alone.
  calls.fail_files_holding("doomed", EIO);
  const LegacyImportReport report = run_legacy_import(plan, f.notes);
  EXPECT_EQ(report.errors, std::vector<std::string>{"doomed.txt: Input/output error"});
  EXPECT_EQ(report.created, 20u);
  EXPECT_EQ(read_tree(f.notes), expected);
}

TEST(LegacyImportRun, APlanOfIdenticalItemsWritesNothing) {
  RunFixture f;
  const Tree same{{"a.txt", "a"}, {"b.txt", "b"}};
  const auto plan = f.plan({{"Notepad/a.txt", "a"}, {"Notepad/b.txt", "b"}}, same);
  // The old files may vanish: identical items are not read again.
  std::filesystem::remove_all(f.old_dir);
  const LegacyImportReport report = run_legacy_import(plan, f.notes);
  EXPECT_TRUE(report.errors.empty());
  EXPECT_EQ(report.skipped, 2u);
  EXPECT_EQ(report.created + report.renamed, 0u);
  EXPECT_EQ(read_tree(f.notes), same);
}

TEST(LegacyImportSettings, TakesOverTheThreeValues) {
  // The config initialisers below give history, font size and language in that order; an empty one
  // means the old file had no such value, and the default of 18 or zh stays.
  struct Case {
    const char* name;
    LegacyConfig config;
    float font_size;
    config::Language language;
    std::vector<std::string> history;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"nothing", {}, 18.0f, config::Language::zh, {"c", "d"}},
      {"too small", {{}, 6.0f, {}}, 8.0f, config::Language::zh, {"c", "d"}},
      {"too large", {{}, 100.0f, {}}, 72.0f, config::Language::zh, {"c", "d"}},
      {"infinite", {{}, inf, {}}, 72.0f, config::Language::zh, {"c", "d"}},
      {"fraction", {{}, 12.5f, {}}, 12.5f, config::Language::zh, {"c", "d"}},
      {"English", {{}, {}, config::Language::en}, 18.0f, config::Language::en, {"c", "d"}},
      {"history in front", {{"a", "b", "c"}, {}, {}}, 18.0f, config::Language::zh, {"a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Settings settings;
    // Existing entries follow the old ones, and a repeat is kept once at its earlier place: "a",
    // "b", "c" put before "c", "d" gives "a", "b", "c", "d".
    settings.search_history = {"c", "d"};
    apply_legacy_config(settings, c.config);
    EXPECT_EQ(settings.font_size, c.font_size);
    EXPECT_EQ(settings.language, c.language);
    EXPECT_EQ(settings.search_history, c.history);
  }
  // The history stays within its 30 entries.
  config::Settings settings;
  LegacyConfig many;
  for (int i = 0; i < 40; ++i) many.search_history.push_back(std::to_string(i));
  apply_legacy_config(settings, many);
  // The surplus is cut from the end: of entries 0 to 39 the first 30 stay, so "0" is still in
  // front.
  ASSERT_EQ(settings.search_history.size(), 30u);
  EXPECT_EQ(settings.search_history.front(), "0");
}

}  // namespace
}  // namespace qmrx::legacy
