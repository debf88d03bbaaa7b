#pragma once
// The entries exactly as the archive's central directory stores them. The zip library
// hands out a stored NUL as a space, so "a\0b.txt" would pass for "a b.txt"; these bytes
// are what a name is checked on. They also say which entry makes an archive the library
// refuses inconsistent, which the library itself does not tell.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

namespace qmrx::backup {

struct StoredEntry {
  std::string name;  // the stored bytes
  std::uint8_t made_by_system = 0;  // the host system of "version made by"
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t dos_time = 0;  // the time and date fields as one value
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t offset = 0;  // of its local header
  std::uint64_t data_offset = 0;  // of its data, once its local header has been checked
};

struct StoredDirectory {
  std::vector<StoredEntry> entries;  // in central-directory order (the library's index order)
  std::uint64_t offset = 0;          // where the central directory begins
  std::uint64_t file_size = 0;       // of the archive as it was read
};

// Read from the open archive `fd` without moving its offset. Fails when the end records or
// the directory cannot be read as the zip format lays them out.
Result<StoredDirectory> stored_directory(int fd);

// Why the archive is inconsistent, naming the first entry at fault: a name listed twice, a
// name marked as UTF-8 that is not, a compression method the library cannot unpack, data
// that overlaps another entry's or the directory, or a local header that is missing or
// differs from the directory. None when it shows no fault; each entry's `data_offset` is
// then set. One read of each local header.
std::optional<std::string> inconsistency(int fd, StoredDirectory& directory);

}  // namespace qmrx::backup
