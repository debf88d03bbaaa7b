/*
 * Checks how the import of an old data folder is planned and then carried out, on real files in a
 * temporary folder. A test fills an old folder and a notes folder, asks plan_legacy_import for a
 * plan, and compares its items, folders and refusals with literal lists, so their order counts
 * too. Where the outcome on disk matters, the same plan goes on to run_legacy_import, and the
 * report and the resulting trees are compared next. The plan is a snapshot, so one test changes
 * the notes folder between the two calls. Tests share no state: every Folders object holds its own
 * temporary folder.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <set>

#include "legacy/import_plan.h"
#include "legacy/import_run.h"
#include "legacy_tree.h"
#include "notes/paths.h"
#include "support/deep_chain.h"
#include "support/flush_calls.h"
#include "support/temp_dir.h"
#include "support/unreadable.h"
#include "ui/legacy_refusal_text.h"

namespace qmrx::legacy {
namespace {

using S = LegacyItemStatus;

// One plan row with its source relative to the old data folder.
struct Row {
  std::string source;
  std::string target;
  S status;
  // Lets whole vectors of rows be compared in one EXPECT_EQ, which also pins their order and
  // number.
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this operator by the type's namespace and uses it when a comparison fails;
// without it a row would be dumped as raw bytes. The status is a scoped enum with no implicit
// conversion, so its number is printed.
std::ostream& operator<<(std::ostream& os, const Row& row) {
  return os << "{" << row.source << " -> " << row.target << " " << static_cast<int>(row.status) << "}";
}

// An old data folder "old" and a notes folder "notes" side by side in a temporary folder.
struct Folders {
  // Must stay the first member: the initialisers of old_dir and notes below read it, and members
  // are initialised in the order they are declared.
  testing::TempDir temp;
  std::filesystem::path old_dir = temp / "old";
  std::filesystem::path notes = temp / "notes";

  // An empty tree still has to leave its folder in place, since some tests start with {} and then
  // create links straight inside old_dir or notes.
  Folders(const Tree& old_files, const Tree& notes_files) {
    make_tree(old_dir, old_files);
    make_tree(notes, notes_files);
  }

  // Keeps the order of the plan, so a test that compares the result also checks how the items are
  // sorted.
  std::vector<Row> rows(const LegacyImportPlan& plan) const {
    std::vector<Row> rows;
    for (const auto& item : plan.items) {
      // lexically_relative works on the text of the two paths and never asks the file system, so
      // links are not resolved here. It gives a clean "Notepad/a.txt" only while the source begins
      // with old_dir as the test spells it.
      rows.push_back({item.source.lexically_relative(old_dir).string(), item.target, item.status});
    }
    return rows;
  }
};

// A refused old item: its relative path and reason.
using Refused = std::pair<std::string, LegacyRefusalReason>;

// Drops the source path and the detail text of a refusal. Tests that care about those compare
// plan->refused itself.
std::vector<Refused> refused_of(const LegacyImportPlan& plan) {
  std::vector<Refused> refused;
  for (const auto& refusal : plan.refused) refused.emplace_back(refusal.relative, refusal.reason);
  return refused;
}

// One row of the big table below: both folders before, the expected plan, and the notes folder
// after the run. The trees name a folder with a trailing slash and an empty text.
struct Case {
  const char* name;
  Tree old_files;
  Tree notes_before;
  std::vector<Row> plan;
  std::vector<std::string> folders;
  Tree notes_after;
  // The two last members default to empty so that cases without refusals can stop early. The
  // initialisers go by position, so a case with refusals must still write {} for the errors before
  // them.
  std::vector<std::string> errors = {};
  std::vector<Refused> refused = {};
};

// Takes every case through scan and run. Rows come in byte order of the old path, which puts
// "Notepad/Sub/b.txt" before "Notepad/a.txt" because capitals sort before small letters, and the
// start.txt beside "Notepad" comes last.
TEST(LegacyImport, PlansAndCopiesEachKindOfOldFolder) {
  // A taken name with other content gets the first free number: b.txt meets "b.txt" and "b (legacy
  // 2).txt", both different, and becomes "b (legacy 3).txt". If a numbered note already holds the
  // same content, as for c.txt, the item is Identical and nothing is written. The number goes
  // before the last extension, hence "x.tar (legacy 2).gz". For start.txt, "Welcome!" with or
  // without a line end counts as the untouched placeholder and is replaced, while "welcome!" is
  // kept as the user's own.
  const Case cases[] = {
      {"nested notes",
       {{"Notepad/a.txt", "A"}, {"Notepad/Sub/b.txt", "B"}, {"Notepad/Sub/Deep/c.txt", "C"}, {"Notepad/Empty/", ""}},
       {},
       {{"Notepad/Sub/Deep/c.txt", "Sub/Deep/c.txt", S::New},
        {"Notepad/Sub/b.txt", "Sub/b.txt", S::New},
        {"Notepad/a.txt", "a.txt", S::New}},
       {"Empty", "Sub", "Sub/Deep"},
       {{"Empty/", ""}, {"Sub/", ""}, {"Sub/Deep/", ""}, {"Sub/Deep/c.txt", "C"}, {"Sub/b.txt", "B"}, {"a.txt", "A"}}},
      {"CJK and emoji names",
       {{"Notepad/筆記.txt", "中文"}, {"Notepad/旅行 ✈️/計畫🎉.txt", "🎉"}},
       {},
       {{"Notepad/旅行 ✈️/計畫🎉.txt", "旅行 ✈️/計畫🎉.txt", S::New}, {"Notepad/筆記.txt", "筆記.txt", S::New}},
       {"旅行 ✈️"},
       {{"旅行 ✈️/", ""}, {"旅行 ✈️/計畫🎉.txt", "🎉"}, {"筆記.txt", "中文"}}},
      {"a name that exists in another letter case",
       {{"Notepad/todo.txt", "old"}, {"Notepad/same.txt", "same"}, {"Notepad/Work/y.txt", "Y"}},
       {{"Todo.TXT", "new"}, {"SAME.txt", "same"}, {"work/x.txt", "X"}},
       {{"Notepad/Work/y.txt", "work/y.txt", S::New},
        {"Notepad/same.txt", "SAME.txt", S::Identical},
        {"Notepad/todo.txt", "todo (legacy 2).txt", S::Renamed}},
       {"Work"},
       {{"SAME.txt", "same"}, {"Todo.TXT", "new"}, {"todo (legacy 2).txt", "old"}, {"work/", ""}, {"work/x.txt", "X"},
        {"work/y.txt", "Y"}}},
      {"two old names that differ only in letter case",
       {{"Notepad/A.txt", "upper"}, {"Notepad/a.txt", "lower"}},
       {},
       {{"Notepad/A.txt", "A.txt", S::New}, {"Notepad/a.txt", "a (legacy 2).txt", S::Renamed}},
       {},
       {{"A.txt", "upper"}, {"a (legacy 2).txt", "lower"}}},
      {"identical content is skipped",
       {{"Notepad/a.txt", "same"}, {"Notepad/Sub/b.txt", "same too"}},
       {{"a.txt", "same"}, {"Sub/b.txt", "same too"}},
       {{"Notepad/Sub/b.txt", "Sub/b.txt", S::Identical}, {"Notepad/a.txt", "a.txt", S::Identical}},
       {"Sub"},
       {{"Sub/", ""}, {"Sub/b.txt", "same too"}, {"a.txt", "same"}}},
      {"different content takes the (legacy N) numbering",
       {{"Notepad/a.txt", "old a"},
        {"Notepad/b.txt", "old b"},
        {"Notepad/c.txt", "old c"},
        {"Notepad/README", "old readme"},
        {"Notepad/x.tar.gz", "old x"},
        {"Notepad/.hidden", "old dot"},
        {"Notepad/Sub/", ""}},
       {{"a.txt", "mine"},
        {"b.txt", "mine"},
        {"b (legacy 2).txt", "other"},
        {"c.txt", "mine"},
        {"c (legacy 2).txt", "old c"},
        {"README", "mine"},
        {"x.tar.gz", "mine"},
        {"Sub", "a file where the old folder was"}},
       {{"Notepad/README", "README (legacy 2)", S::Renamed},
        {"Notepad/a.txt", "a (legacy 2).txt", S::Renamed},
        {"Notepad/b.txt", "b (legacy 3).txt", S::Renamed},
        {"Notepad/c.txt", "c (legacy 2).txt", S::Identical},
        {"Notepad/x.tar.gz", "x.tar (legacy 2).gz", S::Renamed}},
       {},
       {{"README", "mine"},
        {"README (legacy 2)", "old readme"},
        {"Sub", "a file where the old folder was"},
        {"a.txt", "mine"},
        {"a (legacy 2).txt", "old a"},
        {"b.txt", "mine"},
        {"b (legacy 2).txt", "other"},
        {"b (legacy 3).txt", "old b"},
        {"c.txt", "mine"},
        {"c (legacy 2).txt", "old c"},
        {"x.tar.gz", "mine"},
        {"x.tar (legacy 2).gz", "old x"}},
       {},
       {{".hidden", LegacyRefusalReason::IgnoredName}, {"Sub/", LegacyRefusalReason::FileOnTheWay}}},
      {"a file in the notes folder where an old folder goes",
       {{"Notepad/dir/x.txt", "X"}, {"Notepad/a/b/c/y.txt", "Y"}, {"Notepad/ok.txt", "ok"}},
       {{"dir", "a file"}, {"A/B", "a file"}},
       {{"Notepad/ok.txt", "ok.txt", S::New}},
       {},
       {{"dir", "a file"}, {"A/", ""}, {"A/B", "a file"}, {"ok.txt", "ok"}},
       {},
       {{"a/b/", LegacyRefusalReason::FileOnTheWay},
        {"a/b/c/", LegacyRefusalReason::FileOnTheWay},
        {"a/b/c/y.txt", LegacyRefusalReason::FileOnTheWay},
        {"dir/", LegacyRefusalReason::FileOnTheWay},
        {"dir/x.txt", LegacyRefusalReason::FileOnTheWay}}},
      {"old Todo note replaces the untouched placeholder",
       {{"start.txt", "old todo"}},
       {{"start.txt", "Welcome!\n"}},
       {{"start.txt", "start.txt", S::New}},
       {},
       {{"start.txt", "old todo"}}},
      {"old Todo note beside a Todo note the user wrote",
       {{"start.txt", "old todo"}},
       {{"start.txt", "welcome!"}},
       {{"start.txt", "start (legacy 2).txt", S::Renamed}},
       {},
       {{"start.txt", "welcome!"}, {"start (legacy 2).txt", "old todo"}}},
      {"walked start.txt and old Todo note over the placeholder",
       {{"Notepad/start.txt", "walked"}, {"start.txt", "old todo"}},
       {{"start.txt", "Welcome!"}},
       {{"Notepad/start.txt", "start (legacy 2).txt", S::Renamed}, {"start.txt", "start.txt", S::New}},
       {},
       {{"start.txt", "old todo"}, {"start (legacy 2).txt", "walked"}}},
      {"walked start.txt and old Todo note without a notes Todo note",
       {{"Notepad/start.txt", "walked"}, {"start.txt", "old todo"}},
       {},
       {{"Notepad/start.txt", "start.txt", S::New}, {"start.txt", "start (legacy 2).txt", S::Renamed}},
       {},
       {{"start.txt", "walked"}, {"start (legacy 2).txt", "old todo"}}},
      {"ignored names and everything inside an ignored folder",
       {{"Notepad/.git/config", "x"}, {"Notepad/a.txt~", "x"}, {"Notepad/Thumbs.db", "x"}, {"Notepad/n.swp", "x"},
        {"Notepad/ok.txt", "ok"}},
       {},
       {{"Notepad/ok.txt", "ok.txt", S::New}},
       {},
       {{"ok.txt", "ok"}},
       {},
       {{".git/", LegacyRefusalReason::IgnoredName},
        {"Thumbs.db", LegacyRefusalReason::IgnoredName},
        {"a.txt~", LegacyRefusalReason::IgnoredName},
        {"n.swp", LegacyRefusalReason::IgnoredName}}},
      {"names the notes folder cannot hold are left out",
       {{"Notepad/a:b.txt", "x"}, {"Notepad/CON.txt", "x"}, {"Notepad/trail.", "x"}, {"Notepad/Bad|Dir/in.txt", "x"},
        {"Notepad/ok.txt", "ok"}},
       {},
       {{"Notepad/ok.txt", "ok.txt", S::New}},
       {},
       {{"ok.txt", "ok"}},
       {},
       {{"Bad|Dir/in.txt", LegacyRefusalReason::NameNotAllowed},
        {"CON.txt", LegacyRefusalReason::NameNotAllowed},
        {"a:b.txt", LegacyRefusalReason::NameNotAllowed},
        {"trail.", LegacyRefusalReason::NameNotAllowed}}},
      {"a missing Notepad folder with a Todo note",
       {{"start.txt", "todo"}, {"other/x.txt", "x"}},
       {},
       {{"start.txt", "start.txt", S::New}},
       {},
       {{"start.txt", "todo"}}},
      {"an empty Notepad folder",
       {{"Notepad/", ""}},
       {{"keep.txt", "k"}},
       {},
       {},
       {{"keep.txt", "k"}}},
  };
  // Each case gets fresh folders, so nothing written by one can be found by the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f(c.old_files, c.notes_before);
    const auto plan = plan_legacy_import(f.old_dir, f.notes);
    // A failed ASSERT leaves the whole test function, so later cases do not run. It has to come
    // first, because the lines below dereference the plan.
    ASSERT_TRUE(plan) << plan.error().to_string();
    EXPECT_EQ(plan->old_dir, f.old_dir);
    EXPECT_EQ(f.rows(*plan), c.plan);
    // The list can name a folder that is already there: the "identical content" case expects
    // "Sub", and the letter case one expects "Work" although the notes land in the existing
    // "work".
    EXPECT_EQ(plan->folders, c.folders);
    EXPECT_EQ(refused_of(*plan), c.refused);
    // No case in this table has a configuration file, so the optional must stay empty rather than
    // hold default settings.
    EXPECT_FALSE(plan->config);
    // The scan writes nothing.
    EXPECT_EQ(read_tree(f.notes), with_parents(c.notes_before));

    // Runs on the plan just checked, with no new scan in between, so a difference from here on
    // comes from the run.
    const LegacyImportReport report = run_legacy_import(*plan, f.notes);
    EXPECT_EQ(report.errors, c.errors);
    // The refusals have to pass from the plan to the report unchanged, in the same order and with
    // their details.
    EXPECT_EQ(report.not_imported, plan->refused);
    // The trees in the table may leave out parent folders that read_tree reports, such as "work/"
    // for "work/x.txt"; with_parents adds them so that both sides can be compared.
    EXPECT_EQ(read_tree(f.notes), with_parents(c.notes_after));
    // The old folder is only read.
    EXPECT_EQ(read_tree(f.old_dir), with_parents(c.old_files));
  }
}

// The user may pick the data folder or the "Notepad" inside it. Both must lead to the same
// old_dir, but with a nested "Notepad" they walk different folders.
TEST(LegacyImport, TheFolderRuleFindsTheDataFolderFromEitherLevel) {
  Folders f({{"Notepad/a.txt", "A"}, {"Notepad/Notepad/inner.txt", "I"}, {"start.txt", "T"}}, {});
  const auto from_data = plan_legacy_import(f.old_dir, f.notes);
  ASSERT_TRUE(from_data);
  // Three spellings of one folder. The trailing slash leaves an empty last path element and the
  // "." adds one in the middle, so a rule that looks at the last name or the parent must cope with
  // both.
  for (const auto& pick : {f.old_dir / "Notepad", f.old_dir / "Notepad/", f.old_dir / "." / "Notepad"}) {
    SCOPED_TRACE(pick.string());
    // A picked "Notepad" holding another "Notepad" walks the inner one.
    const auto plan = plan_legacy_import(pick, f.notes);
    ASSERT_TRUE(plan) << plan.error().to_string();
    EXPECT_EQ(plan->old_dir, f.old_dir);
    // The outer a.txt is missing because the walk starts one level further in. The start.txt is
    // still found, as it is looked up in old_dir and not in the folder that is walked.
    EXPECT_EQ(f.rows(*plan), (std::vector<Row>{{"Notepad/Notepad/inner.txt", "inner.txt", S::New},
                                               {"start.txt", "start.txt", S::New}}));
  }
  // From the data folder the inner "Notepad" is an ordinary subfolder: just the first "Notepad" is
  // taken off the target, which leaves "Notepad/inner.txt".
  EXPECT_EQ(f.rows(*from_data), (std::vector<Row>{{"Notepad/Notepad/inner.txt", "Notepad/inner.txt", S::New},
                                                  {"Notepad/a.txt", "a.txt", S::New},
                                                  {"start.txt", "start.txt", S::New}}));
}

// The folder name is matched without regard to letter case, yet the sources keep the spelling
// found on disk, since on a case-sensitive file system "Notepad/a.txt" would not open.
TEST(LegacyImport, NotepadSpelledInCapitalsGivesTheSamePlan) {
  Folders f({{"NOTEPAD/a.txt", "A"}, {"start.txt", "T"}}, {});
  const auto from_data = plan_legacy_import(f.old_dir, f.notes);
  const auto from_notepad = plan_legacy_import(f.old_dir / "NOTEPAD", f.notes);
  ASSERT_TRUE(from_data && from_notepad);
  const std::vector<Row> expected{{"NOTEPAD/a.txt", "a.txt", S::New}, {"start.txt", "start.txt", S::New}};
  EXPECT_EQ(f.rows(*from_data), expected);
  EXPECT_EQ(f.rows(*from_notepad), expected);
  EXPECT_EQ(from_notepad->old_dir, f.old_dir);
}

TEST(LegacyImport, APickWithoutOldDataIsAnError) {
  Folders f({{"Notepad/Sub/a.txt", "A"}, {"start.txt", "T"}}, {});
  testing::write_file(f.temp / "unrelated/x.txt", "x");
  // The three ways to miss: one level too high, where the data lies in "old"; one level too deep,
  // inside a subfolder of "Notepad"; and a folder that has nothing to do with it.
  for (const auto& pick : {f.temp.path(), f.old_dir / "Notepad" / "Sub", f.temp / "unrelated"}) {
    SCOPED_TRACE(pick.string());
    const auto plan = plan_legacy_import(pick, f.notes);
    ASSERT_FALSE(plan);
    // The message repeats the path as it was picked, not a parent that was tried.
    EXPECT_EQ(plan.error().to_string(),
              "no Larkspurdle data found in " + pick.string() + " (expected a \"Notepad\" folder or start.txt)");
  }
}

TEST(LegacyImport, ConfigurationPresentAbsentOrUnreadable) {
  // Hides the outer Case inside this test, so the two tables do not clash.
  struct Case {
    const char* name;
    // No value means that no file is written at all, which differs from an empty file.
    std::optional<std::string> bytes;
    // An empty optional means there is no usable configuration. A LegacyConfig with nothing set
    // means that the file was read but gave no valid value.
    std::optional<LegacyConfig> config;
  };
  // "a|b" splits into two search terms at the bar. A bad value costs just that setting, but one
  // byte that is not UTF-8 discards the whole file, even with a valid LANGUAGE in front of it. In
  // the last case the padding alone is kMaxLegacyConfigBytes long, so with the element before it
  // the file is over the limit.
  const Case cases[] = {
      {"absent", std::nullopt, std::nullopt},
      {"all three", "<add key=\"SEARCH\" value=\"a|b\"/><add key=\"FONT_SIZE\" value=\"14\"/>"
                    "<add key=\"LANGUAGE\" value=\"EN\"/>",
       LegacyConfig{{"a", "b"}, 14.0f, config::Language::en}},
      {"malformed values", "<add key=\"FONT_SIZE\" value=\"big\"/><add key=\"SEARCH\"/>", LegacyConfig{}},
      {"not UTF-8", std::string("<add key=\"LANGUAGE\" value=\"EN\"/>\xff"), std::nullopt},
      {"larger than any configuration the three settings need",
       "<add key=\"LANGUAGE\" value=\"EN\"/>" + std::string(kMaxLegacyConfigBytes, ' '), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start.txt alone makes this an old data folder, so the scan succeeds and only the
    // configuration varies.
    Folders f({{"start.txt", "T"}}, {});
    if (c.bytes) testing::write_file(f.old_dir / "Larkspurdle.exe.config", *c.bytes);
    const auto plan = plan_legacy_import(f.old_dir, f.notes);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->config, c.config);
  }
}

TEST(LegacyImport, LinksAreNeverFollowedOutOfTheOldFolder) {
  Folders f({{"Notepad/real.txt", "R"}}, {});
  make_tree(f.temp / "outside", {{"secret.txt", "S"}, {"start.txt", "S"}, {"Notepad/n.txt", "S"},
                                 {"Larkspurdle.exe.config", "<add key=\"LANGUAGE\" value=\"EN\"/>"}});
  std::filesystem::create_symlink(f.temp / "outside/secret.txt", f.old_dir / "Notepad/link.txt");
  std::filesystem::create_directory_symlink(f.temp / "outside", f.old_dir / "Notepad/linked");
  std::filesystem::create_symlink(f.temp / "outside/start.txt", f.old_dir / "start.txt");
  std::filesystem::create_symlink(f.temp / "outside/Larkspurdle.exe.config", f.old_dir / "Larkspurdle.exe.config");
  const auto plan = plan_legacy_import(f.old_dir, f.notes);
  ASSERT_TRUE(plan);
  EXPECT_EQ(f.rows(*plan), (std::vector<Row>{{"Notepad/real.txt", "real.txt", S::New}}));
  // The linked folder must not appear here either, or the run would make an empty "linked" among
  // the notes.
  EXPECT_TRUE(plan->folders.empty());
  EXPECT_FALSE(plan->config);

  // A "Notepad" that is itself a link is not walked, nor is a link to a Todo note.
  Folders g({}, {});
  std::filesystem::create_directory_symlink(f.temp / "outside/Notepad", g.old_dir / "Notepad");
  std::filesystem::create_symlink(f.temp / "outside/start.txt", g.old_dir / "start.txt");
  // With both links ignored nothing counts as old data, so the scan fails instead of returning an
  // empty plan.
  EXPECT_FALSE(plan_legacy_import(g.old_dir, g.notes));
}

// Links are checked twice: by the scan, which refuses or renames, and by the run, for links that
// appear after the scan.
TEST(LegacyImport, TargetsNeverPassThroughALinkInTheNotesFolder) {
  Folders f({{"Notepad/Sub/a.txt", "A"}, {"Notepad/b.txt", "B"}}, {});
  make_tree(f.temp / "elsewhere", {{"keep.txt", "K"}});
  std::filesystem::create_directory_symlink(f.temp / "elsewhere", f.notes / "Sub");
  // Here the link is the last part of the target, not a folder on the way to it, which leads to a
  // new name instead of a refusal.
  std::filesystem::create_symlink(f.temp / "elsewhere/keep.txt", f.notes / "b.txt");
  // Only the note whose folder is a link is refused; the rest of the scan goes on.
  const auto plan = plan_legacy_import(f.old_dir, f.notes);
  ASSERT_TRUE(plan) << plan.error().to_string();
  EXPECT_EQ(f.rows(*plan), (std::vector<Row>{{"Notepad/b.txt", "b (legacy 2).txt", S::Renamed}}));
  // Both the folder and the note in it are listed, so the user sees every item that stays behind.
  // The whole refusal is compared here, including the absolute source path.
  EXPECT_EQ(plan->refused, (std::vector<LegacyRefusal>{
                               {f.old_dir / "Notepad/Sub", "Sub/", LegacyRefusalReason::LinkOnTheWay},
                               {f.old_dir / "Notepad/Sub/a.txt", "Sub/a.txt", LegacyRefusalReason::LinkOnTheWay}}));

  // A link at the target itself is something there: the note takes a new name.
  std::filesystem::remove(f.notes / "Sub");
  // Removing the link left its target alone, so this second scan finds no "Sub" at all and plans
  // the note as New. That plan is kept for the run below, when it no longer matches the disk.
  const auto renamed = plan_legacy_import(f.old_dir, f.notes);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(f.rows(*renamed),
            (std::vector<Row>{{"Notepad/Sub/a.txt", "Sub/a.txt", S::New}, {"Notepad/b.txt", "b (legacy 2).txt", S::Renamed}}));

  // A link made after the scan is refused by the run; nothing lands outside.
  std::filesystem::create_directory_symlink(f.temp / "elsewhere", f.notes / "Sub");
  const auto report = run_legacy_import(*renamed, f.notes);
  // Sub/a.txt is the one New item and its folder is now a link, so nothing is created; b.txt does
  // not depend on "Sub" and still goes through.
  EXPECT_EQ(report.created, 0u);
  EXPECT_EQ(report.renamed, 1u);
  const std::string link_error = (f.notes / "Sub").string() + " is a symbolic link";
  // Two errors for one link: the run first fails to make the folder "Sub", then fails on the note
  // inside it. Neither failure stops the run.
  EXPECT_EQ(report.errors, (std::vector<std::string>{"Sub: " + link_error, "Sub/a.txt: " + link_error}));
  EXPECT_EQ(read_tree(f.temp / "elsewhere"), (Tree{{"keep.txt", "K"}}));
}

// Old notes whose names the notes folder cannot take are listed with their reasons in the
// plan and the report, and everything else is imported.
TEST(LegacyImport, NotesThatCannotBeImportedAreListedWithTheirReasons) {
  // With ".txt" the name has 3 * 70 + 4 = 214 bytes. The limit counts bytes, not characters, and
  // 74 characters would fit.
  std::string chinese;  // 70 characters of three bytes: a legal name elsewhere, over the limit here
  for (int i = 0; i < 70; ++i) chinese += "\u7B46";
  Folders f({{"Notepad/" + chinese + ".txt", "long"},
             {"Notepad/ leading space.txt", "space"},
             {"Notepad/CON.txt", "reserved"},
             {"Notepad/Bad|Dir/in.txt", "inside"},
             {"Notepad/ok.txt", "ok"}},
            {});
  const auto plan = plan_legacy_import(f.old_dir, f.notes);
  ASSERT_TRUE(plan) << plan.error().to_string();
  EXPECT_EQ(f.rows(*plan), (std::vector<Row>{{"Notepad/ok.txt", "ok.txt", S::New}}));
  // "Bad|Dir" must not be made, since the one note in it is refused. The list below names that
  // note and not the folder, unlike an ignored folder, which is listed once for all it holds.
  EXPECT_TRUE(plan->folders.empty());
  // The order is that of the bytes: the space, then "B", then "C", and last the three-byte
  // letters, whose first byte is above any ASCII letter.
  const std::vector<LegacyRefusal> expected{
      {f.old_dir / "Notepad/ leading space.txt", " leading space.txt", LegacyRefusalReason::NameNotAllowed},
      {f.old_dir / "Notepad/Bad|Dir/in.txt", "Bad|Dir/in.txt", LegacyRefusalReason::NameNotAllowed},
      {f.old_dir / "Notepad/CON.txt", "CON.txt", LegacyRefusalReason::NameNotAllowed},
      {f.old_dir / ("Notepad/" + chinese + ".txt"), chinese + ".txt", LegacyRefusalReason::NameTooLong}};
  EXPECT_EQ(plan->refused, expected);

  const LegacyImportReport report = run_legacy_import(*plan, f.notes);
  EXPECT_TRUE(report.errors.empty());
  EXPECT_EQ(report.created, 1u);
  EXPECT_EQ(report.not_imported, expected);
  EXPECT_EQ(read_tree(f.notes), (Tree{{"ok.txt", "ok"}}));
}

// What the preview shows, what the list of what is not imported says (in both languages),
// and what the import does agree: each note the preview shows as new, renamed or already
// present is written or skipped there and counted so, each note left out is listed with its
// reason, and no folder is made that nothing lands in.
TEST(LegacyImport, ThePreviewTheListAndTheResultAgree) {
  // One expected line of the list in both languages. The test joins the parts as "shown (reason)",
  // the form refusal_line has to give.
  struct NotImported {
    std::string shown;
    std::string english;  // the reason, with the system's text where there is one
    std::string chinese;
  };
  struct Case {
    const char* name;
    Tree old_files;
    Tree notes_before;
    // Paths relative to the old data folder, so they begin with "Notepad/".
    std::vector<std::string> unreadable;  // old files that cannot be read
    std::vector<std::pair<std::string, S>> preview;
    std::vector<NotImported> not_imported;
    Tree notes_after;
  };
  const std::string hidden_en = "hidden, temporary or system name";
  const std::string hidden_zh = "隱藏、暫存或系統用的名稱";
  // When a folder and a note differ only in letter case, the folder keeps its name and the note is
  // numbered, whichever of them sorts first: "docs" and "Notes" both become "(legacy 2)". In the
  // last case "locked" is not made because none of its notes can be read, while "empty", which
  // held nothing to begin with, is.
  const Case cases[] = {
      {"new, renamed and already present",
       {{"Notepad/a.txt", "same"}, {"Notepad/b.txt", "old b"}, {"Notepad/c.txt", "c"}},
       {{"A.txt", "same"}, {"b.txt", "mine"}},
       {},
       {{"A.txt", S::Identical}, {"b (legacy 2).txt", S::Renamed}, {"c.txt", S::New}},
       {},
       {{"A.txt", "same"}, {"b.txt", "mine"}, {"b (legacy 2).txt", "old b"}, {"c.txt", "c"}}},
      {"notes and folders whose names differ only in letter case",
       {{"Notepad/Docs/a.txt", "A"}, {"Notepad/docs", "docs note"}, {"Notepad/Notes", "notes note"},
        {"Notepad/notes/b.txt", "B"}},
       {},
       {},
       {{"Docs/a.txt", S::New}, {"Notes (legacy 2)", S::Renamed}, {"docs (legacy 2)", S::Renamed},
        {"notes/b.txt", S::New}},
       {},
       {{"Docs/a.txt", "A"}, {"Notes (legacy 2)", "notes note"}, {"docs (legacy 2)", "docs note"},
        {"notes/b.txt", "B"}}},
      {"hidden, temporary and system names",
       {{"Notepad/.hidden.txt", "x"}, {"Notepad/x.tmp", "x"}, {"Notepad/~$lock.txt", "x"}, {"Notepad/desktop.ini", "x"},
        {"Notepad/name~", "x"}, {"Notepad/.obsidian/a.txt", "x"}, {"Notepad/sub/.hidden/b.txt", "x"},
        {"Notepad/ok.txt", "ok"}},
       {},
       {},
       {{"ok.txt", S::New}},
       {{".hidden.txt", hidden_en, hidden_zh},
        {".obsidian/", hidden_en, hidden_zh},
        {"desktop.ini", hidden_en, hidden_zh},
        {"name~", hidden_en, hidden_zh},
        {"sub/.hidden/", hidden_en, hidden_zh},
        {"x.tmp", hidden_en, hidden_zh},
        {"~$lock.txt", hidden_en, hidden_zh}},
       {{"ok.txt", "ok"}}},
      {"folders of notes that cannot be read",
       {{"Notepad/locked/a.txt", "A"}, {"Notepad/locked/deeper/b.txt", "B"}, {"Notepad/open/c.txt", "C"},
        {"Notepad/empty/", ""}},
       {},
       {"Notepad/locked/a.txt", "Notepad/locked/deeper/b.txt"},
       {{"open/c.txt", S::New}},
       {{"locked/a.txt", "cannot be read: Permission denied", "無法讀取: Permission denied"},
        {"locked/deeper/b.txt", "cannot be read: Permission denied", "無法讀取: Permission denied"}},
       {{"empty/", ""}, {"open/c.txt", "C"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f(c.old_files, c.notes_before);
    // A deque builds its elements in place and does not move them as it grows, so Unreadable needs
    // no move or copy; a vector would ask for one.
    std::deque<testing::Unreadable> unreadable;
    for (const std::string& file : c.unreadable) unreadable.emplace_back(f.old_dir / file);
    // Has to stay in scope over both the scan and the run. Being declared last, it is destroyed
    // before the Unreadable objects above.
    testing::ReadingByModes as_a_user;

    const auto plan = plan_legacy_import(f.old_dir, f.notes);
    ASSERT_TRUE(plan) << plan.error().to_string();
    std::vector<std::pair<std::string, S>> preview;
    for (const LegacyItem& item : plan->items) preview.emplace_back(item.target, item.status);
    EXPECT_EQ(preview, c.preview);
    std::vector<std::string> english, chinese, expected_english, expected_chinese;
    // The texts are made from the refusals of the real plan, so a wrong reason and a wrong wording
    // both show up here.
    for (const LegacyRefusal& refusal : plan->refused) {
      english.push_back(ui::refusal_line(refusal, config::Language::en));
      chinese.push_back(ui::refusal_line(refusal, config::Language::zh));
    }
    for (const NotImported& line : c.not_imported) {
      expected_english.push_back(line.shown + " (" + line.english + ")");
      expected_chinese.push_back(line.shown + " (" + line.chinese + ")");
    }
    EXPECT_EQ(english, expected_english);
    EXPECT_EQ(chinese, expected_chinese);

    const LegacyImportReport report = run_legacy_import(*plan, f.notes);
    // Counts in the expected preview, so the report is held to what the table says and not to what
    // the plan happened to contain. The projection picks the status out of each pair, and the cast
    // avoids comparing the signed result of count with an unsigned counter.
    const auto count = [&](S status) {
      return static_cast<std::uint64_t>(std::ranges::count(c.preview, status, &std::pair<std::string, S>::second));
    };
    EXPECT_EQ(report.created, count(S::New));
    EXPECT_EQ(report.renamed, count(S::Renamed));
    EXPECT_EQ(report.skipped, count(S::Identical));
    EXPECT_EQ(report.errors, std::vector<std::string>{});
    EXPECT_EQ(report.not_imported, plan->refused);
    EXPECT_EQ(read_tree(f.notes), with_parents(c.notes_after));
  }
}

// A long valid name that meets another note takes a numbered name shortened to fit, as a
// safe file name is; an extension too long to leave room for the number refuses only
// that note.
TEST(LegacyImport, NumberedNamesOfLongNamesAreShortenedToFit) {
  // With ".txt" this makes 199 bytes, just within the limit of 200, so the name is valid until a
  // number has to be added.
  const std::string stem(195, 'n');
  // The stem has 186 bytes and 185 fit beside the number and ".txt". Cutting at 185 would leave
  // half a letter and broken UTF-8, so the cut moves back to 184 and the result has 199 bytes.
  const std::string wide = std::string(184, 'w') + "\u00E9";  // the cut falls inside the two-byte letter
  // The number takes 11 bytes and the extension with its dot 191, together 202, so no stem is
  // short enough. The name itself has 192 bytes and is valid; it is the clash that gets it
  // refused.
  const std::string long_extension = "x." + std::string(190, 'e');
  Folders f({{"Notepad/" + stem + ".txt", "old"}, {"Notepad/" + wide + ".txt", "old"},
             {"Notepad/" + long_extension, "old"}, {"Notepad/ok.txt", "ok"}},
            {{stem + ".txt", "mine"}, {wide + ".txt", "mine"}, {long_extension, "mine"}});
  const auto plan = plan_legacy_import(f.old_dir, f.notes);
  ASSERT_TRUE(plan) << plan.error().to_string();
  // 15 is the length of " (legacy 2).txt", which leaves 185 of the 195 letters.
  const std::string numbered = std::string(200 - 15, 'n') + " (legacy 2).txt";
  ASSERT_EQ(numbered.size(), 200u);
  std::vector<Row> rows = f.rows(*plan);
  // Sorting by target keeps this check free of the order of the plan, which other tests cover.
  std::ranges::sort(rows, [](const Row& a, const Row& b) { return a.target < b.target; });
  EXPECT_EQ(rows, (std::vector<Row>{{"Notepad/" + stem + ".txt", numbered, S::Renamed},
                                    {"Notepad/ok.txt", "ok.txt", S::New},
                                    {"Notepad/" + wide + ".txt", std::string(184, 'w') + " (legacy 2).txt", S::Renamed}}));
  EXPECT_EQ(plan->refused, (std::vector<LegacyRefusal>{{f.old_dir / ("Notepad/" + long_extension), long_extension,
                                                        LegacyRefusalReason::NameTooLong}}));
  const LegacyImportReport report = run_legacy_import(*plan, f.notes);
  EXPECT_TRUE(report.errors.empty());
  EXPECT_EQ(report.renamed, 2u);
  EXPECT_EQ(testing::read_file(f.notes / numbered), "old");
}

// An old note that cannot be read is named with the system's reason and left out, also
// where it would have been compared with a note of its name; a note of the notes folder
// that cannot be read is taken to differ. Everything else is imported.
TEST(LegacyImport, NotesThatCannotBeReadAreNamedAndTheRestImported) {
  // Three situations: a.txt would need a comparison but its old side cannot be read, b.txt has no
  // counterpart, and c.txt has an equal counterpart that cannot be read.
  Folders f({{"Notepad/a.txt", "old a"}, {"Notepad/b.txt", "old b"}, {"Notepad/c.txt", "old c"},
             {"Notepad/ok.txt", "ok"}},
            {{"a.txt", "mine"}, {"c.txt", "old c"}});
  testing::Unreadable old_a(f.old_dir / "Notepad/a.txt");
  testing::Unreadable old_b(f.old_dir / "Notepad/b.txt");
  testing::Unreadable mine_c(f.notes / "c.txt");
  testing::ReadingByModes as_a_user;
  const auto plan = plan_legacy_import(f.old_dir, f.notes);
  ASSERT_TRUE(plan) << plan.error().to_string();
  EXPECT_EQ(plan->refused, (std::vector<LegacyRefusal>{
                               {f.old_dir / "Notepad/a.txt", "a.txt", LegacyRefusalReason::CannotBeRead, "Permission denied"},
                               {f.old_dir / "Notepad/b.txt", "b.txt", LegacyRefusalReason::CannotBeRead, "Permission denied"}}));
  // c.txt has the same content on both sides, but that cannot be seen, so it is imported under a
  // new name. A needless copy is the price for never dropping an old note that may differ.
  EXPECT_EQ(f.rows(*plan), (std::vector<Row>{{"Notepad/c.txt", "c (legacy 2).txt", S::Renamed},
                                             {"Notepad/ok.txt", "ok.txt", S::New}}));
  const LegacyImportReport report = run_legacy_import(*plan, f.notes);
  EXPECT_TRUE(report.errors.empty());
  // ok.txt is created and c.txt is renamed; the sum leaves it to the rows above to say which is
  // which.
  EXPECT_EQ(report.created + report.renamed, 2u);
  EXPECT_EQ(testing::read_file(f.notes / "c (legacy 2).txt"), "old c");
  EXPECT_EQ(testing::read_file(f.notes / "ok.txt"), "ok");
}

// Nothing is left out without a word: each item the import cannot take is listed with its
// reason, and counted.
TEST(LegacyImport, ItemsLeftOutAreListedWithTheirReasons) {
  Folders f({{"Notepad/ok.txt", "ok"},
             {"Notepad/bad\xFF.txt", "x"},
             {"Notepad/bad\xFE/inner.txt", "x"},
             {"Notepad/locked/inner.txt", "x"},
             {"Larkspurdle.exe.config", "<add key=\"LANGUAGE\" value=\"EN\"/>" + std::string(kMaxLegacyConfigBytes, ' ')}},
            {});
  const std::filesystem::path notepad = f.old_dir / "Notepad";
  // The link points to a note inside the same folder and is still refused: what counts is that the
  // entry is a link, not where it leads.
  std::filesystem::create_symlink(notepad / "ok.txt", notepad / "link.txt");
  // Opening a pipe for reading waits until someone writes to it, so the scan has to look at the
  // type of an entry before opening it, or this test would hang.
  ASSERT_EQ(::mkfifo((notepad / "fifo").c_str(), 0644), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (notepad / "socket").string();
  // Strictly less, so that a zero byte is left after the path; address starts out zeroed and the
  // copy below adds no terminator.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  // bind is what creates the socket's entry in the folder. The entry outlives the descriptor, and
  // nothing has to listen on it.
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  testing::Unreadable locked(notepad / "locked");
  testing::ReadingByModes as_a_user;

  const auto plan = plan_legacy_import(f.old_dir, f.notes);
  ::close(listener);
  ASSERT_TRUE(plan) << plan.error().to_string();
  EXPECT_EQ(f.rows(*plan), (std::vector<Row>{{"Notepad/ok.txt", "ok.txt", S::New}}));
  // Bytes that are not UTF-8 are shown as U+FFFD, so that the list can be displayed. The order is
  // still that of the raw names, where \xFE comes before \xFF; in the shown names "." would come
  // before "/". The settings file is not part of the walk and comes last.
  EXPECT_EQ(refused_of(*plan), (std::vector<Refused>{{"bad\uFFFD/", LegacyRefusalReason::NameNotUtf8},
                                                      {"bad\uFFFD.txt", LegacyRefusalReason::NameNotUtf8},
                                                      {"fifo", LegacyRefusalReason::NotRegularFile},
                                                      {"link.txt", LegacyRefusalReason::NotRegularFile},
                                                      {"locked/", LegacyRefusalReason::CannotBeRead},
                                                      {"socket", LegacyRefusalReason::NotRegularFile},
                                                      {"Larkspurdle.exe.config", LegacyRefusalReason::SettingsTooLarge}}));
  // Index 4 is "locked/". Here the folder itself cannot be read, so it is listed once and its
  // content stays unknown.
  EXPECT_EQ(plan->refused[4].detail, "Permission denied");
  EXPECT_FALSE(plan->config);
}

// An old tree deeper than the program writes (as a restore refuses such entries): the
// first folder past the limit is listed, and nothing below it is walked or written; the
// folders within the limit that lead to the note as deep as the limit are made each from
// the one before it, and the note is imported.
TEST(LegacyImport, OldTreesDeeperThanTheLimitAreCutThere) {
  Folders f({{"Notepad/", ""}}, {});
  // The chain of folders named "d" must be longer than kMaxPathDepth, so that there is a folder
  // past the limit to cut at.
  testing::make_deep_chain(f.old_dir / "Notepad", 1200, "bottom");
  std::string at_limit;  // the folder of kMaxPathDepth segments
  for (std::size_t i = 0; i < notes::kMaxPathDepth; ++i) at_limit += i == 0 ? "d" : "/d";
  // Takes off the last "/d" and puts a file there, so folders and file name together reach the
  // limit exactly. With a limit of 3, "d/d/d" gives "d/d/x.txt".
  const std::string within = at_limit.substr(0, at_limit.size() - 2) + "/x.txt";  // kMaxPathDepth segments
  testing::write_file(f.old_dir / "Notepad" / within, "within");
  testing::write_file(f.old_dir / "Notepad" / (at_limit + "/x.txt"), "too deep");

  const auto plan = plan_legacy_import(f.old_dir, f.notes);
  ASSERT_TRUE(plan) << plan.error().to_string();
  EXPECT_EQ(f.rows(*plan), (std::vector<Row>{{"Notepad/" + within, within, S::New}}));
  // One less than the limit, because the file name uses up the last segment: with a limit of 3
  // these are "d" and "d/d".
  EXPECT_EQ(plan->folders.size(), notes::kMaxPathDepth - 1);
  // Both entries have one segment more than the limit. The hundreds of folders below the first one
  // add no lines of their own.
  EXPECT_EQ(refused_of(*plan), (std::vector<Refused>{{at_limit + "/d/", LegacyRefusalReason::TooDeep},
                                                      {at_limit + "/x.txt", LegacyRefusalReason::TooDeep}}));
  const LegacyImportReport report = run_legacy_import(*plan, f.notes);
  EXPECT_TRUE(report.errors.empty());
  EXPECT_EQ(report.created, 1u);
  EXPECT_EQ(testing::read_file(f.notes / within), "within");
  // This folder is within the limit, but all it holds is too deep, so it is not made.
  EXPECT_FALSE(std::filesystem::exists(f.notes / at_limit));
}

// The import waits for its own notes to reach the disk, each once before it takes its
// name, never for the whole file system (where other programs' writes would hold it up).
TEST(LegacyImport, TheImportFlushesOnlyTheNotesItWrites) {
  Tree old_files;
  // The names are unique through i, and the remainder by 7 spreads the notes over seven folders,
  // so many notes share a parent.
  for (int i = 0; i < 1500; ++i) old_files[fmt::format("Notepad/folder {}/note {}.txt", i % 7, i)] = "old";
  Folders f(old_files, {});
  const auto plan = plan_legacy_import(f.old_dir, f.notes);
  ASSERT_TRUE(plan);
  // Created after the tree is written and scanned, so that the record covers the run and not the
  // set-up.
  testing::FlushCalls calls;
  const LegacyImportReport report = run_legacy_import(*plan, f.notes);
  EXPECT_EQ(report.created, 1500u);
  const testing::FlushRecord record = calls.record();
  EXPECT_EQ(record.file_systems, 0);
  const std::set<std::string> flushed(record.files.begin(), record.files.end());
  // The set drops repeats, so equal sizes mean that no file was flushed twice.
  EXPECT_EQ(flushed.size(), record.files.size());
  // One flush per note and none besides: together with the check above, the record holds exactly
  // 1500 different files.
  EXPECT_EQ(flushed.size(), 1500u);
  // The slash at the end keeps a neighbour such as "notes2" from matching. The paths are not
  // compared with the final names, since a note is flushed before it takes its name.
  for (const std::string& file : flushed) EXPECT_TRUE(file.starts_with(f.notes.string() + "/")) << file;
}

}  // namespace
}  // namespace qmrx::legacy
