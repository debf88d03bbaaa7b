#pragma once
// An entry's data read straight from the archive with pread and unpacked with zlib: a few
// system calls per entry where the zip library seeks, reads and stats for each. Only
// entries stored or deflated without encryption; the library reads every other kind.

#include <functional>
#include <string_view>

#include "backup/zip_directory.h"
#include "util/error.h"

namespace qmrx::backup {

// The zip library's text for one of its error codes (with zlib's or the system's error
// where the code takes one), so both readers fail alike.
Error zip_error_text(int code, int detail = 0);

// Stored or deflated, not encrypted, and its local header checked.
bool readable_directly(const StoredEntry& entry);

// Hands the entry's bytes to `sink` as they are unpacked. Fails with the library's texts:
// "CRC error" for a CRC mismatch (deflated data cut short included), "Zip archive
// inconsistent" for data that runs past the stored size (as soon as it does) or stops short
// of it, zlib's error for damaged deflated data.
Result<void> read_entry_data(int fd, const StoredEntry& entry, const std::function<void(std::string_view)>& sink);

}  // namespace qmrx::backup
