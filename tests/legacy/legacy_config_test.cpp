/*
 * Checks how the text of an old configuration file becomes a LegacyConfig. The large table feeds
 * whole texts to parse_legacy_config and pins down a plain text scan rather than real XML reading,
 * odd cases included. Entity decoding and number reading are then tested on their own, because the
 * parser's limits differ from theirs: parse_float_text accepts "-2.5", for example, while a
 * negative font size is dropped by the parser.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "legacy/legacy_config.h"

namespace qmrx::legacy {
namespace {

using config::Language;

// Puts the value in unescaped, so a test passes entities exactly as they would stand in the file.
std::string add(std::string_view key, std::string_view value) {
  return "<add key=\"" + std::string(key) + "\" value=\"" + std::string(value) + "\" />\n";
}

TEST(LegacyConfig, ReadsEachKeyAsThePredecessorWroteIt) {
  struct Case {
    const char* name;
    std::string text;
    LegacyConfig expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Expected values list history, font size and language. In the last case the scan finds key="
  // inside monkey=", so the key read is FONT_SIZE and not LANGUAGE, and the value 30 becomes the
  // size.
  const Case cases[] = {
      {"nothing", "<configuration></configuration>", {}},
      {"history without empties or repeats", add("SEARCH", "a|b||a|c"), {{"a", "b", "c"}, {}, {}}},
      {"pieces are not trimmed", add("SEARCH", " a|a"), {{" a", "a"}, {}, {}}},
      {"several SEARCH elements add up", add("SEARCH", "a|b") + add("SEARCH", "b|c"), {{"a", "b", "c"}, {}, {}}},
      {"font size with spaces", add("FONT_SIZE", " 14 "), {{}, 14.0f, {}}},
      {"fraction and exponent", add("FONT_SIZE", "1.25e1"), {{}, 12.5f, {}}},
      {"infinity counts", add("FONT_SIZE", "+Infinity"), {{}, inf, {}}},
      {"zero", add("FONT_SIZE", "0"), {}},
      {"negative", add("FONT_SIZE", "-3"), {}},
      {"not a number", add("FONT_SIZE", "abc"), {}},
      {"nan", add("FONT_SIZE", "NaN"), {}},
      {"trailing text", add("FONT_SIZE", "14pt"), {}},
      {"a lone dot", add("FONT_SIZE", "."), {}},
      {"an invalid size removes an earlier valid one", add("FONT_SIZE", "14") + add("FONT_SIZE", "x"), {}},
      {"the last valid size wins", add("FONT_SIZE", "14") + add("FONT_SIZE", "16"), {{}, 16.0f, {}}},
      {"EN", add("LANGUAGE", " EN "), {{}, {}, Language::en}},
      {"lower-case en is Chinese", add("LANGUAGE", "en"), {{}, {}, Language::zh}},
      {"empty language is Chinese", add("LANGUAGE", ""), {{}, {}, Language::zh}},
      {"the last language wins", add("LANGUAGE", "EN") + add("LANGUAGE", "zh"), {{}, {}, Language::zh}},
      {"entities", add("SEARCH", "&lt;b&gt;|&quot;q&quot;|&apos;s|&amp;lt;"),
       {{"<b>", "\"q\"", "'s", "&lt;"}, {}, {}}},
      {"single quotes are not read", "<add key='LANGUAGE' value='EN' />", {}},
      {"space around = is not read", "<add key = \"LANGUAGE\" value=\"EN\" />", {}},
      {"missing value", "<add key=\"LANGUAGE\" />", {}},
      {"unclosed value", "<add key=\"LANGUAGE\" value=\"EN", {}},
      {"keys are case-sensitive", add("language", "EN"), {}},
      {"any element starting with add counts", "<address key=\"LANGUAGE\" value=\"EN\"/>", {{}, {}, Language::en}},
      {"comments are not recognised", "<!-- " + add("LANGUAGE", "EN") + " -->", {{}, {}, Language::en}},
      {"byte-order mark before the first element", "\xEF\xBB\xBF<?xml version=\"1.0\"?>" + add("FONT_SIZE", "20"),
       {{}, 20.0f, {}}},
      {"first key= occurrence, even inside another name",
       "<add monkey=\"FONT_SIZE\" key=\"LANGUAGE\" value=\"30\"/>", {{}, 30.0f, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the whole config, so a key that wrongly set another field fails too. Infinity
    // equals itself, so that case needs no special check.
    EXPECT_EQ(parse_legacy_config(c.text), c.expected);
  }
}

// Only the first entries of the history are kept (no more are used), so a history of
// thousands of entries is read in one pass instead of each entry being looked up among
// all before it; the elements after it are still read.
TEST(LegacyConfig, KeepsOnlyTheHistoryThatIsUsed) {
  std::string history;
  std::vector<std::string> first;
  for (int i = 0; i < 20'000; ++i) {
    // Escaped brackets make sure that kept entries are still decoded, here "&lt;q0&gt;" to "<q0>".
    const std::string entry = "&lt;q" + std::to_string(i) + "&gt;";
    history += entry + "|";
    if (first.size() < config::kMaxSearchHistory) first.push_back("<q" + std::to_string(i) + ">");
  }
  // The list is already full when "late" arrives, so it is dropped, but the font size after it
  // must still be found.
  const LegacyConfig config = parse_legacy_config(add("SEARCH", history) + add("SEARCH", "late") + add("FONT_SIZE", "14"));
  EXPECT_EQ(config.search_history, first);
  EXPECT_EQ(config.font_size, 14.0f);
}

TEST(LegacyConfig, UnescapesEntitiesOnceWithAmpersandLast) {
  // Decoding the ampersand first would give "&lt;" and then "<", which is decoding twice.
  EXPECT_EQ(xml_unescape("&amp;lt;"), "&lt;");
  EXPECT_EQ(xml_unescape("a&amp;amp;b"), "a&amp;b");
  // Numeric references are left as they stand.
  EXPECT_EQ(xml_unescape("&#65;&lt;"), "&#65;<");
  // Decoding "&gt;" inside "&am&gt;p;" leaves "&am>p;", which is not an entity, and lone
  // ampersands pass through unchanged.
  EXPECT_EQ(xml_unescape("&&lt;&am&gt;p;&"), "&<&am>p;&");
}

TEST(LegacyConfig, FloatTexts) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  // The whole text must be a number with at least one digit, and an exponent needs digits of its
  // own. A value too small for a float, such as 1e-60, becomes 0 instead of failing.
  const Case cases[] = {
      {"14", 14.0f}, {"+14", 14.0f}, {"-2.5", -2.5f}, {"1.", 1.0f}, {".5", 0.5f}, {"1e2", 100.0f},
      {"1E+2", 100.0f}, {"1e", std::nullopt}, {"e2", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"0x10", std::nullopt}, {"1,5", std::nullopt}, {"1e-60", 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_float_text(c.text), c.value);
  }
  // 1e60 is beyond the largest float and becomes infinity, not an empty result.
  EXPECT_TRUE(std::isinf(*parse_float_text("1e60")));
  EXPECT_TRUE(std::isinf(*parse_float_text("inf")));
  // NaN is unequal to itself, so the table's comparison could not check it.
  EXPECT_TRUE(std::isnan(*parse_float_text("nAn")));
}

}  // namespace
}  // namespace qmrx::legacy
