#pragma once
// What the application object keeps of the search panel: the keyword, the hits of the
// running or last search, its status text, what the editor highlights and the focus request.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "notes/search.h"

namespace qmrx::app {

// The term the editor marks in the open note.
struct SearchHighlight {
  std::string term;
  bool ignore_case = false;
  bool operator==(const SearchHighlight&) const = default;
};

// How the last search ended and with how many hits: kept as its parts, so the line that
// says it follows a change of language.
struct SearchOutcome {
  // The UI text of the line: completed, cancelled, or stopped at the hit limit.
  std::size_t text_index = 0;
  std::size_t total = 0;
  bool operator==(const SearchOutcome&) const = default;
};

struct SearchState {
  std::string query;
  std::vector<notes::SearchHit> hits;
  std::optional<SearchOutcome> status;
  std::optional<SearchHighlight> highlight;
  // Present while a search runs.
  std::optional<notes::SearchHandle> running;
  // The number of the newest search; messages of other searches are dropped.
  std::uint64_t current_id = 0;
  // The keyword field takes the keyboard focus at its next frame.
  bool focus_request = false;
};

// What a search button or Enter in the keyword field asks for.
enum class SearchAction { None, File, Folder };

}  // namespace qmrx::app
