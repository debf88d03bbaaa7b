#pragma once
// Logging to standard error with one named logger per target. The filter comes from
// QMRX_LOG ("prefix=level" directives, comma-separated; the longest matching prefix
// wins; a bare level is the default), the colour style from QMRX_LOG_STYLE.

#include <spdlog/logger.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmrx::log {

namespace target {
inline constexpr std::string_view startup = "Quillmarrowex";
inline constexpr std::string_view config = "quill_marrowex::config";
inline constexpr std::string_view app = "quill_marrowex::app";
inline constexpr std::string_view fonts = "quill_marrowex::ui::fonts";
inline constexpr std::string_view worker = "quill_marrowex::sync::worker";
inline constexpr std::string_view engine = "quill_marrowex::sync::engine";
inline constexpr std::string_view database = "quill_marrowex::sync::database";
inline constexpr std::string_view local_scan = "quill_marrowex::sync::local_scan";
inline constexpr std::string_view drive_client = "quill_marrowex::sync::google_drive::client";
}  // namespace target

inline constexpr std::string_view kDefaultFilter = "quill_marrowex=info,warn";

class LogFilter {
 public:
  // Unknown level words and empty directives are skipped.
  static LogFilter parse(std::string_view spec);
  spdlog::level::level_enum level_for(std::string_view target) const;

 private:
  struct Directive {
    std::string prefix;
    spdlog::level::level_enum level;
  };
  std::vector<Directive> directives_;
  spdlog::level::level_enum default_level_ = spdlog::level::err;
};

enum class ColorStyle { Automatic, Always, Never };
ColorStyle parse_color_style(const char* value);

// Installs the sink and the filter from the environment; later calls do nothing.
void init_from_env();

// The logger of a target, created on first use with the filter's level for it.
std::shared_ptr<spdlog::logger> get(std::string_view target);

}  // namespace qmrx::log
