#include "config/settings.h"

#include <algorithm>
#include <cmath>

#include "notes/files.h"
#include "util/log.h"
#include "util/utf8.h"

namespace qmrx::config {

void Settings::apply_limits() {
  const Settings defaults;
  // A NaN would pass every comparison below; the editor needs a real size.
  if (std::isnan(font_size)) font_size = defaults.font_size;
  if (std::isnan(left_panel_width)) left_panel_width = defaults.left_panel_width;
  if (std::isnan(right_panel_width)) right_panel_width = defaults.right_panel_width;
  font_size = std::clamp(font_size, kMinFontSize, kMaxFontSize);
  sync.interval_minutes = std::clamp<std::uint32_t>(sync.interval_minutes, 1, 1440);
  sync.max_file_mb = std::clamp<std::uint32_t>(sync.max_file_mb, 1, 5);
  if (search_history.size() > kMaxSearchHistory) search_history.resize(kMaxSearchHistory);
}

void Settings::remove_history_entry(std::string_view text) { std::erase(search_history, text); }

void Settings::push_search_history(std::string_view text) {
  if (text.empty()) return;
  remove_history_entry(text);
  search_history.insert(search_history.begin(), std::string(text));
  if (search_history.size() > kMaxSearchHistory) search_history.resize(kMaxSearchHistory);
}

Settings load_settings(const std::filesystem::path& file) {
  auto bytes = notes::read_file_bytes(file);
  if (!bytes) return Settings{};

  // Text that is not UTF-8 is kept aside like any unreadable file, so the next save
  // does not destroy it unseen.
  auto parsed = utf8::is_valid(*bytes) ? settings_from_toml(*bytes)
                                       : Result<Settings>(fail("stream did not contain valid UTF-8"));
  if (!parsed) {
    log::get(log::target::config)->warn("config parse error, using defaults: {}", parsed.error().to_string());
    auto bad = file;
    bad.replace_extension("toml.bad");
    [[maybe_unused]] auto copied = notes::atomic_write_private(bad, *bytes);
    return Settings{};
  }
  parsed->apply_limits();
  return *parsed;
}

Result<void> save_settings(const Settings& settings, const std::filesystem::path& file) {
  auto text = settings_to_toml(settings);
  if (!text) return fail(std::move(text.error()).context("serialising settings"));
  // The file can hold the OAuth client secret.
  return notes::atomic_write_private(file, *text);
}

}  // namespace qmrx::config
