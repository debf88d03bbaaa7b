/*
 * Pure string helpers that turn slash-separated paths into the forms the simulation's checks
 * compare. Two ideas carry them: a name splits into stem and extension, and numbers are peeled off
 * the stem alone. The conflict-copy functions strip that number first, then cut around the marker,
 * while the place key strips and lower-cases segment by segment. Nothing here touches the disk or
 * keeps state beyond constant patterns.
 */
#include "support/sync_sim/sim_names.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "notes/paths.h"

namespace qmrx::testing::sim {
namespace {

constexpr std::string_view kConflictMarker = "_conflict_";

// Where the last conflict marker of a name starts, letter case ignored.
std::size_t conflict_marker(const std::string& name) {
  // Lowering byte by byte keeps the length, so the position found here also fits the original
  // name.
  std::string ascii_lower = name;
  for (auto& c : ascii_lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ascii_lower.rfind(kConflictMarker);
}

}  // namespace

// Empty segments are kept: "a//b" gives "a", "", "b", and an empty path gives one empty segment.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::pair<std::string, std::string> split_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string without_number(const std::string& name) {
  // Numbers start at 2, so "Plan (1)" and "Plan (02)" keep theirs, while "Plan (2) (3).md" loses
  // both and becomes "Plan.md".
  static const std::regex numbered(R"((.*) \(([2-9]|[1-9][0-9]+)\))");
  auto [stem, extension] = split_extension(name);
  std::smatch match;
  while (std::regex_match(stem, match, numbered)) stem = match[1].str();
  return stem + extension;
}

bool under(const std::string& key, const std::string& folder) {
  // The slash check keeps "Work2/a" from counting as below "Work".
  return key == folder || (key.size() > folder.size() && key.starts_with(folder) && key[folder.size()] == '/');
}

bool lies_below_any(const std::string& key, const std::set<std::string>& places) {
  return std::ranges::any_of(places, [&](const std::string& place) { return key != place && under(key, place); });
}

std::string note_path_of_copy(const std::string& path) {
  const auto name = without_number(name_of(path));
  // Needs a name that holds the marker. "Plan_conflict_PC_20240102_030405 (2).md" becomes
  // "Plan.md".
  const auto note_name = name.substr(0, conflict_marker(name)) + split_extension(name).second;
  const auto parent = parent_of(path);
  return parent.empty() ? note_name : parent + "/" + note_name;
}

bool same_device(std::string label, const std::string& named) {
  std::ranges::replace(label, ' ', '-');
  return label.size() == named.size() && std::ranges::equal(label, named, [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

bool is_conflict_copy_name(const std::string& path) { return conflict_marker(name_of(path)) != std::string::npos; }

std::optional<std::string> conflict_copy_device(const std::string& path) {
  const std::string name = without_number(name_of(path));
  const auto marker = conflict_marker(name);
  if (marker == std::string::npos) return std::nullopt;
  static const std::regex device_and_time(R"((.*)_[0-9]{8}_[0-9]{6})");
  const auto stem = split_extension(name.substr(marker + kConflictMarker.size())).first;
  std::smatch match;
  // A name can hold the marker yet lack the digits at its end; it then names no device. The greedy
  // group lets a device name contain underscores itself.
  if (!std::regex_match(stem, match, device_and_time)) return std::nullopt;
  return match[1].str();
}

std::string place_key(const std::string& path) {
  std::string key;
  for (const auto& segment : segments(path)) {
    if (!key.empty()) key += '/';
    // "Work (2)/Plan (3).md" and "work/plan.md" thus share one key.
    key += notes::lowercase_text(without_number(segment));
  }
  return key;
}

}  // namespace qmrx::testing::sim
