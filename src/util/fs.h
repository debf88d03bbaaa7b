#pragma once
// Small POSIX file helpers the standard library lacks.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace qmrx::fs {

// Renames without ever replacing what exists at `to` (EEXIST then); a rename that
// changes only letter case is one such call. Where the file system refuses the kernel's
// no-replace flag (NFS and FUSE answer EINVAL to any rename flag), a file is hard-linked
// to its new name and its old name removed, and what cannot be linked (a folder, or a file
// system without hard links) is renamed right after a check that the name is free: the
// callers hold the notes lock, so only another program could take it in between.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// The same relative to folder descriptors; 0 or the errno value.
int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to);

// What renames the file layer acts as if the file system allowed, for tests of the
// fallbacks above: `NoFlags` refuses every rename flag with EINVAL, `NoFlagsNoLinks` also
// refuses hard links with EPERM. Process-wide; `Full` by default.
enum class RenameSupport { Full, NoFlags, NoFlagsNoLinks };
void set_rename_support(RenameSupport support);

// True when the folder's listing holds exactly this name, byte for byte: unlike a lookup,
// it tells a second name of a file from the same name in another letter case on a
// case-blind file system.
bool lists_exact_name(const std::filesystem::path& folder, std::string_view name);

// The entry names of `folder` (no "." or "..") in byte order, so the first of several
// names that clash ignoring letter case is always the same one; none when it cannot be read.
std::vector<std::string> sorted_entry_names(const std::filesystem::path& folder);
// The same, or the error of a folder that cannot be read.
Result<std::vector<std::string>> list_sorted_entry_names(const std::filesystem::path& folder);
// A name of a folder's listing with the kind of item the listing tells (a `DT_` value of
// <dirent.h>; `DT_UNKNOWN` where the file system does not tell).
struct ListedEntry {
  std::string name;
  unsigned char type = 0;
};
// The names with their kinds, sorted as above: a walk need not look at each item.
Result<std::vector<ListedEntry>> list_sorted_entries(const std::filesystem::path& folder);

// Flushes a folder's entries to the disk; failures are ignored (not every file system can).
void sync_directory(const std::filesystem::path& folder);

// Writes every byte to an open descriptor, retrying short writes and interrupts.
Result<void> write_all(int fd, std::string_view bytes);

// The path as UTF-8 text for messages.
std::string display(const std::filesystem::path& path);

}  // namespace qmrx::fs
