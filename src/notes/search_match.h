#pragma once
// The matching core of the search: finds a keyword's occurrences in a text and reports
// them with character positions. The results are those of comparing the folded keyword with
// the folded characters of each line at every position, left to right, without overlap;
// the work is done on UTF-8 bytes, folding only when letter case can matter.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qmrx::notes {

struct SearchHit;

class KeywordMatcher {
 public:
  KeywordMatcher(std::string_view keyword, bool ignore_case);

  // Appends at most `limit` hits of `text` (valid UTF-8 or not) to `hits`; returns how many.
  std::size_t find_all(std::string_view path, std::string_view text, std::vector<SearchHit>& hits,
                       std::size_t limit);

 private:
  enum class Mode { Never, Exact, AsciiFold, FullFold };
  // The text as it is compared: itself, or folded into `folded_`.
  std::string_view prepare(std::string_view text);

  Mode mode_ = Mode::Never;
  std::string needle_;  // folded when letter case is ignored
  std::size_t needle_chars_ = 0;
  bool needle_has_replacement_ = false;
  std::string folded_;  // scratch buffer of the folded text
  std::string valid_;   // scratch buffer of a text with invalid sequences replaced
};

// True when `bytes` is well-formed UTF-8; fast on ASCII runs.
bool is_valid_utf8(std::string_view bytes);

}  // namespace qmrx::notes
