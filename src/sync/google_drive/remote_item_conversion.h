#pragma once
// How a Drive file becomes the system's own view of a remote item: folder or not,
// which folder holds it, size and version as numbers, and the two application
// properties read back from Drive. The sync database's RemoteItem is built from this.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sync/google_drive/records.h"

namespace qmrx::sync::google_drive {

inline constexpr std::string_view kRootProperty = "qmrxRoot";
inline constexpr std::string_view kUidProperty = "qmrxUid";
inline constexpr std::string_view kDeviceProperty = "qmrxDevice";

// The fields of a remote_items row, in column order.
struct RemoteItemFields {
  std::string id;
  std::string name;
  std::optional<std::string> parent_id;
  bool is_folder = false;
  std::string mime;
  std::optional<std::string> md5;
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> version;
  std::optional<std::string> modified;
  bool trashed = false;
  std::optional<std::string> app_uid;
  std::optional<std::string> device;

  bool operator==(const RemoteItemFields&) const = default;
};

RemoteItemFields remote_item_from_drive_file(const DriveFile& file);

// An optional "+" or "-" and ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> parse_drive_decimal(std::string_view text);

}  // namespace qmrx::sync::google_drive
