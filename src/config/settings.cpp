/*
 * Loads and saves the settings and keeps their values within bounds. A load takes the file's bytes
 * through a UTF-8 check, the TOML reader and `apply_limits`; a failure on the way yields defaults,
 * and only an unreadable file also fills `kept`. `save_settings` does not know about `kept`: it
 * makes its own check of the target through `settings_save_target`.
 */
#include "config/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "config/settings_file.h"
#include "notes/files.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/utf8.h"

namespace qmrx::config {

void Settings::apply_limits() {
  const Settings defaults;
  // A NaN would pass every comparison below; the editor needs a real size.
  if (std::isnan(font_size)) font_size = defaults.font_size;
  // `std::clamp` is not used on the widths; only NaN is replaced, by 260 and 320.
  if (std::isnan(left_panel_width)) left_panel_width = defaults.left_panel_width;
  if (std::isnan(right_panel_width)) right_panel_width = defaults.right_panel_width;
  font_size = std::clamp(font_size, kMinFontSize, kMaxFontSize);
  // Values from a hand-edited file are pulled to the nearest bound: 0 minutes becomes 1, and 5000
  // becomes 1440.
  sync.interval_minutes = std::clamp<std::uint32_t>(sync.interval_minutes, 1, 1440);
  sync.max_file_mb = std::clamp<std::uint32_t>(sync.max_file_mb, 1, 5);
  // New entries go in at the front, so cutting the tail drops the oldest.
  if (search_history.size() > kMaxSearchHistory) search_history.resize(kMaxSearchHistory);
}

void Settings::remove_history_entry(std::string_view text) { std::erase(search_history, text); }

void Settings::push_search_history(std::string_view text) {
  if (text.empty()) return;
  // Removing first makes a repeat move to the front: pushing "b" onto a, b, c gives b, a, c.
  remove_history_entry(text);
  search_history.insert(search_history.begin(), std::string(text));
  if (search_history.size() > kMaxSearchHistory) search_history.resize(kMaxSearchHistory);
}

LoadedSettings read_settings_file(const std::filesystem::path& file) {
  auto bytes = read_settings_bytes(file);
  if (!bytes) {
    // Asked only after the read failed. A link that leads nowhere is not absent, so it goes on to
    // the warning and sets `kept`.
    if (settings_file_absent(file)) return {};
    Error kept = std::move(bytes.error())
                     .context(fmt::format("{} could not be read at start, so it is not saved over", fs::display(file)));
    log::get(log::target::config)->warn("config file unreadable, using defaults: {}", kept.to_string());
    return {Settings{}, std::move(kept)};
  }

  // Text that is not UTF-8 is kept aside like any unreadable file, so the next save
  // does not destroy it unseen.
  auto parsed = utf8::is_valid(*bytes) ? settings_from_toml(*bytes)
                                       : Result<Settings>(fail("stream did not contain valid UTF-8"));
  if (!parsed) {
    log::get(log::target::config)->warn("config parse error, using defaults: {}", parsed.error().to_string());
    auto bad = file;
    // Only the last extension is replaced, so "config.toml" becomes "config.toml.bad" beside it.
    bad.replace_extension("toml.bad");
    // A failed copy is ignored on purpose: the program still starts with defaults.
    [[maybe_unused]] auto copied = notes::atomic_write_private(bad, *bytes);
    return {};
  }
  parsed->apply_limits();
  return {std::move(*parsed), std::nullopt};
}

Settings load_settings(const std::filesystem::path& file) { return read_settings_file(file).settings; }

Result<void> save_settings(const Settings& settings, const std::filesystem::path& file) {
  auto text = settings_to_toml(settings);
  if (!text) return fail(std::move(text.error()).context("serialising settings"));
  auto target = settings_save_target(file);
  if (!target) return fail(std::move(target.error()).context(fmt::format("writing {}", fs::display(file))));
  // The file can hold the OAuth client secret.
  return notes::atomic_write_private(*target, *text);
}

}  // namespace qmrx::config
