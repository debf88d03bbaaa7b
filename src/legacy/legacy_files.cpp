/*
 * Looks at the old files through their metadata and folder listings, without opening a file. The
 * two type tests share one lstat, so a final link counts as neither file nor folder.
 */
#include "legacy/legacy_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/ascii.h"
#include "util/fs.h"

namespace qmrx::legacy {
namespace {

std::optional<mode_t> lstat_mode(const std::filesystem::path& path) {
  struct stat st {};
  // Any failure gives no mode, so both tests answer false for a missing or unreachable path.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode;
}

}  // namespace

bool is_regular_file_no_follow(const std::filesystem::path& path) {
  const auto mode = lstat_mode(path);
  return mode && S_ISREG(*mode);
}

bool is_folder_no_follow(const std::filesystem::path& path) {
  const auto mode = lstat_mode(path);
  return mode && S_ISDIR(*mode);
}

Result<void> check_readable(const std::filesystem::path& path) {
  // AT_EACCESS asks for the effective user and group, the ones a later open is judged by.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return fail_errno(errno);
  return {};
}

std::optional<std::string> find_name_ignoring_ascii_case(const std::filesystem::path& folder,
                                                         std::string_view name) {
  const std::vector<std::string> names = fs::sorted_entry_names(folder);
  // Needs the listing sorted, as does the loop below, whose first hit is the answer.
  if (std::ranges::binary_search(names, name)) return std::string(name);
  for (const std::string& entry : names) {
    if (equals_ascii_ignoring_case(entry, name)) return entry;
  }
  return std::nullopt;
}

}  // namespace qmrx::legacy
