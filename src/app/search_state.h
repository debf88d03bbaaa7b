#pragma once
// What the application object keeps of the search panel: the keyword, the hits of the
// running or last search, its status text, what the editor highlights and the focus request.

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

struct SearchState {
  std::string query;
  std::vector<notes::SearchHit> hits;
  std::string status;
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
