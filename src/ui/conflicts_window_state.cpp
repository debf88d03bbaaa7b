/*
 * Keeps the list of conflict copies and the one chosen pair in step. Choosing a row reads both
 * files, and the digests, the texts and the diff all come from that one read. The selection is a
 * row number, so replacing or shortening the list also clears it, with everything derived from it.
 * A manual merge builds on the texts already loaded and does not go back to the disk.
 */
#include "ui/conflicts_window_state.h"

#include <algorithm>

#include "notes/files.h"
#include "notes/paths.h"

namespace qmrx::ui {

namespace {

// A note as the window reads it: none when it cannot be read (the window shows no error
// for a side it cannot read, only an empty text).
std::optional<notes::DecodedText> read_side(const std::filesystem::path& notes_dir,
                                            const std::optional<std::string>& relative) {
  if (!relative) return std::nullopt;
  auto decoded = notes::read_text_file(notes::join_segments(notes_dir, *relative));
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

std::optional<std::string> digest_of(const std::optional<notes::DecodedText>& side) {
  if (!side) return std::nullopt;
  return side->sha256;
}

// Moves the text out and leaves the digest in place; an unreadable side gives an empty text.
std::string text_of(std::optional<notes::DecodedText>& side) { return side ? std::move(side->text) : std::string(); }

void clear_selection(ConflictsWindowState& state) {
  state.selected.reset();
  state.loaded.reset();
  state.seen = {};
  state.diff.clear();
  state.merge_text.reset();
}

}  // namespace

void select_conflict_row(ConflictsWindowState& state, std::size_t index, const std::filesystem::path& notes_dir) {
  // A row number past the end leaves the earlier selection as it was.
  if (index >= state.copies.size()) return;
  const sync::ConflictCopyEntry& entry = state.copies[index];
  state.selected = index;
  state.merge_text.reset();
  // Each file is read once: the digest and the text shown come from the same bytes.
  auto note = read_side(notes_dir, entry.original_path);
  auto copy = read_side(notes_dir, entry.copy_path);
  state.seen = {digest_of(note), digest_of(copy)};
  std::string this_text = text_of(note);
  std::string other_text = text_of(copy);
  // The diff is made before the strings move into `loaded`. It holds offsets, which stay right
  // after the move, where views into short strings might not.
  state.diff = diff_view_lines(this_text, other_text);
  state.loaded = std::make_pair(std::move(this_text), std::move(other_text));
}

// Reads both files again and leaves the state alone, so the result can be compared with `seen`.
ConflictPairDigests conflict_pair_digests(const std::filesystem::path& notes_dir,
                                          const sync::ConflictCopyEntry& entry) {
  return {digest_of(read_side(notes_dir, entry.original_path)), digest_of(read_side(notes_dir, entry.copy_path))};
}

void select_conflict_copy(ConflictsWindowState& state, std::string_view copy_path,
                          const std::filesystem::path& notes_dir) {
  const auto it = std::ranges::find(state.copies, copy_path, &sync::ConflictCopyEntry::copy_path);
  if (it == state.copies.end()) return;
  select_conflict_row(state, static_cast<std::size_t>(it - state.copies.begin()), notes_dir);
}

bool accept_conflict_listing(ConflictsWindowState& state, std::uint64_t generation,
                             std::vector<sync::ConflictCopyEntry> copies, const std::filesystem::path& notes_dir) {
  // A stale answer returns before `select_on_listing` is taken, so that wish waits for the right
  // listing.
  if (generation != state.generation) return false;
  state.copies = std::move(copies);
  state.listing = false;
  clear_selection(state);
  // Taken out before use: the wish counts for one listing, even when the copy is not in it.
  if (auto wanted = std::exchange(state.select_on_listing, std::nullopt)) {
    select_conflict_copy(state, *wanted, notes_dir);
  }
  return true;
}

void start_manual_merge(ConflictsWindowState& state, std::string_view this_label, std::string_view other_label) {
  if (!state.selected || !state.loaded) return;
  state.merge_text = sync::conflict_diff_lines(state.loaded->first, state.loaded->second, this_label, other_label);
}

void remove_settled_copy(ConflictsWindowState& state, std::string_view copy_path) {
  std::erase_if(state.copies, [&](const sync::ConflictCopyEntry& e) { return e.copy_path == copy_path; });
  // Removing a row shifts those behind it, so a kept `selected` could name another pair.
  clear_selection(state);
}

// The pointers lead into `records` and hold only until that vector changes or goes away.
std::vector<const sync::ConflictRecord*> sync_notices(const std::vector<sync::ConflictRecord>& records) {
  std::vector<const sync::ConflictRecord*> notices;
  for (const auto& record : records) {
    if (!record.copy_path || record.copy_path->empty()) notices.push_back(&record);
  }
  return notices;
}

std::vector<DiffViewLine> diff_view_lines(std::string_view this_text, std::string_view other_text) {
  std::vector<DiffViewLine> out;
  for (const sync::DiffLine& line : sync::line_diff(this_text, other_text)) {
    // The subtraction below relies on `line.text` lying inside the text picked here. With
    // "a\r\nb\n" as this device's text, a shared line "b\n" gives offset 3 and length 1; a blank
    // line gives length 0.
    const std::string_view from = line.kind == sync::DiffLineKind::Added ? other_text : this_text;
    std::string_view shown = line.text;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.remove_suffix(1);
    out.push_back({line.kind, static_cast<std::size_t>(shown.data() - from.data()), shown.size()});
  }
  return out;
}

std::string_view diff_line_text(const DiffViewLine& line, std::string_view this_text, std::string_view other_text) {
  const std::string_view from = line.kind == sync::DiffLineKind::Added ? other_text : this_text;
  // `substr` throws for an offset past the end, while a length that reaches too far is merely cut.
  if (line.offset > from.size()) return {};
  return from.substr(line.offset, line.length);
}

}  // namespace qmrx::ui
