/*
 * Decides whether a folder may hold the notes, and creates it only after it has passed. Both sides
 * of each comparison are first resolved the same way, so a link or ".." leading to a refused
 * folder is still recognised.
 */
#include "app/notes_folder_check.h"

#include <system_error>

#include "util/error.h"

namespace qmrx::app {
namespace {

// The path with symbolic links and "." / ".." resolved as far as it exists.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return path.lexically_normal();
  auto canonical = std::filesystem::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

// Compares whole path components, not characters: "/d/internal2" is not inside "/d/internal", as
// the last components differ.
bool inside_or_equal(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> prepare_notes_folder(const std::filesystem::path& folder, const config::Paths& paths) {
  const std::filesystem::path target = resolved(folder);
  // Only equality is refused here; another folder below the data folder passes this test.
  if (target == resolved(paths.data_dir)) return "this is the program's data folder";
  if (inside_or_equal(target, resolved(paths.internal_dir))) return "this is inside the program's internal folder";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error::system(ec).to_string();
  if (!std::filesystem::is_directory(folder, ec)) return Error::system(ENOTDIR).to_string();
  return std::nullopt;
}

}  // namespace qmrx::app
