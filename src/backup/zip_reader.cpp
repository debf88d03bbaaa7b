#include "backup/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>

#include <cerrno>
#include <vector>

#include "backup/zip_directory.h"
#include "util/fs.h"
#include "util/utf8.h"

namespace qmrx::backup {
namespace {

constexpr zip_uint32_t kLinkBits = 0xA000;

Error error_with_code(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  Error result(zip_error_strerror(&error));
  zip_error_fini(&error);
  return result;
}

struct CloseFile {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

std::string ZipEntry::shown_name() const {
  std::string shown = display_name ? *display_name : utf8::decode_lossy(raw_name);
  // A stored NUL would end the text wherever it is shown.
  for (std::size_t at = shown.find('\0'); at != std::string::npos; at = shown.find('\0', at)) {
    shown.replace(at, 1, "\uFFFD");
  }
  return shown;
}

struct ZipReader::State {
  zip_t* za = nullptr;
  std::filesystem::path path;
  std::vector<std::string> stored_names;
  ~State() {
    if (za) zip_discard(za);
  }

  // Which entry of which archive a failure of the library is about.
  Error about_entry(Error error, std::string_view entry) const {
    return std::move(error).context(fmt::format("reading \"{}\" in {}", entry, fs::display(path)));
  }
};

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

std::expected<ZipReader, ZipReader::OpenError> ZipReader::open(const std::filesystem::path& path) {
  // Only a regular file is read: a FIFO picked in the chooser must not block the task.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OpenError{false, Error::system(errno)});
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  }
  if (err != 0) {
    ::close(fd);
    return std::unexpected(OpenError{false, Error::system(err)});
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  const int names_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (names_fd < 0) {
    err = errno;
    ::close(fd);
    return std::unexpected(OpenError{false, Error::system(err)});
  }
  int code = 0;
  zip_t* za = zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!za) {
    ::close(fd);  // zip_fdopen leaves the descriptor to its caller on failure
    // The library says only that the archive is inconsistent; the entry at fault is named.
    const auto explained = explain_inconsistency(names_fd);
    ::close(names_fd);
    return std::unexpected(OpenError{true, explained ? Error(*explained) : error_with_code(code)});
  }
  auto state = std::make_unique<State>();
  state->za = za;
  state->path = path;
  auto names = stored_entry_names(names_fd);
  ::close(names_fd);
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (!names || count < 0 || names->size() != static_cast<std::uint64_t>(count)) {
    return std::unexpected(OpenError{true, error_with_code(ZIP_ER_INCONS)});
  }
  state->stored_names = std::move(*names);
  return ZipReader(std::move(state));
}

std::uint64_t ZipReader::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(state_->za, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<ZipEntry> ZipReader::entry(std::uint64_t index) const {
  zip_t* za = state_->za;
  zip_stat_t st;
  zip_stat_init(&st);
  if (index >= state_->stored_names.size() || zip_stat_index(za, index, ZIP_FL_ENC_RAW, &st) != 0) {
    return fail(state_->about_entry(Error(zip_error_strerror(zip_get_error(za))), fmt::format("#{}", index + 1)));
  }
  ZipEntry entry;
  entry.index = index;
  // The directory's own bytes: the library's copy has a stored NUL turned into a space.
  entry.raw_name = state_->stored_names[index];
  entry.declared_size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  entry.folder = entry.raw_name.ends_with('/') || entry.raw_name.ends_with('\\');

  if (utf8::is_valid(entry.raw_name)) {
    entry.display_name = entry.raw_name;
  } else if (const char* strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT); strict && utf8::is_valid(strict)) {
    entry.display_name = std::string(strict);
  }

  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) {
    return fail(state_->about_entry(Error(zip_error_strerror(zip_get_error(za))), entry.shown_name()));
  }
  entry.link = attributes != 0 && opsys != ZIP_OPSYS_DOS && ((attributes >> 16) & kLinkBits) == kLinkBits;
  return entry;
}

Result<void> ZipReader::read(const ZipEntry& entry, const std::function<void(std::string_view)>& sink) const {
  zip_t* za = state_->za;
  const auto failed = [&](Error error) { return fail(state_->about_entry(std::move(error), entry.shown_name())); };
  std::unique_ptr<zip_file_t, CloseFile> file(zip_fopen_index(za, entry.index, 0));
  if (!file) return failed(Error(zip_error_strerror(zip_get_error(za))));
  char buffer[1 << 16];
  std::uint64_t total = 0;
  while (true) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) return failed(Error(zip_error_strerror(zip_file_get_error(file.get()))));
    if (n == 0) return {};
    total += static_cast<std::uint64_t>(n);
    // libzip itself notices the mismatch only at the end, after unpacking everything.
    if (total > entry.declared_size) return failed(error_with_code(ZIP_ER_INCONS));
    sink(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

Result<std::string> ZipReader::read_all(const ZipEntry& entry) const {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(entry.declared_size));
  auto read = this->read(entry, [&](std::string_view piece) { bytes.append(piece); });
  if (!read) return fail(std::move(read.error()));
  return bytes;
}

}  // namespace qmrx::backup
