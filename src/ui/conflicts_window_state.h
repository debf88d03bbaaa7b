#pragma once
// The conflicts window's state and its two results per frame, apart from the drawing: the
// application object keeps the state, the window's body changes it, and the rules of
// selecting a pair, merging by hand and settling a pair are plain functions tested
// without a window.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sync/apply/conflict_copies_listing.h"
#include "sync/apply/conflict_diff.h"
#include "sync/db/records.h"

namespace qmrx::ui {

// The user's decision on one pair.
struct ConflictChoice {
  struct KeepLocal {};
  struct KeepOther {};
  struct KeepBoth {};
  struct Merged {
    std::string text;
  };
  using Variant = std::variant<KeepLocal, KeepOther, KeepBoth, Merged>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  ConflictChoice(T&& choice) : value(std::forward<T>(choice)) {}  // NOLINT: implicit by design

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }

  Variant value;
};

// One line of the diff view, as a place in one of the two texts: the line without its
// trailing "\r" and "\n" characters. Places, not views, so the state can move.
struct DiffViewLine {
  sync::DiffLineKind kind = sync::DiffLineKind::Same;
  std::size_t offset = 0;
  std::size_t length = 0;
  bool operator==(const DiffViewLine&) const = default;
};

// The SHA-256 digests of the two files' bytes as they were read for the window; none for
// a file that could not be read (or, for the note, that does not exist).
struct ConflictPairDigests {
  std::optional<std::string> note;
  std::optional<std::string> copy;
  bool operator==(const ConflictPairDigests&) const = default;
};

struct ConflictsWindowState {
  // Row of `copies`; none after opening and after every settled pair.
  std::optional<std::size_t> selected;
  std::vector<sync::ConflictCopyEntry> copies;
  // (this device's text, the other version's text), read when a row was clicked.
  std::optional<std::pair<std::string, std::string>> loaded;
  // What `loaded` was read from: a choice is carried out only while both files still hold it.
  ConflictPairDigests seen;
  // The diff of `loaded`, made when it was read: a frame only draws it.
  std::vector<DiffViewLine> diff;
  // Present in merge mode.
  std::optional<std::string> merge_text;
  // True until the listing of the copies has arrived.
  bool listing = true;
  // The listing this window waits for; any other is stale.
  std::uint64_t generation = 0;
  // A copy to select as soon as the listing holds it (the window was opened from its mark
  // in the tree).
  std::optional<std::string> select_on_listing;
};

// What the body reports in one frame.
struct ConflictsWindowResults {
  // The id of a notice the user dismissed.
  std::optional<std::int64_t> dismissed;
  // A row of `copies` and the decision on it.
  std::optional<std::pair<std::size_t, ConflictChoice>> chosen;
};

// A row click: selects it, reads both files afresh (an unreadable side is empty), notes
// their digests and leaves merge mode.
void select_conflict_row(ConflictsWindowState& state, std::size_t index, const std::filesystem::path& notes_dir);

// The digests of the pair's two files as they are now.
ConflictPairDigests conflict_pair_digests(const std::filesystem::path& notes_dir,
                                          const sync::ConflictCopyEntry& entry);

// Selects the row of this copy (when the list holds it) as a click on it does.
void select_conflict_copy(ConflictsWindowState& state, std::string_view copy_path,
                          const std::filesystem::path& notes_dir);

// Takes the listing of `generation`; false (and nothing changed) when it is stale.
bool accept_conflict_listing(ConflictsWindowState& state, std::uint64_t generation,
                             std::vector<sync::ConflictCopyEntry> copies, const std::filesystem::path& notes_dir);

// "Merge manually": the merge text with markers labelled for this device and the other
// version.
void start_manual_merge(ConflictsWindowState& state, std::string_view this_label, std::string_view other_label);

// A settled pair leaves the list (the rows behind it move up); the selection, the loaded
// texts and a merge text go.
void remove_settled_copy(ConflictsWindowState& state, std::string_view copy_path);

// The records without a conflict copy, in their order.
std::vector<const sync::ConflictRecord*> sync_notices(const std::vector<sync::ConflictRecord>& records);

// The diff view's lines of a pair, in diff order.
std::vector<DiffViewLine> diff_view_lines(std::string_view this_text, std::string_view other_text);
// The text a diff line shows: its bytes in the text it comes from (this device's for
// removed and shared lines, the other version's for added ones).
std::string_view diff_line_text(const DiffViewLine& line, std::string_view this_text, std::string_view other_text);

}  // namespace qmrx::ui
