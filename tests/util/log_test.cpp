/*
 * Checks how a filter text is parsed into levels per target and how the colour setting is read.
 * Entries are separated by commas: name=level applies to targets starting with that name, and a
 * level alone applies to all others.
 */
#include "util/log.h"

#include <gtest/gtest.h>

namespace qmrx::log {
namespace {

using spdlog::level::level_enum;

TEST(LogFilter, LongestPrefixWinsAndBareLevelIsTheDefault) {
  struct Case {
    std::string_view spec;
    std::string_view target;
    level_enum level;
  };
  // The longest matching name wins wherever it stands in the list, so sync::worker gets debug in
  // either order. Names are case-sensitive, a name without a level means trace, and an empty
  // filter leaves err.
  const Case cases[] = {
      {kDefaultFilter, "quill_marrowex::sync::engine", level_enum::info},
      {kDefaultFilter, "Quillmarrowex", level_enum::warn},
      {kDefaultFilter, "hyper", level_enum::warn},
      {"quill_marrowex=info,quill_marrowex::sync=debug", "quill_marrowex::sync::worker", level_enum::debug},
      {"quill_marrowex::sync=debug,quill_marrowex=info", "quill_marrowex::sync::worker", level_enum::debug},
      {"quill_marrowex::sync=debug,quill_marrowex=info", "quill_marrowex::config", level_enum::info},
      {"debug", "anything", level_enum::debug},
      {"", "anything", level_enum::err},
      {"quill_marrowex=loud,warn", "quill_marrowex::app", level_enum::warn},  // an unknown level is skipped
      {" quill_marrowex = error , info ", "quill_marrowex::app", level_enum::err},
      {"quill_marrowex", "quill_marrowex::app", level_enum::trace},
      {"off", "quill_marrowex::app", level_enum::off},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LogFilter::parse(c.spec).level_for(c.target), c.level) << c.spec << " / " << c.target;
  }
}

TEST(LogFilter, ColourStyleWords) {
  EXPECT_EQ(parse_color_style("always"), ColorStyle::Always);
  EXPECT_EQ(parse_color_style("never"), ColorStyle::Never);
  EXPECT_EQ(parse_color_style("auto"), ColorStyle::Automatic);
  // A null pointer, which getenv returns for an unset variable, counts as automatic.
  EXPECT_EQ(parse_color_style(nullptr), ColorStyle::Automatic);
}

}  // namespace
}  // namespace qmrx::log
