#pragma once
// The one modal dialog of the window: a plain value, replaced whole when another opens.
// The shell opens the kinds below itself; the note commands and the other windows add theirs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qmrx::app {

// The action waiting behind the unsaved-changes question.
namespace pending {
struct OpenNote {
  std::string path;
  // Character offset and selection length, from a search hit.
  std::optional<std::pair<std::size_t, std::size_t>> position;
};
struct NewNote {
  std::optional<std::string> folder;
};
struct Quit {};
struct Reload {};
struct CloseNote {};
}  // namespace pending
using PendingAction = std::variant<pending::OpenNote, pending::NewNote, pending::Quit, pending::Reload,
                                   pending::CloseNote>;

namespace dialog {
struct UnsavedChanges {
  PendingAction action;
};
// The general message dialog.
struct Error {
  std::string title;
  std::string message;
};
struct ConfirmMassDelete {
  std::uint64_t deletions = 0;
  std::uint64_t total = 0;
};
}  // namespace dialog

using Dialog = std::variant<dialog::UnsavedChanges, dialog::Error, dialog::ConfirmMassDelete>;

}  // namespace qmrx::app
