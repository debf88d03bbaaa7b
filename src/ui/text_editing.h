#pragma once
// The editing core of the editor without any UI: the buffer, the selection (anchor and
// caret, in characters), edits that keep a mirror text byte-identical, and undo/redo with
// typing runs grouped into one step.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text_buffer.h"

namespace qmrx::ui {

struct Selection {
  std::size_t anchor = 0;
  std::size_t caret = 0;
  std::size_t start() const { return anchor < caret ? anchor : caret; }
  std::size_t end() const { return anchor < caret ? caret : anchor; }
  bool empty() const { return anchor == caret; }
  bool operator==(const Selection&) const = default;
};

// What started an edit; runs of the same typing kind merge into one undo step.
enum class EditKind { Typing, Backspace, DeleteForward, Other };

class TextEditing {
 public:
  TextBuffer& buffer() { return buffer_; }
  const TextBuffer& buffer() const { return buffer_; }
  const Selection& selection() const { return selection_; }

  // Takes a new text (another note, or a change made outside the editor): the selection is
  // clamped and the undo history is dropped.
  void reset(std::string_view text);
  void reset(const GapText& text);
  // Brings the buffer to `text`, changed outside the editor, as one undoable step that
  // replaces only the differing middle. Returns whether anything differed. A text the
  // buffer is known to equal (the one it was reset to or its mirror, in the revision the
  // editor left it) is not compared at all.
  bool sync_external(const GapText& text);
  // Whether the buffer is known to equal `text` in its current revision.
  bool mirrors(const GapText& text) const { return text.revision() == synced_revision_; }
  // Every edit is repeated on this text, which must equal the buffer's text.
  void set_mirror(GapText* mirror) { mirror_ = mirror; }

  // Moves the caret; with `extend` the anchor stays. Closes the current typing run.
  void set_caret(std::size_t caret, bool extend);
  void set_selection(Selection selection);
  void select_all();

  // Replaces the selection by `text` and puts the caret after it.
  void insert(std::string_view text, EditKind kind = EditKind::Other);
  // Typed characters: "\n" becomes the text's own line break ("\r\n" when its first line
  // ends that way).
  void type(std::string_view text);
  void backspace();
  void delete_forward();
  // Removes the selection and returns its text.
  std::string cut();
  std::string selected_text() const;

  bool undo();
  bool redo();
  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }
  // Whether an edit happened since the last call.
  bool take_changed();

 private:
  struct Step {
    std::size_t byte = 0;
    std::string removed;
    std::string inserted;
    Selection before;
    Selection after;
    EditKind kind = EditKind::Other;
  };

  void after_reset();
  void apply(std::size_t from_char, std::size_t to_char, std::string_view text, EditKind kind);
  void raw_replace(std::size_t from, std::size_t to, std::string_view text);
  bool merges(const Step& top, EditKind kind, std::size_t byte, std::string_view removed, std::string_view inserted) const;
  void trim_history();

  TextBuffer buffer_;
  Selection selection_;
  GapText* mirror_ = nullptr;
  // The revision of the outside text the buffer last equalled; 0 when unknown.
  std::uint64_t synced_revision_ = 0;
  std::vector<Step> undo_;
  std::vector<Step> redo_;
  std::size_t history_bytes_ = 0;
  bool run_open_ = false;
  bool changed_ = false;
};

}  // namespace qmrx::ui
