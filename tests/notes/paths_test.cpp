/*
 * Pins down the rules for note names and relative paths with tables of inputs and expected
 * results. They cover which names are accepted, how unsafe ones are rewritten, which are ignored,
 * and how paths are cleaned, split, compared and moved to a new prefix. The functions work on text
 * and the tests touch no disk. Lengths are counted in UTF-8 bytes, and comparisons that ignore
 * case must cope with letters whose lower-case form has another length.
 */
#include "notes/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

namespace qmrx::notes {
namespace {

using std::nullopt;
using std::optional;
using std::string;

// The limit is 200 bytes, not characters: 67 three-byte characters make 201 and fail. Device names
// are matched in any case against the part before the first dot, so "com3.backup.txt" fails while
// "console.txt", "LPT0" and "COM10" pass.
TEST(NotePaths, ValidNames) {
  const std::pair<string, bool> cases[] = {
      {"", false},
      {".", false},
      {"..", false},
      {"note.txt", true},
      {string(200, 'a'), true},
      {string(201, 'a'), false},
      {[] { string s; for (int i = 0; i < 67; ++i) s += "\u4E2D"; return s; }(), false},  // 201 bytes
      {"ends.", false},
      {"ends ", false},
      {" starts", false},
      {".hidden", true},  // the ignore rule refuses it, not this one
      {"tab\there", false},
      {"bar|here", false},
      {"colon:", false},
      {"del\x7F", false},
      {"c1\u0085", false},
      {"AUX.md", false},
      {"con.txt", false},
      {"Nul", false},
      {"com3.backup.txt", false},
      {"console.txt", true},
      {"aux1", true},
      {"LPT0", true},
      {"COM10", true},
      {"\u4E2D\u6587 \u7B46\u8A18", true},
  };
  for (const auto& [name, valid] : cases) {
    EXPECT_EQ(is_valid_name(name), valid) << name;
    EXPECT_EQ(checked_name(name).has_value(), valid) << name;
  }
}

// An empty string as the result means that an empty segment was found, as in "a//b"; nullopt means
// that all segments are valid.
TEST(NotePaths, EverySegmentOfAPathMustBeAValidName) {
  const std::pair<string, optional<string>> cases[] = {
      {"work/\u7B46\u8A18 1.txt", nullopt},
      {"", ""},
      {"a//b", ""},
      {"../x", ".."},
      {"a/./b", "."},
      {"a/..", ".."},
      {"a/b\x01", "b\x01"},
      {"con.txt", "con.txt"},
      {"ok/a:b/c:d", "a:b"},  // the first bad one is named
      {"trailing./x", "trailing."},
  };
  for (const auto& [path, invalid] : cases) {
    EXPECT_EQ(first_invalid_segment(path), invalid) << path;
    // Tests whether the optional holds a value, so an invalid empty segment still counts as
    // invalid.
    EXPECT_EQ(all_segments_valid(path), !invalid) << path;
  }
}

// Each name with its safe form and the first rule that changed it, which the sync log names.
TEST(NotePaths, SafeFileNames) {
  // 250 bytes in all. The extension is kept and the stem shortened, so 196 + 4 gives exactly 200.
  const string long_txt = string(246, 'x') + ".txt";
  const string long_cjk = [] { string s; for (int i = 0; i < 80; ++i) s += "\u4E2D"; return s; }();  // 240 bytes
  using P = NameProblem;
  // The reported problem is the first rule that applied, even if a later one would too. Byte 200
  // of the long CJK name falls inside its 67th character, so the cut goes back to 66 * 3 = 198.
  const std::tuple<string, string, std::optional<NameProblem>> cases[] = {
      {"a/b:c", "a_b_c", P::Characters},
      {"  report. .", "report", P::Edges},
      {"...", "_", P::Empty},
      {"", "_", P::Empty},
      {"../../x", ".._.._x", P::Characters},
      {"con", "_con", P::ReservedDevice},
      {"con.txt", "_con.txt", P::ReservedDevice},
      {"a\tb", "a_b", P::Characters},
      {"\u3000note\u3000", "note", P::Edges},
      {"in side", "in side", std::nullopt},
      {"plain.txt", "plain.txt", std::nullopt},
      {long_txt, string(196, 'x') + ".txt", P::TooLong},
      {string(250, 'y'), string(200, 'y'), P::TooLong},
      {long_cjk, long_cjk.substr(0, 198), P::TooLong},  // cut back to a character boundary
      {"." + string(250, 'z'), "." + string(199, 'z'), P::TooLong},  // a leading dot is no extension
  };
  for (const auto& [text, safe, problem] : cases) {
    EXPECT_EQ(safe_file_name(text), safe) << text;
    EXPECT_EQ(name_problem(text), problem) << text;
  }
}

TEST(NotePaths, IgnoreRule) {
  for (const char* name : {".git", "~$doc.docx", "Thumbs.DB", "desktop.ini", "x.TMP", "a.swp", "note~", "~",
                           ".qmrx-tmp-0123"}) {
    EXPECT_TRUE(is_ignored_name(name)) << name;
  }
  // The temporary ending counts only at the very end of the name, and a tilde inside a name is
  // harmless.
  for (const char* name : {"tmp", "a.tmp.txt", "", "notes", "x~y"}) {
    EXPECT_FALSE(is_ignored_name(name)) << name;
  }
  EXPECT_TRUE(any_component_ignored("a/.git/config"));
  EXPECT_FALSE(any_component_ignored("a//b"));
  EXPECT_FALSE(any_component_ignored("work/plan.txt"));
}

TEST(NotePaths, CleanRelativePath) {
  // Backslashes count as separators, and repeated or trailing ones are dropped, but a leading
  // separator or a dot segment rejects the whole path. The explicit length 5 keeps the zero byte
  // in the string, which would otherwise end at "a/b".
  const std::pair<string, optional<string>> cases[] = {
      {"", nullopt},      {"/", nullopt},        {"/a", nullopt},     {"\\a", nullopt},
      {"a/../b", nullopt}, {"a/./b", nullopt},   {"C:/x", nullopt},   {string("a/b\0c", 5), nullopt},
      {"a//b/", "a/b"},   {"a\\b//c/", "a/b/c"}, {"Work/plan.txt", "Work/plan.txt"},
      {"//", nullopt},
  };
  for (const auto& [text, cleaned] : cases) {
    EXPECT_EQ(clean_relative_path(text), cleaned) << text;
  }
}

TEST(NotePaths, RelativePathBelowARoot) {
  EXPECT_EQ(relative_path("/n", "/n/a/b.txt"), "a/b.txt");
  EXPECT_EQ(relative_path("/n/", "/n/a"), "a");
  EXPECT_EQ(relative_path("/n", "/n"), nullopt);
  EXPECT_EQ(relative_path("/n", "/m/a"), nullopt);
  // A root must match whole segments: "/nn" merely begins with the same letters.
  EXPECT_EQ(relative_path("/n", "/nn/a"), nullopt);
  EXPECT_EQ(relative_path("/n", "/n/../a"), nullopt);
  EXPECT_EQ(relative_path("/n", "/n/bad\xFF"), nullopt);
  EXPECT_EQ(join_segments("/n", "a/b.txt"), std::filesystem::path("/n/a/b.txt"));
  EXPECT_EQ(absolute_local_path("/n", "a"), std::filesystem::path("/n/a"));
}

TEST(NotePaths, ParentAndFileName) {
  EXPECT_EQ(parent_path("x"), nullopt);
  EXPECT_EQ(parent_path("a/b/c"), "a/b");
  EXPECT_EQ(path_file_name("a/b/c"), "c");
  EXPECT_EQ(path_file_name("c"), "c");
  EXPECT_EQ(path_file_name("a/"), "");
}

TEST(NotePaths, ContainmentIgnoresLetterCase) {
  EXPECT_TRUE(path_within("Notes/A/x.txt", "notes/a"));
  EXPECT_TRUE(path_within("notes/a", "NOTES/A"));
  EXPECT_FALSE(path_within("notes/ab", "notes/a"));
  EXPECT_FALSE(path_within("a", "a/b"));
  EXPECT_TRUE(path_within("", ""));
  // An empty folder path contains nothing but the empty path; it does not stand for the root.
  EXPECT_FALSE(path_within("a", ""));
  EXPECT_TRUE(path_within("\u0130/x", "i\u0307"));
}

TEST(NotePaths, Rebase) {
  struct Case {
    string path, old_prefix, new_prefix;
    optional<string> result;
  };
  const Case cases[] = {
      {"A/b/c.txt", "a/B", "x", "x/c.txt"},
      {"a/b", "a/b", "z", "z"},
      {"a/bc", "a/b", "z", nullopt},
      {"other", "a", "z", nullopt},
      // The prefix inside the path folds to a different length than it has itself.
      {"\u0130/note.txt", "i\u0307", "x", "x/note.txt"},
      {"i\u0307/note.txt", "\u0130", "x", "x/note.txt"},
      {"\u0130\u0130/\u4E2D.txt", "i\u0307i\u0307", "y", "y/\u4E2D.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rebase_path(c.path, c.old_prefix, c.new_prefix), c.result) << c.path << " " << c.old_prefix;
  }
}

TEST(NotePaths, LowercaseText) {
  EXPECT_EQ(lowercase_text("Work/PLAN.txt"), "work/plan.txt");
  EXPECT_EQ(lowercase_text("\u0130"), "i\u0307");
}

}  // namespace
}  // namespace qmrx::notes
