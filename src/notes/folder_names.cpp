/*
 * Finds how a path is really spelled on disk when letter case is ignored. resolve asks find
 * segment by segment, and find and add both work on the cached result of listing, which reads a
 * folder at its first use.
 */
#include "notes/folder_names.h"

#include "notes/paths.h"
#include "util/fs.h"

namespace qmrx::notes {

FolderNames::Listing& FolderNames::listing(std::string_view folder) {
  const auto known = folders_.find(std::string(folder));
  if (known != folders_.end()) return known->second;
  Listing listing;
  // Byte order, so the first of several case twins is always the same one.
  for (std::string& name : fs::sorted_entry_names(join_segments(root_, folder))) {
    listing.by_lower.try_emplace(lowercase_text(name), name);
    listing.exact.insert(std::move(name));
  }
  return folders_.emplace(std::string(folder), std::move(listing)).first->second;
}

std::optional<std::string> FolderNames::find(std::string_view folder, std::string_view name) {
  Listing& names = listing(folder);
  if (names.exact.contains(std::string(name))) return std::string(name);
  const auto twin = names.by_lower.find(lowercase_text(name));
  if (twin == names.by_lower.end()) return std::nullopt;
  return twin->second;
}

// A first call for a folder lists it from disk, perhaps with the new name already in it; neither
// insertion changes an existing entry.
void FolderNames::add(std::string_view folder, std::string_view name) {
  Listing& names = listing(folder);
  names.by_lower.try_emplace(lowercase_text(name), name);
  names.exact.emplace(name);
}

// After the first missing segment the rest is copied without look-ups. With only "work" on disk,
// "Work/New/a.txt" gives "work/New/a.txt" and exists false.
FolderNames::Resolved FolderNames::resolve(std::string_view relative) {
  Resolved resolved;
  resolved.exists = true;
  std::string_view rest = relative;
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    std::optional<std::string> spelled;
    if (resolved.exists) spelled = find(resolved.path, segment);
    if (!spelled) resolved.exists = false;
    if (!resolved.path.empty()) resolved.path += '/';
    resolved.path += spelled ? *spelled : std::string(segment);
    if (slash == std::string_view::npos) return resolved;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace qmrx::notes
