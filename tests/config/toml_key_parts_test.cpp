#include "config/toml_key_parts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "config/settings.h"
#include "support/temp_dir.h"
#include "util/utf8.h"

namespace qmrx::config {
namespace {

using qmrx::testing::read_file;
using qmrx::testing::TempDir;
using qmrx::testing::write_file;

std::string repeated(std::string_view part, std::size_t count, std::string_view between = ".") {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += between;
    text += part;
  }
  return text;
}

TEST(TomlKeyParts, CountsTheLongestDottedKeyOutsideStringsAndComments) {
  struct Case {
    std::string text;
    std::size_t expected;
  };
  const Case cases[] = {
      {"a = 1", 1},
      {"a.b.c = 1", 3},
      {"a . b . \"c.d\" . 'e' = 1", 4},
      {"[sync]\nauto_sync = true\n", 1},
      {"[[a.b]]\n", 2},
      {"x = {a.b.c = 1, d = 2}", 3},
      {"s = \"a.b.c.d\"", 1},
      {"s = 'a.b.c.d'", 1},
      {"# a.b.c.d.e\nk = 1", 1},
      {"m = \"\"\"x\n.a.a.a.a\n\"\"\"", 1},
      {"e = \"esc \\\" a.b.c\"", 1},
      {"a b.c", 2},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(most_toml_key_parts(c.text), c.expected) << c.text;
}

// A key of 100,000 parts would overflow the TOML library's stack; it is refused like any
// file that does not parse: defaults, and the file kept aside.
TEST(TomlKeyParts, HostileSettingsFilesAreSetAside) {
  const std::string many = repeated("a", 100'000);
  for (const std::string& text : {many + " = 1\n", "[" + many + "]\n", "x = {" + many + " = 1}\n",
                                  "[[" + many + "]]\n", "language = \"en\"\n" + repeated("\"q\"", 100'000) + " = 2\n"}) {
    TempDir dir;
    write_file(dir / "config.toml", text);
    EXPECT_EQ(load_settings(dir / "config.toml"), Settings{});
    EXPECT_EQ(read_file(dir / "config.toml.bad"), text);
  }
  // Up to the limit the file is read as usual (unknown keys are the reader's concern).
  EXPECT_LE(most_toml_key_parts(repeated("a", kMaxTomlKeyParts) + " = 1"), kMaxTomlKeyParts);
}

// A letter beyond ASCII where a key is expected drives the library into a branch it marks
// unreachable (undefined behaviour, caught by the sanitizers): such a file is refused like
// any that does not parse. Strings and comments may hold any text.
TEST(TomlKeyParts, LettersBeyondAsciiOutsideStringsAreSetAside) {
  for (const std::string text : {"\u03AD = 1", "\u00E9=1\n", "language = \"en\"\n\u0451 = 1\n", "[\u00E9]\n",
                                 "[sync]\ndevice_name = \"x\"\n\u30AD = 2\n", "x = {\u00FC = 1}\n",
                                 "font_size = 1\u00B2\n"}) {
    TempDir dir;
    write_file(dir / "config.toml", text);
    EXPECT_EQ(load_settings(dir / "config.toml"), Settings{}) << text;
    EXPECT_EQ(read_file(dir / "config.toml.bad"), text);
  }
  // The library is never handed such a file: the look before it gives the error.
  const auto refused = settings_from_toml("language = \"en\"\n  \u03AD = 1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "TOML parse error at line 2, column 3: a character TOML allows only in strings and comments");

  TempDir dir;
  const std::string kept = "\xEF\xBB\xBF# \u8A3B\u89E3 \u00E9\n[sync]\ndevice_name = \"\u7B46\u96FB \u03AD\"  # \u30AD\n"
                           "[google]\nclient_id = '\u00E9'\n";
  write_file(dir / "config.toml", kept);
  const Settings settings = load_settings(dir / "config.toml");
  EXPECT_EQ(settings.sync.device_name, "\u7B46\u96FB \u03AD");
  EXPECT_EQ(settings.google.client_id, "\u00E9");
  EXPECT_FALSE(std::filesystem::exists(dir / "config.toml.bad"));
}

// A multi-line string may end with one or two quotes of its own before the closing three:
// the look before the library must not take the fourth or fifth quote for the start of
// another string, or a letter beyond ASCII after it reaches the library unseen.
TEST(TomlKeyParts, QuotesBeforeAClosingDelimiterBelongToTheString) {
  for (const char quote : {'"', '\''}) {
    for (std::size_t run = 3; run <= 6; ++run) {
      const std::string opening(3, quote);
      const std::string text = "a = " + opening + "x" + std::string(run, quote) + "\u03AD = 1\n";
      SCOPED_TRACE(text);
      TempDir dir;
      write_file(dir / "config.toml", text);
      EXPECT_EQ(load_settings(dir / "config.toml"), Settings{});
      EXPECT_EQ(read_file(dir / "config.toml.bad"), text);
      if (run <= 5) {
        EXPECT_TRUE(first_toml_hazard(text));
      }
    }
  }
  // The quotes are content: a string that ends so, then a key beyond ASCII in a comment.
  TempDir dir;
  write_file(dir / "config.toml", "[sync]\ndevice_name = \"\"\"x\"\"\"\"\"  # \u03AD\n");
  EXPECT_EQ(load_settings(dir / "config.toml").sync.device_name, "x\"\"");
  EXPECT_FALSE(std::filesystem::exists(dir / "config.toml.bad"));
}

// Characters on which the library's white-space test reaches a branch it marks unreachable
// (undefined behaviour, caught by the sanitizers), with neighbours where it does not.
std::string risky_letter(std::mt19937& random) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x00A1, 0x0499}, {0x2C5E, 0x3057}, {0xFB26, 0xFEFE},  // the table's holes
      {0x00A0, 0x00A0}, {0x3000, 0x3000}, {0x4E00, 0x4E2D}, {0x1F389, 0x1F389},
  };
  const auto& [low, high] = kRanges[random() % std::size(kRanges)];
  return utf8::encode(low + static_cast<char32_t>(random() % (high - low + 1)));
}

// Refused before the library reads it: a string that a value beginning like a number runs
// into (the library reads ahead to the value's end, strings included, testing each
// character for white space), and a letter beyond ASCII after a backslash of a multi-line
// string (tested the same way, also where TOML allows it). Text of the same shapes without
// them is read as usual.
TEST(TomlKeyParts, StringsTheLibraryWouldTestForWhiteSpaceAreSetAside) {
  constexpr std::string_view kInValue = "a number or date that runs on into a string or comment";
  constexpr std::string_view kAfterBackslash = "a character beyond ASCII after a backslash in a multi-line string";
  const std::pair<std::string, std::string_view> refused[] = {
      {R"(a = 7"¡")", kInValue},
      {"a = -'\u0499'\n", kInValue},
      {"a=+\"\u2FCE\"", kInValue},
      {"a = 7\"\u3001\"\n", kInValue},
      {"a = 1e5\"\uFB30\"\n", kInValue},
      {R"(a = 7="é")", kInValue},
      {R"(a = 1979-05-27 07:32"é")", kInValue},
      {R"(a = 1979-05-27 7]"é")", kInValue},
      {R"(a = 1_979-05-27 7"é")", kInValue},
      {"a=1979-05-27 1#\u00E9\n", kInValue},
      {R"(x = [1, 7"é"])", kInValue},
      {"x = [\n  # first\n  -\"\u00E9\",\n]\n", kInValue},
      {R"(x = {a = 7'é'})", kInValue},
      {"[sync]\nmax_file_mb = 5\"\u00E9\"\n", kInValue},
      {R"(a = """\é""")", kAfterBackslash},
      {"a = \"\"\"x \\\n   \u00E9\"\"\"\n", kAfterBackslash},
      {"a = \"\"\"x \\  \n\n \u3001\"\"\"\n", kAfterBackslash},
  };
  for (const auto& [text, reason] : refused) {
    SCOPED_TRACE(text);
    const auto parsed = settings_from_toml(text);
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().to_string().ends_with(reason)) << parsed.error().to_string();
    TempDir dir;
    write_file(dir / "config.toml", text);
    EXPECT_EQ(load_settings(dir / "config.toml"), Settings{});
    EXPECT_EQ(read_file(dir / "config.toml.bad"), text);
  }
  // Keys may begin with digits or signs and be followed by strings; a backslash of another
  // kind of string, or one followed by ASCII, is no matter.
  for (const std::string text : {
           "1a = \"\u00E9\"\nk1=\"\u00E9\"\n-b='\u00E9'\n",
           "[1a.\"\u00E9\"]\nx = {1a = \"\u00E9\", 2b = 7}\n",
           "x = [1, \"\u00E9\", -2]\ny = 7 # \"\u00E9\"\nz = 1979-05-27 07:32:00\n",
           "b = '''\\\u00E9'''\nc = \"\"\"x \\\n  y \u00E9\\\\\u00E9\"\"\"\n",
       }) {
    EXPECT_TRUE(settings_from_toml(text)) << text;
  }
}

// Settings lines of every shape with values that begin like numbers and strings of risky
// letters: whatever the look lets through, the library reads without undefined behaviour.
TEST(TomlKeyParts, FuzzedValuesNeverReachUndefinedBehaviour) {
  std::mt19937 random(20'260'306);
  const std::string_view starts[] = {"7", "-", "+", "0x1", "1e", "1.5", "1979-05-27 07:32", "+inf", "t", ""};
  const std::string_view joints[] = {"", "", "=", ":", ".", "_", " ", ","};
  const std::string_view quotes[] = {"\"", "'", "\"\"\"", "'''"};
  const std::string_view escapes[] = {"\\", "\\\n  ", "\\ \n", " ", "\n", "x", "\\\\"};
  const auto pick = [&](const auto& list) { return list[random() % std::size(list)]; };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int line = 0, lines = 1 + static_cast<int>(random() % 4); line < lines; ++line) {
      std::string value(pick(starts));
      value += pick(joints);
      const std::string_view quote = pick(quotes);
      value += quote;
      for (int part = 0, parts = static_cast<int>(random() % 4); part < parts; ++part) {
        value += random() % 2 ? std::string(pick(escapes)) : risky_letter(random);
      }
      if (random() % 4 != 0) value += quote;
      switch (random() % 4) {
        case 0: text += "k = " + value + "\n"; break;
        case 1: text += "k = [1, " + value + "]\n"; break;
        case 2: text += "k = {a = " + value + "}\n"; break;
        default: text += "[t]\nk=" + value + " # " + risky_letter(random) + "\n"; break;
      }
    }
    (void)settings_from_toml(text);
  }
}

// Random text from TOML's structural alphabet: the look before the library and the
// library itself end without a crash, whatever comes.
TEST(TomlKeyParts, FuzzedSettingsNeverCrash) {
  std::mt19937 random(20'261'214);
  const std::string alphabet = "aa..\"'[]{}=#, \n1";
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    if (round % 10 == 0) text = repeated(round % 20 == 0 ? "a" : "\"a\"", 1 + random() % 5000) + " = 1\n";
    const std::size_t length = random() % 400;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    (void)settings_from_toml(text);
  }
}

}  // namespace
}  // namespace qmrx::config
