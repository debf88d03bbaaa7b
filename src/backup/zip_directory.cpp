/*
 * Parses a ZIP file's central directory straight from a file descriptor and checks it against the
 * local headers. `stored_directory` finds the end record, follows it to the directory and turns
 * each header there into a `StoredEntry`. `inconsistency` then takes that result, with the same
 * descriptor, and fills in each entry's `fault` and `data_offset`. Trouble with a single entry is
 * marked on that entry and the pass goes on, while a broken directory or overlapping spans condemn
 * the whole archive.
 */
#include "backup/zip_directory.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "util/utf8.h"

namespace qmrx::backup {
namespace {

// These sizes cover only the fixed part of each record; names, extra fields and comments follow it
// and are measured separately.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kUtf8Flag = 0x800;
constexpr std::uint16_t kEncryptedFlag = 0x1;

// Starts at the highest byte and shifts down, so the bytes 34 12 with width 2 give 0x1234. Nothing
// is bounds-checked here: the caller must know that `at + width` lies within `bytes`, and `width`
// may be at most 8.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

Error damaged() { return Error("Zip archive inconsistent"); }

// Returns exactly `size` bytes or an error, never a short string. `size` is allocated up front, so
// callers bound it by the file size first.
Result<std::string> read_at(int fd, std::uint64_t offset, std::uint64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  // `pread` may deliver less than asked, hence the loop; it also leaves the descriptor's own
  // position alone. Reaching the end of the file early counts as damage.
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
  // The end record is followed by a comment of up to 65535 bytes, so it must begin within this
  // many bytes of the end.
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndRecordSize + kMaxCommentSize);
  auto tail = read_at(fd, file_size - tail_size, tail_size);
  if (!tail) return fail(std::move(tail.error()));
  const std::string_view text = *tail;
  if (text.size() < kEndRecordSize) return fail(damaged());
  // The search starts no later than 22 bytes before the end, so the fixed fields read below always
  // lie inside `text`.
  const std::size_t at = text.rfind("PK\x05\x06", text.size() - kEndRecordSize);
  if (at == std::string_view::npos) return fail(damaged());
  Directory dir{little_endian(text, at + 10, 2), little_endian(text, at + 12, 4), little_endian(text, at + 16, 4)};
  // A field at its maximum means the real value did not fit. One such field is enough to take all
  // three from the ZIP64 record.
  if (dir.entries != 0xFFFF && dir.size != 0xFFFFFFFF && dir.offset != 0xFFFFFFFF) return dir;

  // `at` counts from the start of the tail; this makes it a file offset. The ZIP64 locator sits
  // directly before the end record.
  const std::uint64_t end_record = file_size - tail_size + at;
  if (end_record < kZip64LocatorSize) return fail(damaged());
  auto locator = read_at(fd, end_record - kZip64LocatorSize, kZip64LocatorSize);
  if (!locator) return fail(std::move(locator.error()));
  if (!locator->starts_with("PK\x06\x07")) return fail(damaged());
  const std::uint64_t zip64_at = little_endian(*locator, 8, 8);
  // Compared by subtraction, since adding the record size to an offset near the 64-bit limit would
  // wrap round.
  if (zip64_at > file_size || file_size - zip64_at < kZip64EndRecordSize) return fail(damaged());
  auto record = read_at(fd, zip64_at, kZip64EndRecordSize);
  if (!record) return fail(std::move(record.error()));
  if (!record->starts_with("PK\x06\x06")) return fail(damaged());
  return Directory{little_endian(*record, 32, 8), little_endian(*record, 40, 8), little_endian(*record, 48, 8)};
}

// The ZIP64 extra field's values for the fields the fixed header left at their maximum.
void read_zip64_extra(std::string_view extra, StoredEntry& entry) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint64_t id = little_endian(extra, at, 2);
    const std::size_t size = little_endian(extra, at + 2, 2);
    // A field claiming more bytes than remain ends the walk, leaving the entry's values as they
    // were.
    if (at + 4 + size > extra.size()) return;
    if (id == 0x0001) {
      std::size_t field = at + 4;
      // The values are packed in this order with the absent ones left out: if just the offset is
      // 0xFFFFFFFF, the first 8 bytes are the offset. `field` therefore advances only for a value
      // that was read.
      for (std::uint64_t* value : {&entry.size, &entry.compressed_size, &entry.offset}) {
        if (*value != 0xFFFFFFFF) continue;
        if (field + 8 > at + 4 + size) return;
        *value = little_endian(extra, field, 8);
        field += 8;
      }
      return;
    }
    at += 4 + size;
  }
}

std::string quoted(std::string_view name) { return fmt::format("\"{}\"", utf8::decode_lossy(name)); }

// Where an entry's local header and data end, and whether the header agrees with the
// directory; sets its `data_offset` when it does. None when no header fits in the file.
// The header and its name are read at once: a name of another length differs anyway.
struct LocalHeader {
  // Used for the overlap checks even when `matches` is false.
  std::uint64_t end = 0;
  bool matches = false;
};

// `start` + `size`, or the largest offset where that overflows.
std::uint64_t end_of(std::uint64_t start, std::uint64_t size) {
  // A ZIP64 size can be close to 2^64; a wrapped sum would look like a small end and pass the
  // layout checks, whereas the largest offset fails them.
  return size > UINT64_MAX - start ? UINT64_MAX : start + size;
}

std::optional<LocalHeader> local_header(int fd, StoredEntry& entry, std::uint64_t file_size) {
  if (entry.offset > file_size || file_size - entry.offset < kLocalHeaderSize) return std::nullopt;
  // Without a header of its own, the entry is taken to span what the directory describes.
  LocalHeader local{end_of(entry.offset + kLocalHeaderSize + entry.name.size(), entry.compressed_size), false};
  // Capped at the end of the file, because `read_at` fails on a short read. At least the 30 fixed
  // bytes are there, by the check above.
  const std::uint64_t wanted = std::min<std::uint64_t>(kLocalHeaderSize + entry.name.size(), file_size - entry.offset);
  auto bytes = read_at(fd, entry.offset, wanted);
  if (!bytes || !bytes->starts_with("PK\x03\x04")) return local;
  const std::string_view header = *bytes;
  const std::size_t name_size = little_endian(header, 26, 2);
  const std::size_t extra_size = little_endian(header, 28, 2);
  // The local header's own lengths count here, as its extra field may differ in size from the
  // directory's. With offset 100, a 5-byte name, no extra field and 50 packed bytes, data starts
  // at 135 and ends at 185.
  const std::uint64_t data_offset = entry.offset + kLocalHeaderSize + name_size + extra_size;
  local.end = end_of(data_offset, entry.compressed_size);
  // With this flag the CRC and sizes come after the data, so zeros in the header are accepted too.
  const bool descriptor = (little_endian(header, 6, 2) & 0x8) != 0;
  const auto crc = little_endian(header, 14, 4);
  const auto compressed = little_endian(header, 18, 4);
  const auto size = little_endian(header, 22, 4);
  const bool sizes_match = (crc == entry.crc && (compressed == entry.compressed_size || compressed == 0xFFFFFFFF) &&
                            (size == entry.size || size == 0xFFFFFFFF)) ||
                           (descriptor && crc == 0 && compressed == 0 && size == 0);
  local.matches = name_size == entry.name.size() && header.substr(kLocalHeaderSize) == entry.name &&
                  little_endian(header, 8, 2) == entry.method && little_endian(header, 10, 4) == entry.dos_time &&
                  little_endian(header, 4, 2) <= entry.version_needed && sizes_match;
  if (local.matches) entry.data_offset = data_offset;
  return local;
}

// What the directory alone tells of an entry that cannot be read.
std::optional<EntryFault> directory_fault(const StoredEntry& entry, std::unordered_set<std::string_view>& names) {
  // The set holds views into the entries' names, so the entries must not move while it is in use.
  // A name is recorded whatever else is wrong with its entry, so a later twin is `ListedTwice`
  // even when the first is encrypted.
  if (!names.insert(entry.name).second) return EntryFault::ListedTwice;
  if ((entry.flags & kUtf8Flag) != 0 && !utf8::is_valid(entry.name)) return EntryFault::NameNotUtf8;
  if ((entry.flags & kEncryptedFlag) != 0) return EntryFault::Encrypted;
  // The 0 asks libzip about unpacking rather than packing.
  if (!zip_compression_method_supported(entry.method, 0)) return EntryFault::UnsupportedMethod;
  return std::nullopt;
}

}  // namespace

Result<StoredDirectory> stored_directory(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail_errno(errno);
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  auto dir = find_directory(fd, file_size);
  if (!dir) return fail(std::move(dir.error()));
  if (dir->offset > file_size || dir->size > file_size - dir->offset) return fail(damaged());
  // Every entry takes at least a fixed header, so the count cannot outgrow the directory.
  if (dir->entries > dir->size / kCentralHeaderSize) return fail(damaged());
  auto bytes = read_at(fd, dir->offset, dir->size);
  if (!bytes) return fail(std::move(bytes.error()));
  const std::string_view text = *bytes;

  StoredDirectory directory;
  directory.offset = dir->offset;
  directory.file_size = file_size;
  // The count was checked against the directory's size above, so a false one cannot cause a huge
  // reservation.
  directory.entries.reserve(static_cast<std::size_t>(dir->entries));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < dir->entries; ++i) {
    // `at` never passes the end of `text`, since each step was checked to fit, so the subtraction
    // cannot wrap.
    if (text.size() - at < kCentralHeaderSize || text.substr(at, 4) != "PK\x01\x02") return fail(damaged());
    const std::size_t name_size = little_endian(text, at + 28, 2);
    const std::size_t extra_size = little_endian(text, at + 30, 2);
    const std::size_t rest = name_size + extra_size + little_endian(text, at + 32, 2);
    if (text.size() - at - kCentralHeaderSize < rest) return fail(damaged());
    StoredEntry entry;
    entry.name = std::string(text.substr(at + kCentralHeaderSize, name_size));
    entry.made_by_system = static_cast<std::uint8_t>(little_endian(text, at + 5, 1));
    entry.version_needed = static_cast<std::uint16_t>(little_endian(text, at + 6, 2));
    entry.flags = static_cast<std::uint16_t>(little_endian(text, at + 8, 2));
    entry.method = static_cast<std::uint16_t>(little_endian(text, at + 10, 2));
    entry.dos_time = static_cast<std::uint32_t>(little_endian(text, at + 12, 4));
    entry.crc = static_cast<std::uint32_t>(little_endian(text, at + 16, 4));
    entry.compressed_size = little_endian(text, at + 20, 4);
    entry.size = little_endian(text, at + 24, 4);
    entry.external_attributes = static_cast<std::uint32_t>(little_endian(text, at + 38, 4));
    entry.offset = little_endian(text, at + 42, 4);
    // Must follow the fixed fields, whose maximum values tell which ones to replace.
    read_zip64_extra(text.substr(at + kCentralHeaderSize + name_size, extra_size), entry);
    directory.entries.push_back(std::move(entry));
    at += kCentralHeaderSize + rest;
  }
  return directory;
}

std::optional<std::string> inconsistency(int fd, StoredDirectory& directory) {
  std::vector<StoredEntry>& entries = directory.entries;
  std::unordered_set<std::string_view> names;
  // Done in directory order before sorting, so the later listing of a repeated name gets the
  // fault, wherever its data lies.
  for (StoredEntry& entry : entries) entry.fault = directory_fault(entry, names);

  // Each entry's local header and data, in the order they lie in the file, end before the
  // next one begins and before the directory.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, {}, [&](std::size_t i) { return entries[i].offset; });
  std::optional<std::size_t> before;
  std::uint64_t before_end = 0;
  for (const std::size_t i : order) {
    StoredEntry& entry = entries[i];
    // Gaps are allowed, such as a descriptor after the data; only a start before the previous end
    // fails. After an entry ending at 185, one at 185 passes and one at 180 does not. Two entries
    // sharing a local header overlap as well.
    if (before && entry.offset < before_end) {
      return fmt::format("entry {} overlaps entry {}", quoted(entries[*before].name), quoted(entry.name));
    }
    const auto local = local_header(fd, entry, directory.file_size);
    // A fault already found in the directory is kept as the more specific reason.
    if (!local || !local->matches) entry.fault = entry.fault.value_or(EntryFault::HeaderDiffers);
    if (!local) continue;  // it takes up nothing in the file
    if (local->end > directory.offset) {
      return fmt::format("entry {} runs into the central directory", quoted(entry.name));
    }
    before = i;
    before_end = local->end;
  }
  return std::nullopt;
}

}  // namespace qmrx::backup
