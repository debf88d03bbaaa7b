/*
 * Decides which names and relative paths are acceptable, repairs names that are not, and compares
 * or rewrites paths as text. Functions that look inside a path split it with `for_each_segment`
 * and apply a per-name rule to each piece, whereas the functions on path prefixes compare
 * `lowercase_text` forms. Nothing here touches the disk or keeps state between calls, so links are
 * not resolved and a result says nothing about whether a file exists.
 */
#include "notes/paths.h"

#include <limits.h>

#include <algorithm>
#include <array>

#include "util/unicode.h"
#include "util/utf8.h"

namespace qmrx::notes {
namespace {

bool is_forbidden_char(char32_t c) {
  static constexpr std::u32string_view kForbidden = U"\"*/:<>?\\|";
  return kForbidden.find(c) != std::u32string_view::npos;
}

bool is_control_char(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// ASCII only and independent of the locale: bytes of multi-byte UTF-8 characters pass through
// unchanged.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The part before the first "." is a reserved device name, ASCII letter case ignored.
bool has_device_stem(std::string_view name) {
  // Without a "." `find` gives npos and the whole name is the stem, so "con" and "Con.txt" both
  // match but "console" does not.
  std::string stem(name.substr(0, name.find('.')));
  std::ranges::transform(stem, stem.begin(), ascii_upper);
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  if (std::ranges::find(kPlain, stem) != kPlain.end()) return true;
  // Covers COM1 to COM9 and LPT1 to LPT9; "COM0" and "COM10" are ordinary names.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// Empty pieces are passed on too: "" gives one empty segment and "a//b" gives "a", "" and "b". The
// walk cannot be stopped early, so callers that want only the first hit keep a flag of their own.
template <class Fn>
void for_each_segment(std::string_view path, Fn&& fn) {
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    fn(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
}

}  // namespace

std::string lowercase_text(std::string_view text) { return unicode::lowercase_full(text); }

bool is_valid_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == "..") return false;
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = utf8::next(name, pos);
    if (is_forbidden_char(c) || is_control_char(c)) return false;
  }
  if (name.back() == ' ' || name.back() == '.' || name.front() == ' ') return false;
  return !has_device_stem(name);
}

std::optional<std::string> checked_name(std::string_view name) {
  if (!is_valid_name(name)) return std::nullopt;
  return std::string(name);
}

// The order of the steps matters: replacing comes first, and stripping the ends can leave nothing,
// as with "...", which becomes "_". For example "a/b?. " turns into "a_b_. " and then "a_b_".
std::string safe_file_name(std::string_view text) {
  std::string replaced;
  replaced.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::next(text, pos);
    utf8::append(replaced, is_forbidden_char(c) || is_control_char(c) ? U'_' : c);
  }
  std::string name(unicode::trim(replaced));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty() || name == "." || name == "..") name = "_";
  // Prefixing changes the stem, so "con.txt" becomes "_con.txt". It adds a byte and therefore has
  // to come before the length check.
  if (has_device_stem(name)) name.insert(0, "_");
  if (name.size() > kMaxNameBytes) {
    const auto dot = name.rfind('.');
    const std::string extension = (dot == std::string::npos || dot == 0) ? std::string() : name.substr(dot);
    // The stem is cut and the extension kept: a 210-byte name ending in ".txt" keeps at most 196
    // bytes of stem, fewer if the cut would split a character.
    const std::size_t keep = extension.size() >= kMaxNameBytes ? 0 : kMaxNameBytes - extension.size();
    const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
    name = std::string(stem.substr(0, utf8::floor_boundary(stem, keep))) + extension;
  }
  return name;
}

// The tests run in the order of the steps in `safe_file_name`, so a name with several problems
// reports the one handled first.
std::optional<NameProblem> name_problem(std::string_view text) {
  bool characters = false;
  for (std::size_t pos = 0; pos < text.size() && !characters;) {
    const char32_t c = utf8::next(text, pos);
    characters = is_forbidden_char(c) || is_control_char(c);
  }
  if (characters) return NameProblem::Characters;
  std::string_view trimmed = unicode::trim(text);
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.remove_suffix(1);
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return NameProblem::Empty;
  // `trimmed` is a view into `text`, so equal sizes mean nothing was removed.
  if (trimmed.size() != text.size()) return NameProblem::Edges;
  if (has_device_stem(text)) return NameProblem::ReservedDevice;
  if (text.size() > kMaxNameBytes) return NameProblem::TooLong;
  return std::nullopt;
}

// The result points into `relative` and must not outlive it. For "a//b" it holds an empty view, so
// test the optional, not the text.
std::optional<std::string_view> first_invalid_segment(std::string_view relative) {
  std::optional<std::string_view> invalid;
  for_each_segment(relative, [&](std::string_view segment) {
    if (!invalid && !is_valid_name(segment)) invalid = segment;
  });
  return invalid;
}

bool all_segments_valid(std::string_view relative) { return !first_invalid_segment(relative); }

bool is_ignored_name(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '.' || name.starts_with("~$") || name.back() == '~') return true;
  // Compared in place: the local scan asks this of every name in the notes folder.
  const auto equals = [](std::string_view a, std::string_view lower) {
    // Only `a` is folded; the second argument must already be lower case.
    return a.size() == lower.size() && std::ranges::equal(a, lower, {}, ascii_lower);
  };
  const auto ends_with = [&](std::string_view lower) {
    return name.size() >= lower.size() && equals(name.substr(name.size() - lower.size()), lower);
  };
  return equals(name, "desktop.ini") || equals(name, "thumbs.db") || ends_with(".tmp") || ends_with(".swp");
}

// One ignored folder is enough: everything below ".cache" is ignored with it.
bool any_component_ignored(std::string_view relative) {
  bool ignored = false;
  for_each_segment(relative, [&](std::string_view segment) { ignored = ignored || is_ignored_name(segment); });
  return ignored;
}

std::optional<std::string> clean_relative_path(std::string_view text) {
  std::string path(text);
  // Done before any check, so that "\x" is refused as absolute and "a\..\b" is seen to contain
  // "..".
  std::ranges::replace(path, '\\', '/');
  // Must precede the walk, which drops empty segments and would turn "/a" into "a".
  if (path.starts_with('/')) return std::nullopt;
  std::string result;
  bool refused = false;
  for_each_segment(path, [&](std::string_view segment) {
    // Doubled and trailing slashes vanish: "a//b/" becomes "a/b". The rules of `is_valid_name` are
    // not applied here.
    if (segment.empty() || refused) return;
    if (segment == "." || segment == ".." || segment.find(':') != std::string_view::npos ||
        segment.find('\0') != std::string_view::npos) {
      refused = true;
      return;
    }
    if (!result.empty()) result += '/';
    result += segment;
  });
  if (refused || result.empty()) return std::nullopt;
  return result;
}

// Compares whole components with exact letter case, so "/notes-old/a" is not below "/notes".
std::optional<std::string> relative_path(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    // A trailing separator of the root shows up as an empty last component.
    if (r->empty() && std::next(r) == root.end()) break;
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  std::string result;
  for (; p != path.end(); ++p) {
    const std::string segment = p->native();
    if (segment.empty() && std::next(p) == path.end()) break;
    // With an empty root, an absolute path still has its "/" component here and is refused.
    if (segment.empty() || segment == "." || segment == ".." || segment == "/" || !utf8::is_valid(segment)) {
      return std::nullopt;
    }
    if (!result.empty()) result += '/';
    result += segment;
  }
  if (result.empty()) return std::nullopt;
  return result;
}

std::filesystem::path join_segments(const std::filesystem::path& folder, std::string_view relative) {
  std::filesystem::path out = folder;
  // Appending piece by piece means `/=` never sees an absolute right-hand side, which would
  // replace the folder. A ".." is appended as it stands, so `relative` must be checked beforehand.
  for_each_segment(relative, [&](std::string_view segment) { out /= std::filesystem::path(std::string(segment)); });
  return out;
}

std::filesystem::path absolute_local_path(const std::filesystem::path& root, std::string_view relative) {
  return join_segments(root, relative);
}

std::optional<std::string> parent_path(std::string_view relative) {
  const auto slash = relative.rfind('/');
  // None means the item lies directly in the notes folder.
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(relative.substr(0, slash));
}

std::string path_file_name(std::string_view relative) {
  const auto slash = relative.rfind('/');
  return std::string(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
}

PathFit path_fit(const std::filesystem::path& root, std::string_view relative) {
  const auto segments = static_cast<std::size_t>(std::ranges::count(relative, '/')) + 1;
  // Depth is tested first, so a path that is both too deep and too long reports TooDeep.
  if (segments > kMaxPathDepth) return PathFit::TooDeep;
  // The joined path and its terminating NUL within PATH_MAX.
  return root.native().size() + 1 + relative.size() < PATH_MAX ? PathFit::Fits : PathFit::TooLong;
}

bool path_within(std::string_view a, std::string_view b) {
  const std::string la = lowercase_text(a);
  const std::string lb = lowercase_text(b);
  if (la == lb) return true;
  // The "/" test keeps "work2/a" out of "work"; the size test before it keeps the index in range.
  return la.size() > lb.size() && la.starts_with(lb) && la[lb.size()] == '/';
}

std::optional<std::string> rebase_path(std::string_view path, std::string_view old_prefix,
                                       std::string_view new_prefix) {
  const std::string lower_path = lowercase_text(path);
  const std::string lower_old = lowercase_text(old_prefix);
  // Handled apart because the walk below expects a "/" after the prefix and would leave one at the
  // end of the result.
  if (lower_path == lower_old) return std::string(new_prefix);
  if (!path_within(path, old_prefix)) return std::nullopt;
  // The folded prefix can differ in length from its form inside `path`, so find the
  // rest by walking `path` character by character until its fold covers the prefix.
  std::size_t folded = 0, pos = 0;
  // `folded` counts lower-case bytes while `pos` counts bytes of `path`. Moving "Work/Sub/a.txt"
  // from "work" to "Job" stops at 5 folded bytes, just past the "/", and gives "Job/Sub/a.txt"
  // with the remainder's letter case kept.
  while (folded <= lower_old.size() && pos < path.size()) {
    const std::size_t start = pos;
    utf8::next(path, pos);
    folded += lowercase_text(path.substr(start, pos - start)).size();
    if (folded == lower_old.size() + 1) break;  // the "/" after the prefix
  }
  return std::string(new_prefix) + "/" + std::string(path.substr(pos));
}

}  // namespace qmrx::notes
