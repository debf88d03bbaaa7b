/*
 * These tests pin down how a conflict copy's name is built, read back and turned into an ordinary
 * name, and how numbered names and path segments are formed and checked. The functions under test
 * work on strings alone, so tables of input and expected result cover them without a disk or
 * Drive. They are partly inverse to each other: conflict_copy_original_name undoes
 * conflict_copy_name unless the stem was cut or the name changed, and unnumbered_name undoes
 * numbered_name. A change to one side of such a pair therefore has to be matched in the other.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "notes/paths.h"
#include "sync/plan/conflict_names.h"
#include "sync/plan/local_names.h"

namespace qmrx::sync {
namespace {

// Fixed text handed in as the time, so the expected names can be written out in full.
constexpr std::string_view kTime = "20250102_030405";

TEST(ConflictCopyName, StemDeviceTimeExtension) {
  struct Case {
    std::string name, device, expected;
  };
  // The extension starts at the last dot, so "a.b.txt" keeps "a.b" as its stem. A leading dot
  // starts no extension: ".env" is all stem and the mark goes at its end.
  const std::vector<Case> cases = {
      {"ideas.txt", "My PC", "ideas_conflict_My-PC_20250102_030405.txt"},
      {"ideas.txt", "cloud", "ideas_conflict_cloud_20250102_030405.txt"},
      {"README", "Office PC", "README_conflict_Office-PC_20250102_030405"},
      {".env", "A", ".env_conflict_A_20250102_030405"},
      {"a.b.txt", "A", "a.b_conflict_A_20250102_030405.txt"},
      // An empty device becomes "_"; a slash cannot reach the name.
      {"plan.txt", "", "plan_conflict___20250102_030405.txt"},
      {"plan.txt", "a/b:c", "plan_conflict_a_b_c_20250102_030405.txt"},
      // Only byte 0x20 becomes "-"; other white space stays as safe_file_name left it.
      {"plan.txt", "x\u3000y", "plan_conflict_x\u3000y_20250102_030405.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(conflict_copy_name(c.name, c.device, kTime), c.expected) << c.name;
}

TEST(ConflictCopyName, LongNamesFitTheFileSystemAtACharacterBoundary) {
  // 66 three-byte characters: a stem of 198 bytes.
  std::string stem;
  for (int i = 0; i < 66; ++i) stem += "筆";
  // With the stem's 198 bytes, the device's 150 and the mark and time, the uncut name would run
  // past 340 bytes, so both long parts are under pressure at once.
  const std::string device(150, 'd');
  const std::string name = conflict_copy_name(stem + ".txt", device, kTime);
  EXPECT_LE(name.size(), kFileSystemNameLimit);
  EXPECT_TRUE(name.ends_with("_20250102_030405.txt"));
  EXPECT_NE(name.find("_conflict_d"), std::string::npos);
  EXPECT_EQ(name.substr(0, 3), "筆");
  // The stem was cut between characters, never inside one.
  const std::string kept = name.substr(0, name.find("_conflict_"));
  // Each character takes three bytes, so a remainder would mean half a character was left, which
  // is invalid UTF-8.
  EXPECT_EQ(kept.size() % 3, 0u);
  // The full original cannot be recovered from a cut stem; what must survive is the extension.
  EXPECT_EQ(conflict_copy_original_name(name).value_or("").ends_with(".txt"), true);
}

// With two marks, only the last is taken off: a copy of a copy leads back to the copy it was made
// from. The mark is matched in lower case only.
TEST(ConflictCopyOriginalName, LastMarkWins) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"plan_conflict_PC_20250102_030405.txt", "plan.txt"},
      {"plan.txt", std::nullopt},
      {"_conflict_x.txt", ".txt"},
      {"notes_CONFLICT_x.txt", std::nullopt},
      {"plan_conflict_A_1_conflict_B_2.txt", "plan_conflict_A_1.txt"},
      {"README_conflict_PC_1", "README"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(conflict_copy_original_name(name), expected) << name;
}

// A kept copy is listed as a conflict copy nowhere again.
TEST(KeptCopyName, LeavesNoConflictMark) {
  // The last mark turns into a bracketed suffix and an earlier one into plain words, so
  // "_conflict_A_1" becomes " conflict A_1". With an empty stem the space before the bracket is
  // dropped as well.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plan_conflict_PC_20250102_030405.txt", "plan (PC_20250102_030405).txt"},
      {"README_conflict_PC_1", "README (PC_1)"},
      {"_conflict_x.txt", "(x).txt"},
      {"plan_conflict_A_1_conflict_B_2.txt", "plan conflict A_1 (B_2).txt"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(kept_copy_name(name), expected) << name;
    EXPECT_FALSE(conflict_copy_original_name(kept_copy_name(name))) << name;
  }
}

TEST(LocalNames, SplitJoinNumber) {
  EXPECT_EQ(numbered_name("a.b.txt", 2), "a.b (2).txt");
  EXPECT_EQ(numbered_name("README", 3), "README (3)");
  EXPECT_EQ(numbered_name(".env", 2), ".env (2)");
  EXPECT_EQ(join_relative_path(std::nullopt, "a"), "a");
  EXPECT_EQ(join_relative_path(std::string("x/y"), "a"), "x/y/a");
  // One bad segment spoils the whole path, wherever it stands: empty, dot or double dot, a control
  // byte, a reserved device name, a colon or a trailing dot.
  for (const char* bad : {"", "a//b", "../x", "a/./b", "a/..", "a/b\x01", "con.txt", "a/b:c", "trailing."}) {
    EXPECT_FALSE(notes::all_segments_valid(bad)) << bad;
  }
  EXPECT_TRUE(notes::all_segments_valid("work/筆記 1.txt"));
}

// Only a name the numbering could have made gives a plain name back: a user's "(1)", "(02)"
// or "(a)" is part of the plain name.
TEST(LocalNames, UnnumberedNameUndoesOneNumber) {
  // One call takes off one number: "x (2) (3).txt" gives "x (2).txt", not "x.txt". The number must
  // stand directly before the extension, after a space.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"a.b (2).txt", "a.b.txt"},   {"README (12)", "README"},     {".env (2)", ".env"},
      {"x (2) (3).txt", "x (2).txt"}, {"x (1).txt", std::nullopt}, {"x (02).txt", std::nullopt},
      {"x (a).txt", std::nullopt},  {"x ().txt", std::nullopt},    {"x(2).txt", std::nullopt},
      {"x.txt", std::nullopt},      {"x (2).txt.bak", std::nullopt},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(unnumbered_name(name), plain) << name;
  EXPECT_TRUE(is_numbered_form(numbered_name("筆記.txt", 7), "筆記.txt"));
  // A name is not a numbered form of itself, so equality has to be tested separately.
  EXPECT_FALSE(is_numbered_form("筆記.txt", "筆記.txt"));
}

}  // namespace
}  // namespace qmrx::sync
