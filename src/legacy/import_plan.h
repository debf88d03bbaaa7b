#pragma once
// The first step of the one-way import of the predecessor's data: find its notes, its
// Todo note and its configuration file in the folder the user picked, and decide for
// every old note where it goes in the notes folder. Reads only; writes nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "legacy/legacy_config.h"
#include "notes/folder_names.h"
#include "util/error.h"

namespace qmrx::legacy {

inline constexpr std::string_view kLegacyNotesFolder = "Notepad";
inline constexpr std::string_view kTodoName = "start.txt";
inline constexpr std::string_view kTodoPlaceholder = "Welcome!";

enum class LegacyItemStatus : std::uint8_t {
  New = 0,        // nothing stands at the target
  Identical = 1,  // a regular file with the same bytes is already there; nothing is written
  Renamed = 2,    // the old path was taken; the target is a "(legacy N)" name
};

struct LegacyItem {
  std::filesystem::path source;
  std::string target;
  LegacyItemStatus status = LegacyItemStatus::New;

  bool operator==(const LegacyItem&) const = default;
};

// Why an old note (or a folder of them, or the old settings file) is not imported.
enum class LegacyRefusalReason : std::uint8_t {
  NameTooLong,       // a segment, or the numbered name beside a taken one, passes the name limit
  NameNotAllowed,    // a segment the notes folder cannot hold (a reserved name, a leading space, …)
  LinkOnTheWay,      // a folder of its target in the notes folder is a symbolic link
  NameNotUtf8,       // its name, or a folder's on its way, is not UTF-8
  CannotBeRead,      // the note, or the folder holding it, cannot be read
  NotRegularFile,    // a link, FIFO, socket or device
  SettingsTooLarge,  // the settings file passes the size any real one has
  TooDeep,           // more folder levels than the program writes
  PathTooLong,       // its path in the notes folder passes the system's limit
  FileOnTheWay,      // a file in the notes folder has the name of a folder on its way
  IgnoredName,       // a hidden, temporary or system name, which the notes folder never shows
};

struct LegacyRefusal {
  std::filesystem::path source;
  // Its relative path in the old notes folder ("start.txt" for the old Todo note, the
  // file's name for the settings file); a folder's ends with "/". Names that are not
  // UTF-8 are shown with their bad bytes replaced.
  std::string relative;
  LegacyRefusalReason reason = LegacyRefusalReason::NameNotAllowed;
  // The system's text, for a file or folder that cannot be read.
  std::string detail = {};

  bool operator==(const LegacyRefusal&) const = default;
};

// Why one old file cannot be imported.
struct RefusalCause {
  LegacyRefusalReason reason = LegacyRefusalReason::NameNotAllowed;
  std::string detail = {};
  bool operator==(const RefusalCause&) const = default;
};

// The item, or why the old file cannot be imported.
using TargetChoice = std::variant<LegacyItem, RefusalCause>;

struct LegacyImportPlan {
  std::filesystem::path old_dir;
  // The walked files in walk order, then the old Todo note.
  std::vector<LegacyItem> items;
  // Every folder below the old notes folder whose path the notes folder can hold, in walk
  // order, but those whose contents are all left out.
  std::vector<std::string> folders;
  // Every old note, folder of them or settings file that is not imported, in walk order.
  std::vector<LegacyRefusal> refused;
  // Present exactly when the configuration file could be read as UTF-8 text.
  std::optional<LegacyConfig> config;
};

// The lower-cased targets planned so far in one scan.
using PlannedNames = std::unordered_set<std::string>;

Result<LegacyImportPlan> plan_legacy_import(const std::filesystem::path& chosen,
                                            const std::filesystem::path& notes_dir);

// Chooses the target and status of one old file, which the caller found readable, and adds
// the target to `planned`; `names` lists the notes folder once per folder for the scan. An
// old file whose target cannot be written, or whose read for a comparison fails, is
// refused with its reason.
Result<TargetChoice> legacy_target_name(const std::filesystem::path& source, std::string_view relative,
                                        const std::filesystem::path& notes_dir, PlannedNames& planned,
                                        notes::FolderNames& names);

// True when the notes folder's Todo note is a regular file still holding only the
// "Welcome!" placeholder (white space around it aside).
bool is_todo_placeholder(const std::filesystem::path& notes_dir);

// Why a relative path the notes folder cannot hold is refused; none when it can.
std::optional<LegacyRefusalReason> refusal_of_path(const std::filesystem::path& notes_dir, std::string_view relative);

}  // namespace qmrx::legacy
