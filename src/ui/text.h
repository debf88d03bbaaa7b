#pragma once
// Every text the window shows, in Traditional Chinese and English, by a fixed index.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "config/settings.h"

namespace qmrx::ui {

inline constexpr std::size_t kUiTextCount = 279;

// Texts the table gained after its first 245, by name.
inline constexpr std::size_t kTextConflictPairChanged = 245;
inline constexpr std::size_t kTextSyncCouldNotStart = 246;
inline constexpr std::size_t kTextBackupLeftOut = 264;
inline constexpr std::size_t kTextUnreadableEntries = 265;
inline constexpr std::size_t kTextRestoreStopped = 266;
inline constexpr std::size_t kTextSettingsNotSaved = 274;
inline constexpr std::size_t kTextIgnoredName = 275;
// The colour schemes' names, blue, red and grey in this order, as each theme calls them.
inline constexpr std::size_t kTextLightSchemeNames = 231;
inline constexpr std::size_t kTextDarkSchemeNames = 276;

// The text with `index` (below kUiTextCount) in the column of `language`; zh reads the
// Chinese column, every other value the English one.
std::string_view ui_text(config::Language language, std::size_t index);

// The text naming `scheme` where the user picks it: "Light blue" in the light theme, "Dark
// blue" in the dark one.
std::size_t scheme_name_text(config::ColorScheme scheme, bool dark);

// Replaces each "{key}" by its value, pair by pair in the order given; the result of one
// pair is the input of the next. No escaping: other braces stay as they are.
std::string fill_template(std::string_view text,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

// The UI text column of one language, handed to the panels and windows.
class UiTexts {
 public:
  explicit UiTexts(config::Language language) : language_(language) {}
  std::string_view operator[](std::size_t index) const { return ui_text(language_, index); }
  config::Language language() const { return language_; }

 private:
  config::Language language_;
};

}  // namespace qmrx::ui
