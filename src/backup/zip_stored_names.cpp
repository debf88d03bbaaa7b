/*
 * Collects entry names by finding the end record near the end of the file, following it to its
 * ZIP64 form where needed, and walking the central directory it points to. The directory is loaded
 * in one read and its headers are stepped through in memory. Offsets and lengths taken from the
 * file are compared with the space left before they are used, and a mismatch ends in the `damaged`
 * error.
 */
#include "backup/zip_stored_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

namespace qmrx::backup {
namespace {

constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;

// Starts at the highest byte: 34 12 (hex) with width 2 gives 0x12, then 0x1234. The caller makes
// sure that `at` + `width` lies within `bytes`.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

Error damaged() { return Error("Zip archive inconsistent"); }

// The whole buffer is allocated before reading, so a size taken from the archive must be held
// against the file size first.
Result<std::string> read_at(int fd, std::uint64_t offset, std::uint64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail_errno(errno);
    if (n == 0) return fail(damaged());
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// The last end record in the tail, read through its ZIP64 form where a field overflowed.
Result<Directory> find_directory(int fd, std::uint64_t file_size) {
  // The end record may be followed by a comment of up to 65535 bytes, so it begins within the last
  // 65557 bytes.
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndRecordSize + kMaxCommentSize);
  auto tail = read_at(fd, file_size - tail_size, tail_size);
  if (!tail) return fail(std::move(tail.error()));
  const std::string_view text = *tail;
  if (text.size() < kEndRecordSize) return fail(damaged());
  // The search starts where a full 22-byte record still fits, so the fixed fields read below lie
  // inside the tail.
  const std::size_t at = text.rfind("PK\x05\x06", text.size() - kEndRecordSize);
  if (at == std::string_view::npos) return fail(damaged());
  Directory dir{little_endian(text, at + 10, 2), little_endian(text, at + 12, 4), little_endian(text, at + 16, 4)};
  if (dir.entries != 0xFFFF && dir.size != 0xFFFFFFFF && dir.offset != 0xFFFFFFFF) return dir;

  // Turns a place in the tail into one in the file: with 100000 bytes the tail starts at 34443, so
  // 65535 becomes 99978. The ZIP64 locator sits directly before that.
  const std::uint64_t end_record = file_size - tail_size + at;
  if (end_record < kZip64LocatorSize) return fail(damaged());
  auto locator = read_at(fd, end_record - kZip64LocatorSize, kZip64LocatorSize);
  if (!locator) return fail(std::move(locator.error()));
  if (!locator->starts_with("PK\x06\x07")) return fail(damaged());
  const std::uint64_t zip64_at = little_endian(*locator, 8, 8);
  if (zip64_at > file_size || file_size - zip64_at < kZip64EndRecordSize) return fail(damaged());
  auto record = read_at(fd, zip64_at, kZip64EndRecordSize);
  if (!record) return fail(std::move(record.error()));
  if (!record->starts_with("PK\x06\x06")) return fail(damaged());
  return Directory{little_endian(*record, 32, 8), little_endian(*record, 40, 8), little_endian(*record, 48, 8)};
}

}  // namespace

Result<std::vector<std::string>> stored_entry_names(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail_errno(errno);
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  auto dir = find_directory(fd, file_size);
  if (!dir) return fail(std::move(dir.error()));
  // Compared by subtraction, since `offset` + `size` could wrap around for huge values.
  if (dir->offset > file_size || dir->size > file_size - dir->offset) return fail(damaged());
  // Every entry takes at least a fixed header, so the count cannot outgrow the directory.
  if (dir->entries > dir->size / kCentralHeaderSize) return fail(damaged());
  auto bytes = read_at(fd, dir->offset, dir->size);
  if (!bytes) return fail(std::move(bytes.error()));
  const std::string_view text = *bytes;

  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(dir->entries));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < dir->entries; ++i) {
    // `at` never passes the end of the text, because `rest` is checked before each step; the
    // subtraction cannot wrap.
    if (text.size() - at < kCentralHeaderSize || text.substr(at, 4) != "PK\x01\x02") return fail(damaged());
    const std::size_t name_size = little_endian(text, at + 28, 2);
    // Name, extra field and comment follow the fixed header in that order. With lengths 5, 9 and 0
    // the next header begins 60 bytes on.
    const std::size_t rest = name_size + little_endian(text, at + 30, 2) + little_endian(text, at + 32, 2);
    if (text.size() - at - kCentralHeaderSize < rest) return fail(damaged());
    names.emplace_back(text.substr(at + kCentralHeaderSize, name_size));
    at += kCentralHeaderSize + rest;
  }
  return names;
}

}  // namespace qmrx::backup
