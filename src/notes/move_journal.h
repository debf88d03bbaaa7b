#pragma once
// The one operation through which the notes manager reports each move or rename it made,
// so the next sync pass can follow it instead of seeing a delete and an add.

#include <string_view>

namespace qmrx::notes {

class MoveJournal {
 public:
  virtual ~MoveJournal() = default;
  // Called after the move succeeded; never fails the move.
  virtual void record_move(std::string_view from, std::string_view to) = 0;
};

}  // namespace qmrx::notes
