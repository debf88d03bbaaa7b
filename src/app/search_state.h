#pragma once
// What the application object keeps of the search panel: the keyword, the hits of the
// running or last search, its status text and the focus request.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "notes/search.h"

namespace qmrx::app {

struct SearchState {
  std::string query;
  std::vector<notes::SearchHit> hits;
  std::string status;
  // The number of the newest search; messages of other searches are dropped.
  std::uint64_t current_id = 0;
  // Present while a search runs.
  std::optional<notes::SearchHandle> running;
  // The keyword field takes the keyboard focus at its next frame.
  bool focus_request = false;
};

}  // namespace qmrx::app
