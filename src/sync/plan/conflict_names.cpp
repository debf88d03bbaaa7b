#include "sync/plan/conflict_names.h"

#include <algorithm>

#include "notes/paths.h"
#include "sync/plan/local_names.h"
#include "util/utf8.h"

namespace qmrx::sync {

namespace {

constexpr std::string_view kConflictMark = "_conflict_";
constexpr std::size_t kStemFloor = 32;

// Cuts `text` to at most `bytes` bytes without splitting a character.
std::string_view cut(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  return text.substr(0, utf8::floor_boundary(text, bytes));
}

}  // namespace

std::string conflict_copy_name(std::string_view file_name, std::string_view device, std::string_view time_text) {
  const NameParts parts = split_file_name(file_name);
  std::string device_part = notes::safe_file_name(device);
  std::replace(device_part.begin(), device_part.end(), ' ', '-');

  std::string_view stem = parts.stem;
  std::string_view device_view = device_part;
  const std::size_t fixed = kConflictMark.size() + 1 + time_text.size() + parts.extension.size();
  const std::size_t room = kFileSystemNameLimit > fixed ? kFileSystemNameLimit - fixed : 0;
  if (stem.size() + device_view.size() > room) {
    // The stem gives way first, but keeps a few characters so the copy still reads as
    // its note's; then the device part.
    const std::size_t stem_floor = std::min<std::size_t>(stem.size(), kStemFloor);
    const std::size_t stem_keep = std::max(stem_floor, room > device_view.size() ? room - device_view.size() : 0);
    stem = cut(stem, std::min(stem_keep, room));
    device_view = cut(device_view, room - stem.size());
  }
  std::string name;
  name.reserve(stem.size() + device_view.size() + fixed);
  name.append(stem).append(kConflictMark).append(device_view).append("_").append(time_text).append(parts.extension);
  // Only an extension near the limit itself can still be too long.
  if (name.size() > kFileSystemNameLimit) name.resize(utf8::floor_boundary(name, kFileSystemNameLimit));
  return name;
}

std::optional<std::string> conflict_copy_original_name(std::string_view file_name) {
  const NameParts parts = split_file_name(file_name);
  const auto at = parts.stem.rfind(kConflictMark);
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(parts.stem.substr(0, at)) + std::string(parts.extension);
}

std::string kept_copy_name(std::string_view file_name) {
  const NameParts parts = split_file_name(file_name);
  std::string stem(parts.stem);
  const auto last = stem.rfind(kConflictMark);
  if (last != std::string::npos) {
    const std::string note_stem = stem.substr(0, last);
    stem = (note_stem.empty() ? "(" : note_stem + " (") + stem.substr(last + kConflictMark.size()) + ")";
  }
  // A note's own name may hold the mark too.
  for (auto at = stem.find(kConflictMark); at != std::string::npos; at = stem.find(kConflictMark, at)) {
    stem.replace(at, kConflictMark.size(), " conflict ");
  }
  return stem + std::string(parts.extension);
}

}  // namespace qmrx::sync
