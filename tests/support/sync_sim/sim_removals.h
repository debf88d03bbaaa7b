#pragma once
// What the engine took away, place by place (each device's notes folder, and Drive). The
// simulation looks at every place before and after each of its own steps: what left a
// place between two of its steps went with the engine. A version the engine removes must be
// found afterwards in that place's own trash (the program's Trash folder or the system trash
// stand-in for a device, Drive's trash for Drive), unless an edit replaced it, it was still
// live in another place when it went, or it is live somewhere at the end: a note deleted for
// good where it should have been trashed is a loss the user cannot undo, even when the
// deletion was meant.

#include <set>
#include <string>
#include <vector>

namespace qmrx::testing::sim {

class RemovalLedger {
 public:
  using Contents = std::set<std::string>;

  // The contents each place holds now; what left since the last look, and is in no place
  // now, left with the engine.
  void engine_looked(const std::vector<Contents>& places);
  // The same after the simulation's own step: what left, the user or a third party took.
  void simulation_looked(const std::vector<Contents>& places);

  // One line per version the engine removed from a place that is not in that place's
  // trash, nor live anywhere (`live`), nor replaced by an edit (`edited_over`).
  std::vector<std::string> check(const std::vector<std::string>& place_names, const std::vector<Contents>& trashes,
                                 const Contents& live, const Contents& edited_over) const;

 private:
  void back_again(const std::vector<Contents>& places);

  std::vector<Contents> last_;
  std::vector<Contents> removed_;
};

}  // namespace qmrx::testing::sim
