#include "backup/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>

#include <cerrno>
#include <vector>

#include "backup/zip_directory.h"
#include "backup/zip_entry_data.h"
#include "util/fs.h"
#include "util/utf8.h"

namespace qmrx::backup {
namespace {

constexpr zip_uint32_t kLinkBits = 0xA000;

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

// The central directory, the checks and the reading of stored and deflated entries are
// this reader's own; the zip library is opened only for what they leave to it (a name in
// the old code page, an encrypted entry or another method), so a plain archive is read
// without it: the library converts each header's DOS date as it opens the archive, with a
// look at the time zone file for each.
struct ZipReader::State {
  int fd = -1;
  std::filesystem::path path;
  struct stat opened {};  // the archive as it was opened
  StoredDirectory directory;
  mutable zip_t* za = nullptr;
  ~State() {
    if (za) zip_discard(za);
    if (fd >= 0) ::close(fd);
  }

  // The library's view of the archive, opened at the first need.
  Result<zip_t*> library() const {
    if (za) return za;
    const int library_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (library_fd < 0) return fail_errno(errno);
    int code = 0;
    za = zip_fdopen(library_fd, ZIP_RDONLY, &code);
    if (!za) {
      ::close(library_fd);  // zip_fdopen leaves the descriptor to its caller on failure
      return fail(zip_error_text(code));
    }
    // Its indexes must be the directory's.
    if (zip_get_num_entries(za, 0) != static_cast<zip_int64_t>(directory.entries.size())) {
      return fail(zip_error_text(ZIP_ER_INCONS));
    }
    return za;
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
  auto state = std::make_unique<State>();
  state->fd = fd;
  state->path = path;
  struct stat& st = state->opened;
  if (::fstat(fd, &st) != 0) return std::unexpected(OpenError{false, Error::system(errno)});
  if (!S_ISREG(st.st_mode)) return std::unexpected(OpenError{false, Error::system(S_ISDIR(st.st_mode) ? EISDIR : EINVAL)});

  auto directory = stored_directory(fd);
  if (!directory) {
    // The library's own words for what is no archive, or a cut one.
    auto library = state->library();
    return std::unexpected(OpenError{true, library ? zip_error_text(ZIP_ER_INCONS) : std::move(library.error())});
  }
  // Names the entry at fault.
  if (auto fault = inconsistency(fd, *directory)) return std::unexpected(OpenError{true, Error(*fault)});
  state->directory = std::move(*directory);
  return ZipReader(std::move(state));
}

bool ZipReader::changed_since_open() const {
  const struct stat& then = state_->opened;
  struct stat held {};
  struct stat named {};
  const auto same = [&](const struct stat& now) {
    return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
           now.st_mtim.tv_sec == then.st_mtim.tv_sec && now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
  };
  // Written in place, or another file put at its name.
  return ::fstat(state_->fd, &held) != 0 || !same(held) || ::stat(state_->path.c_str(), &named) != 0 || !same(named);
}

std::uint64_t ZipReader::entry_count() const { return state_->directory.entries.size(); }

Result<ZipEntry> ZipReader::entry(std::uint64_t index) const {
  if (index >= state_->directory.entries.size()) {
    return fail(state_->about_entry(zip_error_text(ZIP_ER_INVAL), fmt::format("#{}", index + 1)));
  }
  const StoredEntry& stored = state_->directory.entries[index];
  ZipEntry entry;
  entry.index = index;
  entry.raw_name = stored.name;
  entry.declared_size = stored.size;
  entry.folder = entry.raw_name.ends_with('/') || entry.raw_name.ends_with('\\');

  entry.fault = stored.fault;
  if (utf8::is_valid(entry.raw_name)) {
    entry.display_name = entry.raw_name;
  } else if (!entry.fault) {
    // Read in the old code page, as the zip rule has it for names without the UTF-8 flag.
    // The library refuses a whole archive for one odd entry: its other names stay unread.
    auto library = state_->library();
    const char* strict = library ? zip_get_name(*library, index, ZIP_FL_ENC_STRICT) : nullptr;
    if (strict && utf8::is_valid(strict)) entry.display_name = std::string(strict);
  }
  const std::uint32_t attributes = stored.external_attributes;
  entry.link = attributes != 0 && stored.made_by_system != ZIP_OPSYS_DOS && ((attributes >> 16) & kLinkBits) == kLinkBits;
  return entry;
}

Result<void> ZipReader::read(const ZipEntry& entry, const std::function<void(std::string_view)>& sink) const {
  const auto failed = [&](Error error) { return fail(state_->about_entry(std::move(error), entry.shown_name())); };
  const StoredEntry& stored = state_->directory.entries.at(entry.index);
  if (stored.fault) return failed(zip_error_text(ZIP_ER_INCONS));
  if (readable_directly(stored)) {
    if (auto read = read_entry_data(state_->fd, stored, sink); !read) return failed(std::move(read.error()));
    return {};
  }
  // Encrypted entries and other methods go through the library.
  auto library = state_->library();
  if (!library) return failed(std::move(library.error()));
  zip_t* za = *library;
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
    if (total > entry.declared_size) return failed(zip_error_text(ZIP_ER_INCONS));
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
