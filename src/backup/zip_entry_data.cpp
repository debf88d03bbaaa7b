/*
 * Reads one entry's bytes with pread and passes them to a sink, inflating them first when the
 * method is deflate. Pieces of at most 1 MiB go through `Output`, which counts them, adds them to
 * the CRC and hands them on. The CRC is compared only at the end, so the sink may already hold
 * every byte when the read fails, and a caller must discard them then. The entry has to pass
 * `readable_directly` first.
 */
#include "backup/zip_entry_data.h"

#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

namespace qmrx::backup {
namespace {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kEncrypted = 0x1;
// Compressed bytes read at once: a note in one read, a large entry in pieces.
constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kOutChunk = 1 << 16;

// pread may return less than asked: if 600 of 1000 bytes come, the next call asks for 400 at
// `offset` + 600.
Result<void> read_exactly(int fd, char* into, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(zip_error_text(ZIP_ER_READ));
    if (n == 0) return fail(zip_error_text(ZIP_ER_EOF));  // cut short since it was opened
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Counts and checks what is handed on: never more than the stored size.
struct Output {
  const StoredEntry& entry;
  const std::function<void(std::string_view)>& sink;
  std::uint64_t total = 0;
  uLong crc = ::crc32(0, nullptr, 0);

  // The total is checked before the sink is called, so the piece that goes over is dropped whole.
  // With a stored size of 100, pieces of 60 and 50 give the sink only the first 60.
  Result<void> add(const char* bytes, std::size_t size) {
    if (size == 0) return {};
    total += size;
    if (total > entry.size) return fail(zip_error_text(ZIP_ER_INCONS));
    crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(bytes), size);
    sink(std::string_view(bytes, size));
    return {};
  }
  Result<void> finish() const {
    if (crc != entry.crc) return fail(zip_error_text(ZIP_ER_CRC));
    if (total != entry.size) return fail(zip_error_text(ZIP_ER_INCONS));
    return {};
  }
};

struct EndInflate {
  void operator()(z_stream* stream) const { ::inflateEnd(stream); }
};

}  // namespace

Error zip_error_text(int code, int detail) {
  zip_error_t error;
  zip_error_init(&error);
  zip_error_set(&error, code, detail);
  Error result(zip_error_strerror(&error));
  zip_error_fini(&error);
  return result;
}

bool readable_directly(const StoredEntry& entry) {
  // A local header lies before its data, so a checked entry never has offset 0; zero means the
  // check did not set it.
  return (entry.method == kStored || entry.method == kDeflated) && (entry.flags & kEncrypted) == 0 &&
         entry.data_offset != 0;
}

Result<void> read_entry_data(int fd, const StoredEntry& entry, const std::function<void(std::string_view)>& sink) {
  Output output{entry, sink};
  std::string in(static_cast<std::size_t>(std::min<std::uint64_t>(entry.compressed_size, kChunk)), '\0');
  z_stream stream{};
  std::unique_ptr<z_stream, EndInflate> inflating;
  std::string out;
  if (entry.method == kDeflated) {
    // Negative window bits select a raw deflate stream without zlib's header, which is how zip
    // stores it. The guard is armed only once this succeeds.
    if (::inflateInit2(&stream, -MAX_WBITS) != Z_OK) return fail(zip_error_text(ZIP_ER_MEMORY));
    inflating.reset(&stream);
    out.resize(kOutChunk);
  }
  bool ended = false;
  // Bytes after the end of the deflated stream are not data.
  for (std::uint64_t done = 0; done < entry.compressed_size && !ended;) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(entry.compressed_size - done, kChunk));
    if (auto read = read_exactly(fd, in.data(), size, entry.data_offset + done); !read) return read;
    done += size;
    if (entry.method == kStored) {
      if (auto added = output.add(in.data(), size); !added) return added;
      continue;
    }
    stream.next_in = reinterpret_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(size);
    // A full output buffer can leave more inside zlib though the input is used up, hence another
    // round. If nothing was left, that round gives Z_BUF_ERROR with no bytes, which ends the loop
    // and is no failure.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      const int status = ::inflate(&stream, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        return fail(zip_error_text(ZIP_ER_ZLIB, status));
      }
      if (auto added = output.add(out.data(), out.size() - stream.avail_out); !added) return added;
      if (status == Z_STREAM_END) {
        ended = true;
        break;
      }
      if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
    } while (stream.avail_in > 0 || stream.avail_out == 0);
  }
  // Data that stops before its stream ends fails the CRC, or the size where the CRC holds.
  return output.finish();
}

}  // namespace qmrx::backup
