#pragma once
// The entries exactly as the archive's central directory stores them. The zip library
// hands out a stored NUL as a space, so "a\0b.txt" would pass for "a b.txt"; these bytes
// are what a name is checked on. They also say which entries cannot be read and why, and
// which fault makes the whole archive untrustworthy, which the library itself does not tell.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

namespace qmrx::backup {

// What keeps one entry from being read while the others can be.
enum class EntryFault : std::uint8_t {
  ListedTwice,        // an earlier entry has this very name
  NameNotUtf8,        // its name is marked as UTF-8 and is not
  UnsupportedMethod,  // a compression method the library cannot unpack
  Encrypted,
  HeaderDiffers,      // its local header is missing or differs from the directory
};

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
  std::optional<EntryFault> fault;
};

struct StoredDirectory {
  std::vector<StoredEntry> entries;  // in central-directory order (the library's index order)
  std::uint64_t offset = 0;          // where the central directory begins
  std::uint64_t file_size = 0;       // of the archive as it was read
};

// Read from the open archive `fd` without moving its offset. Fails when the end records or
// the directory cannot be read as the zip format lays them out.
Result<StoredDirectory> stored_directory(int fd);

// Sets each entry's `fault`, and the `data_offset` of each without one. Returns why the
// archive as a whole cannot be trusted, naming the entries at fault: data that overlaps
// another entry's or the directory. One read of each local header.
std::optional<std::string> inconsistency(int fd, StoredDirectory& directory);

}  // namespace qmrx::backup
