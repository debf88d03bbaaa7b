#pragma once
// A keyword as the byte forms its characters can take in UTF-8 text, and a scan over raw
// bytes for the next place where those forms follow one another. A character of the
// keyword matches every character that folds to it (with letter case ignored) or only
// itself; each of those is one complete UTF-8 sequence, so a run of them found in the bytes
// is a run of whole characters in the decoded text, and no character is decoded on the way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmrx::notes {

// The folded form of a character, the search's own rule.
char32_t search_fold(char32_t c);

class KeywordForms {
 public:
  // `keyword` must be valid UTF-8 without a line feed and not empty.
  KeywordForms(std::u32string_view keyword, bool ignore_case);

  struct Match {
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The first match in `text` that begins at or after `from`, found left to right by where
  // it begins; `begin` is npos when there is none.
  Match find(std::string_view text, std::size_t from) const;

  // A byte that may hold any of a few values: (b | mask) == value. It lets through every
  // form's byte at its place, and possibly a few more; candidates are checked afterwards.
  struct BytePattern {
    std::uint8_t mask = 0;
    std::uint8_t value = 0;
  };
  // Two bytes looked at first, at fixed distances from the anchor's start, each fitting
  // one of up to four patterns (the same byte twice when the anchor has one byte).
  struct Probes {
    std::size_t offset[2] = {0, 0};
    BytePattern any_of[2][4] = {};
    int count[2] = {0, 0};
  };
  // The most bytes a match can take.
  std::size_t longest_match() const;
  // The probes' byte offsets from the keyword's first byte (in the forms given to the
  // constructor); which bytes the scan looks at decides its speed, not its results.
  std::pair<std::size_t, std::size_t> probe_offsets() const;

 private:
  // Whether the forms of characters [first, last) match forwards from `pos`; moves `pos`.
  bool forwards(std::string_view text, std::size_t first, std::size_t last, std::size_t& pos) const;
  // The same backwards, ending at `pos`.
  bool backwards(std::string_view text, std::size_t first, std::size_t last, std::size_t& pos) const;
  // The next anchor position at or after `pos` whose probe bytes fit; npos when none.
  std::size_t next_candidate(std::string_view text, std::size_t pos) const;

  std::vector<std::vector<std::string>> forms_;  // per character of the keyword
  std::size_t anchor_first_ = 0;                 // the first character of the probed run
  std::size_t before_anchor_min_ = 0;  // fewest bytes the characters before the anchor take
  Probes probes_;
  bool never_ = false;  // a character nothing folds to
};

}  // namespace qmrx::notes
