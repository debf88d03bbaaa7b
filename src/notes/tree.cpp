/*
 * Reads a notes folder from disk into nested TreeNode values by recursing over open directory
 * descriptors. scan_notes_tree works out the path prefix and opens the starting folder; each level
 * below opens its subfolders relative to its own descriptor and sorts folders and notes apart
 * before joining them. The sort keys and tree_entry_order both use lowercase_text, so the two must
 * change together.
 */
#include "notes/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "notes/paths.h"
#include "util/utf8.h"

namespace qmrx::notes {
namespace stdfs = std::filesystem;
namespace {

struct SortableNode {
  std::string key;
  TreeNode node;
};

bool is_todo_file_name(std::string_view name) {
  constexpr std::string_view todo = "start.txt";
  if (name.size() != todo.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != todo[i]) return false;
  }
  return true;
}

enum class EntryKind { Folder, File, Other, Link, Unknown };

// Some file systems report DT_UNKNOWN, and only then is fstatat asked. Without AT_SYMLINK_NOFOLLOW
// a link would take its target's kind and pass the caller's link check.
EntryKind kind_of(int dir_fd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR: return EntryKind::Folder;
    case DT_REG: return EntryKind::File;
    case DT_LNK: return EntryKind::Link;
    case DT_UNKNOWN: break;
    default: return EntryKind::Other;
  }
  struct stat st {};
  if (::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Unknown;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// Being stable, the sort leaves names with equal keys, such as "A.txt" and "a.txt", in the order
// readdir gave them.
void sort_group(std::vector<SortableNode>& group) {
  std::ranges::stable_sort(group, [](const SortableNode& a, const SortableNode& b) { return a.key < b.key; });
}

// `dir_fd` is owned and closed here. `prefix` is the folder's relative path ("" for the root).
std::vector<TreeNode> scan_fd(int dir_fd, const std::string& prefix, unsigned depth) {
  DIR* dir = ::fdopendir(dir_fd);
  // On success the stream takes over `dir_fd` and closedir releases it; on failure it is still
  // ours to close.
  if (dir == nullptr) {
    ::close(dir_fd);
    return {};
  }
  std::vector<SortableNode> folders;
  std::vector<SortableNode> notes;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (is_ignored_name(name)) continue;
    const EntryKind kind = kind_of(dir_fd, *entry);
    if (kind == EntryKind::Link || kind == EntryKind::Unknown) continue;
    // A folder of this name is still listed, as is such a file in any subfolder.
    if (depth == 0 && kind == EntryKind::File && is_todo_file_name(name)) continue;
    // Names that are not valid UTF-8 have no relative path.
    if (!utf8::is_valid(name)) continue;

    TreeNode node;
    node.name = std::string(name);
    node.path = prefix.empty() ? node.name : prefix + "/" + node.name;
    node.is_folder = kind == EntryKind::Folder;
    // A folder found at depth 64 gets a node without children. Each level keeps its descriptor
    // open during the recursion, so a scan from depth 0 holds at most 65.
    if (node.is_folder && depth < kMaxTreeDepth) {
      // O_NOFOLLOW covers a folder swapped for a link since kind_of looked: the open fails and the
      // node stays childless.
      const int child_fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child_fd >= 0) node.children = scan_fd(child_fd, node.path, depth + 1);
    }
    auto& group = node.is_folder ? folders : notes;
    // Braced initialisers are evaluated left to right, so the key is made before `node` is moved
    // from.
    group.push_back({lowercase_text(node.name), std::move(node)});
  }
  ::closedir(dir);

  sort_group(folders);
  sort_group(notes);
  std::vector<TreeNode> result;
  result.reserve(folders.size() + notes.size());
  for (auto& f : folders) result.push_back(std::move(f.node));
  for (auto& n : notes) result.push_back(std::move(n.node));
  return result;
}

void collect_folders(const std::vector<TreeNode>& nodes, std::vector<std::string>& out) {
  for (const auto& node : nodes) {
    if (!node.is_folder) continue;
    out.push_back(node.path);
    collect_folders(node.children, out);
  }
}

}  // namespace

// `depth` must be the folder's real depth below the root: 0 hides the start file, and the depth
// limit counts from it.
std::vector<TreeNode> scan_notes_tree(const stdfs::path& root, const stdfs::path& folder, unsigned depth) {
  std::string prefix;
  if (folder != root) {
    auto relative = relative_path(root, folder);
    if (!relative) return {};
    prefix = std::move(*relative);
  }
  // The notes folder itself may be a link (the user's choice); links below it are not followed.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  return scan_fd(fd, prefix, depth);
}

std::strong_ordering tree_entry_order(std::string_view a, std::string_view b) {
  return lowercase_text(a) <=> lowercase_text(b);
}

std::vector<std::string> list_folders(const std::vector<TreeNode>& tree) {
  std::vector<std::string> out;
  collect_folders(tree, out);
  return out;
}

}  // namespace qmrx::notes
