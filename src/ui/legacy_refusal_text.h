#pragma once
// The UI text of each reason an old note is not imported, shared by the import dialog
// and the report after the import.

#include <cstddef>
#include <string>

#include "legacy/import_plan.h"
#include "ui/text.h"

namespace qmrx::ui {

inline std::size_t refusal_text_index(legacy::LegacyRefusalReason reason) {
  using R = legacy::LegacyRefusalReason;
  switch (reason) {
    case R::NameTooLong: return 249;
    case R::NameNotAllowed: return 250;
    case R::LinkOnTheWay: return 251;
    case R::NameNotUtf8: return 252;
    case R::CannotBeRead: return 253;
    case R::NotRegularFile: return 254;
    case R::SettingsTooLarge: return 255;
    case R::TooDeep: return 256;
    case R::PathTooLong: return 257;
    case R::FileOnTheWay: return 258;
    case R::IgnoredName: return kTextIgnoredName;
  }
  return 250;
}

// "{relative path} ({reason})", or "{relative path} ({reason}: {system's text})".
inline std::string refusal_line(const legacy::LegacyRefusal& refusal, config::Language language) {
  std::string line = refusal.relative;
  line += " (";
  line += ui_text(language, refusal_text_index(refusal.reason));
  if (!refusal.detail.empty()) {
    line += ": ";
    line += refusal.detail;
  }
  line += ')';
  return line;
}

}  // namespace qmrx::ui
