#pragma once
// Line breaks for text that mixes Chinese with Latin words. The toolkit's wrapping breaks only
// at spaces and after a few punctuation marks, so a run of Chinese with no space in it is one
// "word" to it, and a line ends at the last space before it ("…的 Google" / "Drive「…」資料夾。").
// Between two ideographs a line may end anywhere, except before closing punctuation and after
// opening punctuation.

#include <functional>
#include <string>
#include <string_view>

namespace qmrx::ui {

// Whether a line may break between two ideographs (or around one) in `text`.
bool has_ideographs(std::string_view text);

// `text` with "\n" where a line of at most `width` (as `measure` reckons) ends, breaking at
// spaces (dropped at the break) and between ideographs. A Latin word wider than a line keeps
// a line of its own, for the toolkit to cut.
std::string break_between_ideographs(std::string_view text, float width,
                                     const std::function<float(std::string_view)>& measure);

// Draws `text` wrapped at the content region's width: broken as above when it holds
// ideographs, else by the toolkit.
void ideograph_wrapped_text(std::string_view text);

}  // namespace qmrx::ui
