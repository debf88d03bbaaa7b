#pragma once
// How a Drive file becomes the system's own view of a remote item: folder or not,
// which folder holds it, size and version as numbers, and the two application
// properties read back from Drive.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sync/google_drive/records.h"
#include "sync/db/records.h"

namespace qmrx::sync::google_drive {

using sync::RemoteItem;

inline constexpr std::string_view kRootProperty = "qmrxRoot";
inline constexpr std::string_view kUidProperty = "qmrxUid";
inline constexpr std::string_view kDeviceProperty = "qmrxDevice";

// The remote_items row that mirrors the file; cannot fail.
RemoteItem remote_item_from_drive_file(const DriveFile& file);

// An optional "+" or "-" and ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> parse_drive_decimal(std::string_view text);

}  // namespace qmrx::sync::google_drive
