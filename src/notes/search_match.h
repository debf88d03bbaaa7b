#pragma once
// The matching core of the search: finds a keyword's occurrences in a text and reports
// them with character positions. The results are those of comparing the folded keyword with
// the folded characters of each line at every position, left to right, without overlap;
// the work is done on the UTF-8 bytes as they are, by the byte forms the keyword can take.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notes/search_forms.h"

namespace qmrx::notes {

struct SearchHit;

class KeywordMatcher {
 public:
  KeywordMatcher(std::string_view keyword, bool ignore_case);

  // False only when `bytes`, a part of a text, holds no match, so that a text none of whose
  // parts (overlapping by `piece_overlap` bytes) holds one has no hit. Always true for a
  // keyword with U+FFFD, which also matches invalid bytes.
  bool may_match(std::string_view bytes) const;
  std::size_t piece_overlap() const;

  // Appends at most `limit` hits of `text` (valid UTF-8 or not) to `hits`; returns how many.
  std::size_t find_all(std::string_view path, std::string_view text, std::vector<SearchHit>& hits,
                       std::size_t limit);

 private:
  std::optional<KeywordForms> forms_;  // none: the keyword never matches
  std::size_t needle_chars_ = 0;
  bool needle_has_replacement_ = false;
  std::string valid_;  // scratch buffer of a text with invalid sequences replaced
};

// True when `bytes` is well-formed UTF-8; fast on ASCII runs.
bool is_valid_utf8(std::string_view bytes);

}  // namespace qmrx::notes
