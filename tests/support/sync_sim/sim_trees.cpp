/*
 * Reads notes folders into sorted maps from relative path to content, and compares, filters and
 * prints such maps. A folder is an entry without content, which keeps it apart from an empty file.
 * Names are matched through lower-casing, or through `place_key` where a numbered or copied name
 * must count as the same place.
 */
#include "support/sync_sim/sim_trees.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "notes/paths.h"
#include "support/sync_sim/sim_device.h"

namespace qmrx::testing::sim {
namespace fs = std::filesystem;

// A content of exactly the limit is not over it, and a folder never is.
bool over_size(const std::optional<std::string>& content) {
  return content && content->size() > kSimMaxFileBytes;
}

// Works in two rounds because an over-size note in one tree removes its path from all of them: the
// paths and counts must be complete before anything is erased.
std::vector<Tree> without_over_size(std::vector<Tree> trees) {
  std::set<std::string> skipped;
  std::map<std::string, int> trees_holding;  // lower-cased path -> how many trees hold it
  for (const auto& tree : trees) {
    for (const auto& [path, content] : tree) {
      if (over_size(content)) skipped.insert(notes::lowercase_text(path));
      ++trees_holding[notes::lowercase_text(path)];
    }
  }
  for (auto& tree : trees) {
    // Kept per tree, and filled before the erasing takes the over-size notes themselves away.
    std::set<std::string> held;
    for (const auto& [path, content] : tree) {
      if (over_size(content)) held.insert(place_key(path));
    }
    std::erase_if(tree, [&](const auto& item) {
      const auto path = notes::lowercase_text(item.first);
      // With an over-size "a.txt" in the first tree, "a.txt" goes from every tree. Another file of
      // the same place in the first tree goes only if its path was counted once; counted twice, it
      // stays to be compared.
      const bool waits_beside = item.second && held.contains(place_key(item.first)) && trees_holding[path] == 1;
      return skipped.contains(path) || waits_beside;
    });
  }
  return trees;
}

std::string shown(const std::optional<std::string>& content) {
  if (!content) return "<folder>";
  // Contents that differ only after byte 100 print alike.
  return content->size() > 100 ? content->substr(0, 100) + "..." : *content;
}

std::string lower(std::string_view text) { return notes::lowercase_text(text); }

// A file that cannot be opened reads as empty.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string join(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

bool within(const std::string& path, const std::string& folder) {
  // The added slash keeps "ab/x" from counting as inside "a".
  return path == folder || path.starts_with(folder + "/");
}

std::string case_swapped(std::string name) {
  for (auto& c : name) {
    // The cast is needed because `isupper` and its kin are undefined for negative char values.
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
  }
  return name;
}

Tree local_tree(const fs::path& root) {
  Tree tree;
  std::error_code ec;
  // A root that cannot be opened gives an empty tree; a later error ends the walk with what was
  // read so far.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto rel = fs::relative(it->path(), root).generic_string();
    // Skipping an entry does not stop the walk from going below it, so the whole relative path is
    // tested, not just the last name.
    if (notes::any_component_ignored(rel)) continue;
    // The link's own status is asked for, so a link is neither folder nor file here.
    const auto status = it->symlink_status();
    if (fs::is_directory(status)) {
      tree[rel] = std::nullopt;
    } else if (fs::is_regular_file(status)) {
      tree[rel] = read_file(it->path());
    }
  }
  return tree;
}

// Returns an empty text for equal trees. The first loop finds what `b` lacks or holds differently,
// so the second needs to look only for what `a` lacks.
std::string describe_tree_difference(const Tree& a, const Tree& b, std::string_view a_name, std::string_view b_name) {
  std::string out;
  for (const auto& [path, content] : a) {
    const auto it = b.find(path);
    if (it == b.end()) {
      out += fmt::format("\n    {} only in {}", path, a_name);
    } else if (it->second != content) {
      out += fmt::format("\n    {} differs ({}: {:?}, {}: {:?})", path, a_name, shown(content), b_name,
                         shown(it->second));
    }
  }
  for (const auto& [path, content] : b) {
    if (!a.contains(path)) out += fmt::format("\n    {} only in {}", path, b_name);
  }
  return out;
}

int names_alike(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  const auto wanted = lower(name);
  int alike = 0;
  // An item already bearing the name counts too; a folder that cannot be read counts 0.
  for (const auto& entry : fs::directory_iterator(folder, ec)) alike += lower(entry.path().filename().string()) == wanted;
  return alike;
}

bool taken(const fs::path& folder, const std::string& name) { return names_alike(folder, name) > 0; }

bool copy_seen(const Tree& tree, const std::string& path, const std::string& content) {
  return std::ranges::any_of(tree, [&](const auto& item) {
    // A folder has no content and so never equals the text.
    return item.second == content && is_conflict_copy_name(item.first) &&
           place_key(note_path_of_copy(item.first)) == place_key(path);
  });
}

std::string content_tag(std::string_view content) {
  const auto start = content.find(" n");
  if (start == std::string_view::npos) return "=?";
  const auto end = content.find(' ', start + 1);
  // For "edit n7 alpha", " n" is at 4 and the next space at 7, so two characters from 5 give
  // "=n7". With no later space the rest of the text is taken.
  return "=" + std::string(content.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
}

std::set<std::string> file_contents(const fs::path& root) {
  std::set<std::string> contents;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!fs::is_regular_file(it->symlink_status())) continue;
    if (notes::any_component_ignored(fs::relative(it->path(), root).generic_string())) continue;
    std::error_code size_ec;
    // The size is checked before reading; a file that vanished meanwhile is passed over.
    if (fs::file_size(it->path(), size_ec) > kSimMaxFileBytes || size_ec) continue;
    contents.insert(read_file(it->path()));
  }
  return contents;
}

}  // namespace qmrx::testing::sim
