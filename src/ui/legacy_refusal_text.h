#pragma once
// The UI text of each reason an old note is not imported, shared by the import dialog
// and the report after the import.

#include <cstddef>
#include <string>

#include "legacy/import_plan.h"
#include "ui/text.h"

namespace qmrx::ui {

inline std::size_t refusal_text_index(legacy::LegacyRefusalReason reason) {
  switch (reason) {
    case legacy::LegacyRefusalReason::NameTooLong: return 249;
    case legacy::LegacyRefusalReason::NameNotAllowed: return 250;
    case legacy::LegacyRefusalReason::LinkOnTheWay: return 251;
  }
  return 250;
}

// "{relative path} ({reason})".
inline std::string refusal_line(const legacy::LegacyRefusal& refusal, config::Language language) {
  std::string line = refusal.relative;
  line += " (";
  line += ui_text(language, refusal_text_index(refusal.reason));
  line += ')';
  return line;
}

}  // namespace qmrx::ui
