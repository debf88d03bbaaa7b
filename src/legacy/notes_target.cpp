#include "legacy/notes_target.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "legacy/legacy_files.h"
#include "notes/paths.h"
#include "util/fs.h"

namespace qmrx::legacy {
namespace {

std::vector<std::string> split_segments(std::string_view relative) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    const auto slash = relative.find('/', start);
    segments.emplace_back(relative.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

// The spelling of `name` in `folder`, letter case ignored; none when nothing matches.
std::optional<std::string> existing_spelling(const std::filesystem::path& folder, const std::string& name) {
  struct stat st {};
  if (::lstat((folder / name).c_str(), &st) == 0) return name;
  const std::string wanted = notes::lowercase_text(name);
  for (const std::string& entry : fs::sorted_entry_names(folder)) {
    if (notes::lowercase_text(entry) == wanted) return entry;
  }
  return std::nullopt;
}

Error link_error(const std::filesystem::path& path) {
  return Error(fmt::format("{} is a symbolic link", fs::display(path)));
}

}  // namespace

Result<TargetProbe> probe_target(const std::filesystem::path& notes_dir, std::string_view relative) {
  if (auto invalid = notes::first_invalid_segment(relative)) return fail(fmt::format("invalid name: {}", *invalid));
  const std::vector<std::string> segments = split_segments(relative);
  TargetProbe probe;
  std::filesystem::path folder = notes_dir;
  bool present = true;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    std::string name = segments[i];
    if (present) {
      if (auto spelling = existing_spelling(folder, name)) {
        name = std::move(*spelling);
      } else {
        present = false;
      }
    }
    if (!probe.resolved.empty()) probe.resolved += '/';
    probe.resolved += name;
    folder /= name;
    if (!present) continue;

    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
      present = false;
      continue;
    }
    if (last) {
      probe.kind = S_ISREG(st.st_mode) ? TargetKind::RegularFile : TargetKind::Other;
    } else if (S_ISLNK(st.st_mode)) {
      return fail(link_error(folder));
    } else if (!S_ISDIR(st.st_mode)) {
      // A file where a folder should be: nothing can stand below it.
      present = false;
    }
  }
  return probe;
}

Result<std::string> ensure_folder(const std::filesystem::path& notes_dir, std::string_view relative) {
  auto probe = probe_target(notes_dir, relative);
  if (!probe) return fail(std::move(probe.error()));
  const std::vector<std::string> segments = split_segments(probe->resolved);
  std::filesystem::path folder = notes_dir;
  for (const std::string& segment : segments) {
    folder /= segment;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      if (S_ISLNK(st.st_mode)) return fail(link_error(folder));
      return fail_errno(EEXIST);
    }
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return fail_errno(errno);
  }
  return probe->resolved;
}

std::string name_with_suffix(std::string_view name, std::string_view middle) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{}{}", name, middle);
  return fmt::format("{}{}{}", name.substr(0, dot), middle, name.substr(dot));
}

std::string join_relative(const std::optional<std::string>& parent, std::string_view name) {
  return parent ? fmt::format("{}/{}", *parent, name) : std::string(name);
}

}  // namespace qmrx::legacy
