/*
 * Hands out named spdlog loggers that share one stderr sink and take their levels from a filter
 * text. The registry holds the filter and the sink under its mutex. A logger asked for before
 * init_from_env gets the default filter's level; the initialisation then reads the environment and
 * gives existing loggers the new sink and level.
 */
#include "util/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>

namespace qmrx::log {
namespace {

std::optional<spdlog::level::level_enum> parse_level(std::string_view word) {
  static constexpr std::pair<std::string_view, spdlog::level::level_enum> kLevels[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug}, {"info", spdlog::level::info},
      {"warn", spdlog::level::warn},   {"error", spdlog::level::err},   {"off", spdlog::level::off},
  };
  for (const auto& [name, level] : kLevels) {
    // The sizes are compared first because std::equal reads as many characters of the name as the
    // word has. Only the word is lowered, so the table must stay in lower case.
    if (word.size() == name.size() &&
        std::equal(word.begin(), word.end(), name.begin(), [](char a, char b) { return std::tolower(a) == b; })) {
      return level;
    }
  }
  return std::nullopt;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct Registry {
  std::mutex mutex;
  // In force until init_from_env replaces it.
  LogFilter filter = LogFilter::parse(kDefaultFilter);
  spdlog::sink_ptr sink;
  bool initialised = false;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

spdlog::sink_ptr make_sink(ColorStyle style) {
  const auto mode = style == ColorStyle::Always  ? spdlog::color_mode::always
                    : style == ColorStyle::Never ? spdlog::color_mode::never
                                                 : spdlog::color_mode::automatic;
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
  sink->set_pattern("%Y-%m-%dT%H:%M:%S%z %^%-5l%$ %n: %v");
  return sink;
}

}  // namespace

// Reads directives separated by commas. "info,net=debug,ui" sets the default level to info, "net"
// to debug and "ui" to trace. Of several bare levels the last one wins.
LogFilter LogFilter::parse(std::string_view spec) {
  LogFilter filter;
  while (!spec.empty()) {
    const auto comma = spec.find(',');
    const auto directive = trim_ascii(spec.substr(0, comma));
    spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
    if (directive.empty()) continue;
    const auto eq = directive.find('=');
    if (eq == std::string_view::npos) {
      // A word that is not a level name, such as "warning", counts as a target.
      if (auto level = parse_level(directive)) {
        filter.default_level_ = *level;
      } else {
        // A bare target name enables everything below it.
        filter.directives_.push_back({std::string(directive), spdlog::level::trace});
      }
      continue;
    }
    // A directive with an unknown level after the "=" is dropped, and parsing goes on with the
    // next.
    if (auto level = parse_level(trim_ascii(directive.substr(eq + 1)))) {
      filter.directives_.push_back({std::string(trim_ascii(directive.substr(0, eq))), *level});
    }
  }
  return filter;
}

// The longest matching prefix wins, and of equal ones the later. The match is on plain characters,
// so "net" also covers "network"; an empty prefix, from "=debug", matches every target and so
// overrides the default level.
spdlog::level::level_enum LogFilter::level_for(std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    if (target.starts_with(d.prefix) && (best == nullptr || d.prefix.size() >= best->prefix.size())) best = &d;
  }
  return best ? best->level : default_level_;
}

// Unlike level names, these words must match in exact lower case; anything else means automatic.
ColorStyle parse_color_style(const char* value) {
  if (value == nullptr) return ColorStyle::Automatic;
  const std::string_view v(value);
  if (v == "always") return ColorStyle::Always;
  if (v == "never") return ColorStyle::Never;
  return ColorStyle::Automatic;
}

void init_from_env() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Later calls change nothing, even if the environment has changed since.
  if (r.initialised) return;
  r.initialised = true;
  const char* spec = std::getenv("QMRX_LOG");
  r.filter = LogFilter::parse(spec ? std::string_view(spec) : kDefaultFilter);
  r.sink = make_sink(parse_color_style(std::getenv("QMRX_LOG_STYLE")));
  // Loggers made before initialisation take the new sink and level.
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
    logger->sinks() = {r.sink};
    logger->set_level(r.filter.level_for(logger->name()));
  });
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  const std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Looked up again under the lock: another thread may have registered the name since the first
  // look, and spdlog throws when a name is registered twice.
  if (auto existing = spdlog::get(name)) return existing;
  // The first logger made before initialisation creates the sink; later ones share it.
  if (!r.sink) r.sink = make_sink(parse_color_style(std::getenv("QMRX_LOG_STYLE")));
  auto logger = std::make_shared<spdlog::logger>(name, r.sink);
  logger->set_level(r.filter.level_for(name));
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace qmrx::log
