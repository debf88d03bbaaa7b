/*
 * Writes a zip archive through libzip into a descriptor that is already open. `start` sets up the
 * archive, and the add methods only register entries; `finish` makes libzip pull each file's bytes
 * through `file_callback` and push the archive out through `archive_callback`. Both callbacks work
 * on pointers into the one `State`, which therefore has to stay in place until libzip is done. The
 * order is `start`, then the adds, then one successful `finish`.
 */
#include "backup/zip_writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <deque>
#include <optional>
#include <string>

#include "backup/files_below.h"
#include "notes/paths.h"
#include "util/fs.h"

namespace qmrx::backup {
namespace {

constexpr zip_uint32_t kFileMode = 0x81A4;    // regular file, rw-r--r--
constexpr zip_uint32_t kFolderMode = 0x41A4;  // directory, rw-r--r--
constexpr zip_int32_t kDeflateLevel = 6;

// std::tm counts years from 1900 and months from 0, so January 1980 becomes 80 and 0. The -1 lets
// mktime work out whether daylight saving time applies.
time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The times a zip entry can carry, in local time: the library would keep the month and day
// of an older time in 1980, and wrap a later year.
struct DosTimeRange {
  time_t earliest = local_time(1980, 1, 1, 0, 0, 0);
  // DOS times count seconds in steps of two and have seven bits for the year, so 2107 (1980 + 127)
  // and second 58 are the last that fit.
  time_t latest = local_time(2107, 12, 31, 23, 59, 58);

  // A time from 1975 becomes the start of 1980, and one from 2150 the end of 2107.
  time_t clamp(time_t time) const { return std::clamp(time, earliest, latest); }
};

Error zip_error_of(zip_t* za) { return Error(zip_error_strerror(zip_get_error(za))); }

}  // namespace

// One note, opened only while libzip reads it into its entry.
struct FileSource {
  std::string relative;
  // The size given to `add_file`, which libzip is told before it reads; it is not measured again.
  zip_uint64_t size = 0;
  int fd = -1;
  zip_error_t error{};
  // Not owned. The `State` lives behind a unique_ptr, so this stays valid when the `ZipWriter` is
  // moved.
  ZipWriter::State* owner = nullptr;
};

struct ZipWriter::State {
  // Once `out` exists the stream owns this descriptor, and closing both would close it twice.
  int fd = -1;
  std::FILE* out = nullptr;
  zip_t* za = nullptr;
  zip_error_t error{};
  std::optional<FilesBelow> files_below;
  // libzip keeps a pointer to each element. A deque leaves its elements in place as it grows at
  // the end, where a vector would move them.
  std::deque<FileSource> files;
  // The first note that could not be read: reported instead of libzip's generic text.
  std::optional<Error> read_error;
  std::filesystem::path files_root;
  DosTimeRange dos_times;
  // The read position for `archive_callback`, kept apart from the position at which `out` writes.
  zip_uint64_t read_offset = 0;

  // The archive goes first, because discarding it can still call back into the sources and this
  // object. Files left open by a failed read are closed after that.
  ~State() {
    if (za) zip_discard(za);
    for (FileSource& file : files) {
      if (file.fd >= 0) ::close(file.fd);
      zip_error_fini(&file.error);
    }
    if (out) {
      std::fclose(out);
    } else if (fd >= 0) {
      ::close(fd);
    }
    zip_error_fini(&error);
  }

  // Returns the -1 that a callback answers on failure; libzip then fetches the details with
  // ZIP_SOURCE_ERROR.
  zip_int64_t fail_system(int code, int errnum) {
    zip_error_set(&error, code, errnum);
    return -1;
  }

  // An archive without entries: libzip would remove the file; a backup of an empty notes
  // folder is still a valid archive, the end record alone.
  zip_int64_t write_empty_archive() {
    static constexpr char kEndRecord[22] = {'P', 'K', 5, 6};
    // Flushing comes before truncating, or bytes still in the buffer would land in the emptied
    // file later.
    if (std::fflush(out) != 0 || ::ftruncate(fd, 0) != 0 || ::fseeko(out, 0, SEEK_SET) != 0) {
      return fail_system(ZIP_ER_WRITE, errno);
    }
    if (std::fwrite(kEndRecord, 1, sizeof kEndRecord, out) != sizeof kEndRecord) return fail_system(ZIP_ER_WRITE, errno);
    return commit();
  }

  zip_int64_t commit() {
    // fflush moves the stream's buffer to the system and fsync asks for it to reach the disk, so
    // the order matters.
    if (std::fflush(out) != 0 || ::fsync(fd) != 0) return fail_system(ZIP_ER_WRITE, errno);
    return 0;
  }

  zip_int64_t current_size() {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail_system(ZIP_ER_READ, errno);
    return st.st_size;
  }
};

namespace {

// The archive's own file: libzip reads the (empty) existing archive and writes the new
// one through these commands.
zip_int64_t archive_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<ZipWriter::State*>(user);
  zip_uint64_t& read_offset = s->read_offset;
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      // libzip uses only what is listed here, so a new case in this switch needs its command added
      // too. The -1 ends the list.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                            ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                            ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_OPEN: read_offset = 0; return 0;
    case ZIP_SOURCE_READ: {
      // pread leaves the descriptor's own position alone, which `out` relies on for its writes.
      const ssize_t n = ::pread(s->fd, data, len, static_cast<off_t>(read_offset));
      if (n < 0) return s->fail_system(ZIP_ER_READ, errno);
      read_offset += static_cast<zip_uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
      if (!st) return -1;
      const zip_int64_t size = s->current_size();
      if (size < 0) return -1;
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE;
      st->size = static_cast<zip_uint64_t>(size);
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t size = s->current_size();
      if (size < 0) return -1;
      // Resolves the start, current or end base and refuses a result outside the file: -22 from
      // the end of 1000 bytes gives 978.
      const zip_int64_t offset = zip_source_seek_compute_offset(read_offset, static_cast<zip_uint64_t>(size), data,
                                                                len, &s->error);
      if (offset < 0) return -1;
      read_offset = static_cast<zip_uint64_t>(offset);
      return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(read_offset);
    case ZIP_SOURCE_BEGIN_WRITE:
      if (std::fflush(s->out) != 0 || ::ftruncate(s->fd, 0) != 0 || ::fseeko(s->out, 0, SEEK_SET) != 0) {
        return s->fail_system(ZIP_ER_WRITE, errno);
      }
      return 0;
    case ZIP_SOURCE_WRITE:
      // Success may only mean that the bytes are buffered; a full disk can show up as late as the
      // flush in `commit`.
      if (std::fwrite(data, 1, len, s->out) != len) return s->fail_system(ZIP_ER_WRITE, errno);
      return static_cast<zip_int64_t>(len);
    case ZIP_SOURCE_SEEK_WRITE: {
      auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &s->error);
      if (!args) return -1;
      if (::fseeko(s->out, static_cast<off_t>(args->offset), args->whence) != 0) {
        return s->fail_system(ZIP_ER_SEEK, errno);
      }
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
      const off_t at = ::ftello(s->out);
      if (at < 0) return s->fail_system(ZIP_ER_TELL, errno);
      return at;
    }
    case ZIP_SOURCE_COMMIT_WRITE: return s->commit();
    // Nothing is restored: the file keeps what was written since ZIP_SOURCE_BEGIN_WRITE, so after
    // a failed `finish` it may hold part of an archive.
    case ZIP_SOURCE_ROLLBACK_WRITE: return 0;
    case ZIP_SOURCE_REMOVE: return s->write_empty_archive();
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    // The `State` belongs to the `ZipWriter`, not to the source, so there is nothing to release.
    case ZIP_SOURCE_FREE: return 0;
    default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// Records a failure twice: in the source's own error, for libzip, and with the file's path in
// `read_error`, for `finish`. Later failures leave the first `read_error` as it is.
zip_int64_t file_fail(FileSource* f, int code, int errnum, Error error) {
  zip_error_set(&f->error, code, errnum);
  if (!f->owner->read_error) {
    const std::filesystem::path path = notes::join_segments(f->owner->files_root, f->relative);
    f->owner->read_error = std::move(error).context(fmt::format("reading {}", fs::display(path)));
  }
  return -1;
}

zip_int64_t file_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* f = static_cast<FileSource*>(user);
  switch (cmd) {
    // Readable without seeking, so libzip takes the file from front to back.
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_OPEN: {
      auto opened = f->owner->files_below->open_file(f->relative);
      if (!opened) {
        // Taken before the error is moved away on the next line. EIO stands in where the error
        // carries no system code.
        const int err = opened.error().sys_errno() != 0 ? opened.error().sys_errno() : EIO;
        return file_fail(f, ZIP_ER_OPEN, err, std::move(opened.error()));
      }
      // Stored before the checks, so that a file refused by them is still closed, by `~State` at
      // the latest.
      f->fd = *opened;
      struct stat st {};
      if (::fstat(f->fd, &st) != 0) return file_fail(f, ZIP_ER_OPEN, errno, Error::system(errno));
      if (!S_ISREG(st.st_mode)) return file_fail(f, ZIP_ER_OPEN, EINVAL, Error::system(EINVAL));
      return 0;
    }
    case ZIP_SOURCE_READ:
      while (true) {
        const ssize_t n = ::read(f->fd, data, len);
        if (n >= 0) return n;
        if (errno != EINTR) return file_fail(f, ZIP_ER_READ, errno, Error::system(errno));
      }
    case ZIP_SOURCE_CLOSE:
      if (f->fd >= 0) ::close(f->fd);
      // Keeps `~State` from closing the number again, which by then may belong to another file.
      f->fd = -1;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &f->error);
      if (!st) return -1;
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE;
      st->size = f->size;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&f->error, data, len);
    case ZIP_SOURCE_FREE: return 0;
    default: zip_error_set(&f->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

}  // namespace

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

// Takes over `fd` at once: every failed return below closes it through `~State`, so the caller
// must not close it again.
Result<ZipWriter> ZipWriter::start(int fd, const std::filesystem::path& files_root) {
  auto state = std::make_unique<State>();
  state->fd = fd;
  state->files_root = files_root;
  zip_error_init(&state->error);
  auto files_below = FilesBelow::open(files_root);
  if (!files_below) return fail(std::move(files_below.error()));
  state->files_below = std::move(*files_below);
  // This mode allows reading and writing and does not truncate; emptying the file is left to
  // ZIP_SOURCE_BEGIN_WRITE.
  state->out = ::fdopen(fd, "r+b");
  if (!state->out) return fail_errno(errno);
  // Large buffered writes: libzip hands over small header pieces and 8 KiB data blocks.
  std::setvbuf(state->out, nullptr, _IOFBF, 1 << 20);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(archive_callback, state.get(), &error);
  if (!source) {
    Error e(zip_error_strerror(&error));
    zip_error_fini(&error);
    return fail(std::move(e));
  }
  // On success the archive owns `source`; on failure it is still ours and is freed below.
  // ZIP_TRUNCATE makes libzip ignore what the file already holds.
  state->za = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!state->za) {
    zip_source_free(source);
    Error e(zip_error_strerror(&error));
    zip_error_fini(&error);
    return fail(std::move(e));
  }
  zip_error_fini(&error);
  return ZipWriter(std::move(state));
}

Result<void> ZipWriter::add_folder(std::string_view name, std::time_t modified) {
  zip_t* za = state_->za;
  const std::string text(name);
  // libzip appends the closing "/" if the name has none, and fails if the archive already has an
  // entry of that name.
  const zip_int64_t index = zip_dir_add(za, text.c_str(), ZIP_FL_ENC_UTF_8);
  if (index < 0) return fail(zip_error_of(za));
  const auto i = static_cast<zip_uint64_t>(index);
  // The Unix mode belongs in the upper 16 bits of the external attributes: 0x41A4 becomes
  // 0x41A40000.
  if (zip_set_file_compression(za, i, ZIP_CM_STORE, 0) != 0 ||
      zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, kFolderMode << 16) != 0 ||
      zip_file_set_mtime(za, i, state_->dos_times.clamp(modified), 0) != 0) {
    return fail(zip_error_of(za));
  }
  return {};
}

Result<void> ZipWriter::check_readable(std::string_view name) {
  // Opens the file the same way as `file_callback` will, so a failure shows before the archive is
  // written. No entry is added.
  auto opened = state_->files_below->open_file(name);
  if (!opened) return fail(std::move(opened.error()));
  ::close(*opened);
  return {};
}

// Only registers the file: it is opened and read during `finish`, so it has to remain in place
// until then.
Result<void> ZipWriter::add_file(std::string_view name, std::uint64_t size, std::time_t modified) {
  zip_t* za = state_->za;
  // The element stays in the list even if a step below fails, since libzip may already hold its
  // address.
  FileSource& f = state_->files.emplace_back();
  f.relative = std::string(name);
  f.size = size;
  f.owner = state_.get();
  zip_error_init(&f.error);

  zip_source_t* source = zip_source_function(za, file_callback, &f);
  if (!source) return fail(zip_error_of(za));
  const std::string text(name);
  const zip_int64_t index = zip_file_add(za, text.c_str(), source, ZIP_FL_ENC_UTF_8);
  // zip_file_add takes over the source only when it succeeds. After that the archive frees it, so
  // the failure path further down must not.
  if (index < 0) {
    zip_source_free(source);
    return fail(zip_error_of(za));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
      zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, kFileMode << 16) != 0 ||
      zip_file_set_mtime(za, i, state_->dos_times.clamp(modified), 0) != 0) {
    return fail(zip_error_of(za));
  }
  return {};
}

Result<void> ZipWriter::finish() {
  State& s = *state_;
  // All file reading and archive writing happens in this call. If it fails, `za` stays valid and
  // is left set for `~State`.
  if (zip_close(s.za) != 0) {
    if (s.read_error) return fail(std::move(*s.read_error));
    return fail(zip_error_of(s.za));  // the destructor discards the archive
  }
  // A successful zip_close has freed the archive, so the pointer is cleared to keep `~State` from
  // discarding it. No entry can be added from here on.
  s.za = nullptr;
  // fclose gives up the stream and its descriptor even when it reports an error, so both members
  // are reset before the result is looked at.
  const int closed = std::fclose(s.out);
  s.out = nullptr;
  s.fd = -1;
  if (closed != 0) return fail_errno(errno);
  return {};
}

}  // namespace qmrx::backup
