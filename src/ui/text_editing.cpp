/*
 * Applies edits to a text buffer and keeps the selection and the undo history in step with it. The
 * selection counts characters while history steps hold byte offsets, so apply converts before it
 * edits. User edits go through apply, which changes the text by raw_replace and then records a
 * step or extends the last one; undo and redo replay steps through raw_replace directly. Steps are
 * valid only for the text they were recorded on, so they must be undone and redone in strict
 * order, and a new edit drops the redo steps.
 */
#include "ui/text_editing.h"

#include <algorithm>
#include <utility>

#include "ui/text_words.h"

namespace qmrx::ui {

namespace {

// Enough for long sessions; the oldest steps go first.
constexpr std::size_t kMaxUndoSteps = 1000;
// 64 MiB of removed plus inserted text, summed over the undo steps; steps waiting in redo are not
// counted.
constexpr std::size_t kMaxUndoBytes = 64u << 20;

// The empty check is needed because all_of is true for an empty range.
bool is_space_text(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

// A plain string has no revision to record, so the synced revision becomes 0.
void TextEditing::reset(std::string_view text) {
  buffer_.assign(text);
  synced_revision_ = 0;
  after_reset();
}

void TextEditing::reset(const GapText& text) {
  buffer_.assign(text);
  synced_revision_ = text.revision();
  after_reset();
}

// Keeps the selection as far as the new text reaches, but drops the history, whose byte offsets
// belong to the old text.
void TextEditing::after_reset() {
  const std::size_t n = buffer_.char_count();
  selection_ = {std::min(selection_.anchor, n), std::min(selection_.caret, n)};
  undo_.clear();
  redo_.clear();
  history_bytes_ = 0;
  run_open_ = false;
}

// Takes over a text changed elsewhere as one undoable step that covers just the differing middle,
// and returns true only if the text differed. From "abcd" to "abXd" the prefix is 2 and the suffix
// 1, so "c" at [2, 3) becomes "X".
bool TextEditing::sync_external(const GapText& outside) {
  if (mirrors(outside)) return false;
  // Rare (a reload, a menu edit, another note under the same name): whole views are fine.
  const std::string_view old = buffer_.text().view();
  const std::string_view text = outside.view();
  if (old == text) {
    synced_revision_ = outside.revision();
    return false;
  }
  const auto is_continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  const std::size_t limit = std::min(old.size(), text.size());
  // The common bytes may end inside a character: "é" (C3 A9) and "è" (C3 A8) share C3. The loop
  // below then moves back to the character's start, so that the replaced range keeps whole
  // characters.
  std::size_t prefix = static_cast<std::size_t>(std::mismatch(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(limit), text.begin()).first - old.begin());
  while (prefix > 0 && ((prefix < old.size() && is_continuation(old[prefix])) || (prefix < text.size() && is_continuation(text[prefix])))) --prefix;
  // Limited to what the prefix left over, so the two cannot overlap: from "aa" to "aaa" the prefix
  // takes 2, the suffix 0, and one "a" is inserted.
  std::size_t suffix = 0;
  while (suffix < limit - prefix && old[old.size() - 1 - suffix] == text[text.size() - 1 - suffix]) ++suffix;
  while (suffix > 0 && (is_continuation(old[old.size() - suffix]) || is_continuation(text[text.size() - suffix]))) --suffix;
  const std::size_t old_end = old.size() - suffix;
  const std::string inserted(text.substr(prefix, text.size() - suffix - prefix));
  // Copied now, since `old` views the buffer that raw_replace is about to change.
  std::string removed(old.substr(prefix, old_end - prefix));
  const Selection before = selection_;
  // With the mirror detached, raw_replace does not write the change back to it. The changed flag
  // is restored as well, so this step does not count as an edit made here.
  GapText* mirror = std::exchange(mirror_, nullptr);
  const bool changed = changed_;
  raw_replace(prefix, old_end, inserted);
  changed_ = changed;
  mirror_ = mirror;
  synced_revision_ = outside.revision();
  const std::size_t n = buffer_.char_count();
  selection_ = {std::min(selection_.anchor, n), std::min(selection_.caret, n)};
  redo_.clear();
  history_bytes_ += removed.size() + inserted.size();
  undo_.push_back(Step{prefix, std::move(removed), inserted, before, selection_, EditKind::Other});
  run_open_ = false;
  trim_history();
  return true;
}

// Moving the caret closes the current run, so the next typed character starts a new undo step.
void TextEditing::set_caret(std::size_t caret, bool extend) {
  caret = std::min(caret, buffer_.char_count());
  selection_.caret = caret;
  if (!extend) selection_.anchor = caret;
  run_open_ = false;
}

void TextEditing::set_selection(Selection selection) {
  const std::size_t n = buffer_.char_count();
  selection_ = {std::min(selection.anchor, n), std::min(selection.caret, n)};
  run_open_ = false;
}

void TextEditing::select_all() { set_selection({0, buffer_.char_count()}); }

void TextEditing::insert(std::string_view text, EditKind kind) {
  apply(selection_.start(), selection_.end(), text, kind);
}

// Follows the line ending of the first line: if that is "\r\n", a typed "a\nb" becomes "a\r\nb",
// and an existing "\r\n" is left alone. A text of one line has no ending to follow, so the input
// stays as it is.
void TextEditing::type(std::string_view text) {
  const bool crlf = buffer_.line_count() > 1 && buffer_.line_content_end(0) < buffer_.line_end(0);
  if (!crlf || text.find('\n') == std::string_view::npos) {
    insert(text, EditKind::Typing);
    return;
  }
  std::string converted;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) converted += '\r';
    converted += text[i];
  }
  insert(converted, EditKind::Typing);
}

void TextEditing::backspace() {
  if (!selection_.empty()) {
    // Deleting a selection is a step of its own; only deletions of single characters form runs.
    apply(selection_.start(), selection_.end(), {}, EditKind::Other);
  } else if (selection_.caret > 0) {
    apply(prev_char(buffer_, selection_.caret), selection_.caret, {}, EditKind::Backspace);
  }
}

void TextEditing::delete_forward() {
  if (!selection_.empty()) {
    apply(selection_.start(), selection_.end(), {}, EditKind::Other);
  } else if (selection_.caret < buffer_.char_count()) {
    apply(selection_.caret, next_char(buffer_, selection_.caret), {}, EditKind::DeleteForward);
  }
}

std::string TextEditing::selected_text() const {
  const std::size_t from = buffer_.byte_of_char(selection_.start());
  const std::size_t to = buffer_.byte_of_char(selection_.end());
  return buffer_.text().copy(from, to);
}

std::string TextEditing::cut() {
  std::string text = selected_text();
  // The clipboard holds text only up to a U+0000; only what it takes is removed.
  text.resize(std::min(text.size(), text.find('\0')));
  // With "ab", U+0000, "cd" selected, "ab" is removed and returned and the rest stays. If U+0000
  // comes first, nothing is removed.
  if (!text.empty()) {
    const std::size_t start = selection_.start();
    apply(start, start + count_chars(text), {}, EditKind::Other);
  }
  return text;
}

// Changes the text without touching selection or history, which are left to the caller. The mirror
// gets the same byte offsets, so it must hold the same text as the buffer beforehand.
void TextEditing::raw_replace(std::size_t from, std::size_t to, std::string_view text) {
  buffer_.replace(from, to, text);
  if (mirror_) {
    mirror_->replace(from, to, text);
    synced_revision_ = mirror_->revision();
  } else {
    synced_revision_ = 0;
  }
  changed_ = true;
}

bool TextEditing::merges(const Step& top, EditKind kind, std::size_t byte, std::string_view removed,
                         std::string_view inserted) const {
  if (!run_open_ || top.kind != kind) return false;
  switch (kind) {
    case EditKind::Typing:
      // A run ends where a word starts after white space, and at a line break.
      if (!removed.empty() || byte != top.byte + top.inserted.size()) return false;
      if (inserted.find('\n') != std::string_view::npos) return false;
      // A space typed after "ab" joins the step, but "c" after "ab " starts a new one, so undo
      // goes back word by word.
      return !(is_space_text(top.inserted.substr(top.inserted.size() - 1)) && !is_space_text(inserted));
    // Backspacing moves left, so the removed piece must end where the step begins; deleting
    // forward stays at the same byte.
    case EditKind::Backspace: return inserted.empty() && top.inserted.empty() && byte + removed.size() == top.byte;
    case EditKind::DeleteForward: return inserted.empty() && top.inserted.empty() && byte == top.byte;
    case EditKind::Other: return false;
  }
  return false;
}

void TextEditing::apply(std::size_t from_char, std::size_t to_char, std::string_view text, EditKind kind) {
  const std::size_t from = buffer_.byte_of_char(from_char);
  const std::size_t to = buffer_.byte_of_char(to_char);
  // Returns before redo is cleared, so an edit that changes nothing does not cost the user the
  // redo steps.
  if (from == to && text.empty()) return;
  std::string removed = buffer_.text().copy(from, to);
  const Selection before = selection_;
  raw_replace(from, to, text);
  const std::size_t caret = from_char + count_chars(text);
  selection_ = {caret, caret};

  redo_.clear();
  if (!undo_.empty() && merges(undo_.back(), kind, from, removed, text)) {
    Step& top = undo_.back();
    if (kind == EditKind::Typing) {
      top.inserted += text;
    } else if (kind == EditKind::Backspace) {
      // Backspace removes from right to left, so each piece goes in front: "c" and then "b" from
      // "abc" gives "bc" at byte 1.
      top.removed.insert(0, removed);
      top.byte = from;
    } else {
      top.removed += removed;
    }
    history_bytes_ += removed.size() + text.size();
    top.after = selection_;
  } else {
    history_bytes_ += removed.size() + text.size();
    undo_.push_back(Step{from, std::move(removed), std::string(text), before, selection_, kind});
  }
  run_open_ = kind != EditKind::Other;
  trim_history();
}

// Drops the oldest steps until both limits hold, but keeps the newest even when it alone exceeds
// the byte limit, so the last edit can still be undone.
void TextEditing::trim_history() {
  std::size_t drop = 0;
  while (drop + 1 < undo_.size() && (undo_.size() - drop > kMaxUndoSteps || history_bytes_ > kMaxUndoBytes)) {
    history_bytes_ -= undo_[drop].removed.size() + undo_[drop].inserted.size();
    ++drop;
  }
  undo_.erase(undo_.begin(), undo_.begin() + static_cast<std::ptrdiff_t>(drop));
}

bool TextEditing::undo() {
  if (undo_.empty()) return false;
  Step step = std::move(undo_.back());
  undo_.pop_back();
  // The inserted text still lies at the step's offset because later steps were undone first; it is
  // swapped for what it had replaced.
  raw_replace(step.byte, step.byte + step.inserted.size(), step.removed);
  selection_ = step.before;
  history_bytes_ -= step.removed.size() + step.inserted.size();
  redo_.push_back(std::move(step));
  run_open_ = false;
  return true;
}

// Mirrors undo and puts the step's bytes back into the total. It needs no trimming, as the step
// returns to a history that was already within the limits.
bool TextEditing::redo() {
  if (redo_.empty()) return false;
  Step step = std::move(redo_.back());
  redo_.pop_back();
  raw_replace(step.byte, step.byte + step.removed.size(), step.inserted);
  selection_ = step.after;
  history_bytes_ += step.removed.size() + step.inserted.size();
  undo_.push_back(std::move(step));
  run_open_ = false;
  return true;
}

// Reading clears the flag, so each call reports the changes since the previous one, undo and redo
// included.
bool TextEditing::take_changed() {
  const bool changed = changed_;
  changed_ = false;
  return changed;
}

}  // namespace qmrx::ui
