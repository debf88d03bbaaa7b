#pragma once
// The whole user configuration and its TOML file. Loading never fails: whatever is wrong
// with the file, the program starts with usable settings.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace qmrx::config {

enum class Language : std::uint8_t { zh, en };
enum class ThemeChoice : std::uint8_t { system, light, dark };
enum class ColorScheme : std::uint8_t { blue, red, gray };
enum class StartupOpen : std::uint8_t { todo, last_note };
enum class DeleteProtection : std::uint8_t { confirm, type_name, none };
enum class ConflictPolicy : std::uint8_t { keep_both };

inline constexpr float kMinFontSize = 8.0f;
inline constexpr float kMaxFontSize = 72.0f;
inline constexpr std::size_t kMaxSearchHistory = 30;

struct SyncSettings {
  bool auto_sync = true;
  std::uint32_t interval_minutes = 5;
  bool paused = false;
  std::string device_name;
  ConflictPolicy conflict_policy = ConflictPolicy::keep_both;
  std::uint32_t max_file_mb = 5;
  bool operator==(const SyncSettings&) const = default;
};

struct GoogleSettings {
  std::string client_id;
  std::string client_secret;
  std::string scope;
  bool operator==(const GoogleSettings&) const = default;
};

struct Settings {
  Language language = Language::zh;
  ThemeChoice theme = ThemeChoice::system;
  ColorScheme color_scheme = ColorScheme::blue;
  float font_size = 18.0f;
  bool word_wrap = false;
  bool show_line_numbers = true;
  std::string notes_dir;
  StartupOpen startup_open = StartupOpen::todo;
  std::string last_opened;
  std::vector<std::string> search_history;
  bool search_ignore_case = true;
  bool show_search_panel = true;
  float left_panel_width = 260.0f;
  float right_panel_width = 320.0f;
  DeleteProtection delete_protection = DeleteProtection::confirm;
  bool use_os_trash = true;
  SyncSettings sync;
  GoogleSettings google;

  bool operator==(const Settings&) const = default;

  // A deep copy (the record holds only values, so a copy is independent).
  Settings clone() const { return *this; }
  // Puts a non-empty text at the front of the search history, without repeats.
  void push_search_history(std::string_view text);
  // Removes every entry equal to the text, byte for byte.
  void remove_history_entry(std::string_view text);
  // Brings font size, sync interval, file size limit and history within their limits.
  void apply_limits();
};

// The settings read at start, and whether their file may be saved over.
struct LoadedSettings {
  Settings settings;
  // Set when something stands at the settings file's name (or at the end of its links)
  // that could not be read: the defaults used instead are never saved over it in this run.
  // The read logs it; this is what a save reports.
  std::optional<Error> kept;
};

// Reads the settings file, through its links to a regular file. A file that does not parse
// is copied aside to ".toml.bad" and gives the defaults, as does a missing one.
LoadedSettings read_settings_file(const std::filesystem::path& file);
// The settings of `read_settings_file` alone.
Settings load_settings(const std::filesystem::path& file);
// Writes the file atomically with mode 0600; where it is a link, the regular file at the
// end of its links is replaced and the links stay. Never replaces anything that could not
// be read back (see settings_file.h).
Result<void> save_settings(const Settings& settings, const std::filesystem::path& file);

// The settings as the TOML text `save_settings` writes.
Result<std::string> settings_to_toml(const Settings& settings);
// The settings read from TOML text; the error's text names what is wrong.
Result<Settings> settings_from_toml(std::string_view text);

}  // namespace qmrx::config
