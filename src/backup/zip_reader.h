#pragma once
// Reading an untrusted zip archive: its central directory, each entry's stored name,
// declared size and link marking, and the entry's bytes with their CRC checked, never
// more bytes than the entry declares.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backup/zip_directory.h"
#include "util/error.h"

namespace qmrx::backup {

struct ZipEntry {
  std::uint64_t index = 0;
  // The stored name's bytes.
  std::string raw_name;
  // UTF-8 when the bytes are valid UTF-8, else the name as code page 437 (the zip rule
  // for names without the UTF-8 flag); none when neither gives valid text, or when the
  // zip library that reads the old code page refuses the archive.
  std::optional<std::string> display_name;
  std::uint64_t declared_size = 0;
  // The stored name ends with "/" or "\".
  bool folder = false;
  // A Unix host recorded a symbolic link's mode in the external attributes.
  bool link = false;
  // What keeps the entry from being read; its bytes are never handed out.
  std::optional<EntryFault> fault;

  // The display name, or the stored bytes made readable, for lists shown to the user.
  std::string shown_name() const;
};

class ZipReader {
 public:
  struct OpenError {
    // False: the file could not be opened; true: it is no readable zip archive.
    bool not_zip = false;
    Error error;
  };

  static std::expected<ZipReader, OpenError> open(const std::filesystem::path& path);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  std::uint64_t entry_count() const;
  Result<ZipEntry> entry(std::uint64_t index) const;
  // Hands the entry's bytes to `sink` in pieces as they are decompressed. Fails with the
  // reader's own message on an entry with a fault, damaged data, a CRC mismatch, or
  // as soon as the data runs past its declared size (so a lying header cannot make a
  // small entry unpack without end).
  Result<void> read(const ZipEntry& entry, const std::function<void(std::string_view)>& sink) const;
  Result<std::string> read_all(const ZipEntry& entry) const;

  // The file at the path it was opened from is no longer the one read, or that one was
  // written to since (its size or modification time differ).
  bool changed_since_open() const;

  struct State;

 private:
  explicit ZipReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qmrx::backup
