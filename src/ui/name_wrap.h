#pragma once
// Line breaks for messages that carry paths: lines break at spaces, and a path too long for
// a line breaks after one of its "/", so that no file or folder name is cut in two (the
// toolkit's own wrapping cuts a word that does not fit anywhere, and after any ".").

#include <functional>
#include <string>
#include <string_view>

namespace qmrx::ui {

// `text` with "\n" where a line of at most `width` (as `measure` reckons) ends. A name wider
// than a whole line keeps a line of its own; text with neither spaces nor "/" (Chinese, for
// one) is left to the toolkit's wrapping.
std::string break_at_names(std::string_view text, float width, const std::function<float(std::string_view)>& measure);

// The same with the current font, drawn as a wrapped label.
void name_wrapped_label(std::string_view text);

// `text` cut with "…" so that it measures at most `width`; whole when it fits.
std::string cut_to_width(std::string_view text, float width, const std::function<float(std::string_view)>& measure);

}  // namespace qmrx::ui
