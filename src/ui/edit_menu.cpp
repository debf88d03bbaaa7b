/*
 * Draws the small edit menu and carries out its actions on a plain string or a gap text. The menu
 * only reports which entry was chosen; the caller then passes that action to apply_edit_action.
 * Both overloads end in one template that turns character positions into byte offsets, edits the
 * text and returns the selection to show. The entries' rectangles sit in one shared array that
 * each drawing of the menu overwrites.
 */
#include "ui/edit_menu.h"

#include <imgui.h>

#include <algorithm>

#include "util/utf8.h"

namespace qmrx::ui {

namespace {

std::array<ImRect, 5> g_item_rects;

// These overloads hide the difference between the two text types from the template below.
std::string_view whole(const std::string& text) { return text; }
std::string_view whole(const GapText& text) { return text.view(); }
void replace_bytes(std::string& text, std::size_t from, std::size_t to, std::string_view bytes) {
  text.replace(from, to - from, bytes);
}
void replace_bytes(GapText& text, std::size_t from, std::size_t to, std::string_view bytes) { text.replace(from, to, bytes); }

template <class Text>
EditResult apply_to(EditAction action, Text& text, std::size_t start, std::size_t end, bool editable) {
  const std::string_view view = whole(text);
  const std::size_t n = utf8::char_count(view);
  const std::size_t s = std::min(start, n);
  // After clamping, s <= e <= n holds: with 5 characters, start 7 and end 2 both become 5.
  const std::size_t e = std::min(std::max(end, s), n);
  const std::size_t from = utf8::byte_offset(view, s);
  const std::size_t to = utf8::byte_offset(view, e);
  const EditResult unchanged{s, e, false};
  switch (action) {
    case EditAction::Cut: {
      if (!editable || s >= e) return unchanged;
      // The clipboard holds text only up to a U+0000; only what it took is removed.
      const std::size_t taken = std::min(to - from, view.substr(from, to - from).find('\0'));
      // A selection that begins with U+0000 puts nothing on the clipboard, so it stays in the
      // text.
      if (taken == 0) return unchanged;
      // The clipboard is filled before the removal, because the view points into the text that is
      // about to change.
      ImGui::SetClipboardText(std::string(view.substr(from, taken)).c_str());
      replace_bytes(text, from, from + taken, {});
      return {s, s, true};
    }
    case EditAction::Copy:
      if (s >= e) return unchanged;
      ImGui::SetClipboardText(std::string(view.substr(from, to - from)).c_str());
      return unchanged;
    case EditAction::Paste: {
      if (!editable) return unchanged;
      const char* clip = ImGui::GetClipboardText();
      if (clip == nullptr || *clip == '\0') return unchanged;
      const std::string pasted = utf8::decode_lossy(clip);
      replace_bytes(text, from, to, pasted);
      // Counted in characters, not bytes: pasting "né", three bytes, at position 4 puts the caret
      // at 6.
      const std::size_t caret = s + utf8::char_count(pasted);
      return {caret, caret, true};
    }
    case EditAction::Delete:
      if (!editable || s >= e) return unchanged;
      replace_bytes(text, from, to, {});
      return {s, s, true};
    case EditAction::SelectAll: return {0, n, false};
  }
  return unchanged;
}

}  // namespace

const std::array<ImRect, 5>& edit_menu_item_rects() { return g_item_rects; }

void show_edit_menu(std::uint8_t& result, const EditMenuLabels& labels, bool editable, bool has_selection) {
  struct Entry {
    EditAction action;
    const char* shortcut;
    bool enabled;
  };
  const Entry entries[] = {
      {EditAction::Cut, "Ctrl+X", editable && has_selection},
      {EditAction::Copy, "Ctrl+C", has_selection},
      {EditAction::Paste, "Ctrl+V", editable},
      {EditAction::Delete, "Del", editable && has_selection},
      {EditAction::SelectAll, "Ctrl+A", true},
  };
  ImGui::Dummy(ImVec2(180.0f, 0.0f));
  for (const Entry& entry : entries) {
    if (entry.action == EditAction::SelectAll) ImGui::Separator();
    const auto index = static_cast<std::size_t>(entry.action);
    const std::string label(labels[index]);
    ImGui::PushID(static_cast<int>(index));
    if (ImGui::MenuItem(label.c_str(), entry.shortcut, false, entry.enabled)) {
      // Written only on a click, so the caller has to set the slot to kNoEditAction beforehand.
      result = static_cast<std::uint8_t>(entry.action);
      ImGui::CloseCurrentPopup();
    }
    // This reads the last item, so it must come before another item is drawn.
    g_item_rects[index] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::PopID();
  }
}

EditResult apply_edit_action(EditAction action, std::string& text, std::size_t start, std::size_t end, bool editable) {
  return apply_to(action, text, start, end, editable);
}

EditResult apply_edit_action(EditAction action, GapText& text, std::size_t start, std::size_t end, bool editable) {
  return apply_to(action, text, start, end, editable);
}

}  // namespace qmrx::ui
