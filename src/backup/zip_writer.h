#pragma once
// A zip archive written straight into one open file: libzip builds it, but every byte goes
// to our descriptor, so no temporary file of the library's own ever exists beside it.
// Folders are stored, files deflated at level 6 and read only when the archive is finished,
// each opened by its entry name below the folder the archive packs; every entry carries a
// Unix mode and its modification time, within what a zip entry can date (1980 to 2107).

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>

#include "util/error.h"

namespace qmrx::backup {

class ZipWriter {
 public:
  // Takes ownership of `fd`, an empty file open for reading and writing; files are read
  // below `files_root`.
  static Result<ZipWriter> start(int fd, const std::filesystem::path& files_root);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  // `name` is a relative path without the trailing "/".
  Result<void> add_folder(std::string_view name, std::time_t modified);
  // Whether the file `name` below the root can be opened for reading now: the system's
  // error when it cannot, so that it can be left out before the archive is finished.
  Result<void> check_readable(std::string_view name);
  // The file `name` below the root is read when the archive is finished; a link in its
  // place or on its way is refused then. `size` is what its folder's listing gave.
  Result<void> add_file(std::string_view name, std::uint64_t size, std::time_t modified);
  // Writes the central directory and flushes the file to the disk; the descriptor is
  // closed on success and failure alike. A note that cannot be read then fails it, named.
  Result<void> finish();

  struct State;

 private:
  explicit ZipWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qmrx::backup
