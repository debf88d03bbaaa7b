#pragma once
// What the sync simulation expects of every content it wrote, kept without the engine's
// code. Each edit writes a content no other edit writes, so a content names one version of
// one note. After the settle:
// - live: every version that no later edit or deletion of its own note replaced (both
//   sides of a conflict are such versions) is in the synced trees;
// - trashed: a version someone deleted may end in a trash (the program's Trash folder or
//   Drive's trash), or nowhere;
// - deleted: a version someone replaced or deleted is not in the synced trees again.
// The engine copies a version under a second name when it keeps both sides of a conflict
// or finds one item twice; a version seen that way is no longer one note's and is left out
// of the last check.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qmrx::testing::sim {

// path -> content; folders have none.
using Tree = std::map<std::string, std::optional<std::string>>;

class ContentOracle {
 public:
  // A new version written by a create or an edit.
  void written(const std::string& content);
  // A version an edit wrote over, or a deletion removed, where the one who did it saw it.
  void replaced(const std::string& content);
  // A version that may stay or go: an edit too large to sync replaced it on one side only.
  void left_open(const std::string& content);
  // A version brought back from a trash by hand.
  void restored(const std::string& content);
  // A version moved behind the program's back: the engine may take it for a new note when
  // another file takes its old path, so it may outlive its note.
  void moved_unseen(const std::string& content);

  // Notes the versions that the engine copied: twice in one tree, or under a conflict
  // copy's name.
  void observe(const std::vector<const Tree*>& trees);

  // The three checks; `live` are the trees after the settle, `synced` the same without the
  // places a note over the size limit holds up (an older version may wait there), `trashes`
  // every trashed content. One line per fault; empty when all hold.
  std::vector<std::string> check(const std::vector<const Tree*>& live, const std::vector<const Tree*>& synced,
                                 const std::multiset<std::string>& trashes) const;

  bool required(const std::string& content) const { return live_.contains(content); }

 private:
  std::set<std::string> live_;
  std::set<std::string> gone_;
  std::set<std::string> copied_;
};

// A conflict copy's name holds this between the note's stem and the device.
bool is_conflict_copy_name(const std::string& path);

}  // namespace qmrx::testing::sim
