/*
 * Copies a Drive file record field by field into the row the sync keeps, turning the decimal
 * strings for size and version into integers and picking the program's own properties out of the
 * map. A number that does not parse becomes an absent value, so the conversion has no error path.
 */
#include "sync/google_drive/remote_item_conversion.h"

#include <charconv>

namespace qmrx::sync::google_drive {

std::optional<std::int64_t> parse_drive_decimal(std::string_view text) {
  // from_chars takes a "-" but not a "+"; a "+" is stripped here, and a second sign
  // after it must still fail.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  // Empty text and a lone sign leave no digits, and give no value rather than zero.
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "9223372036854775808" passes the digit check but is one above the signed 64-bit maximum, so
  // from_chars reports it out of range.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string content_tag(const DriveFile& file) {
  if (!file.appProperties) return {};
  const auto it = file.appProperties->find(std::string(kContentMd5Property));
  // A property stored as empty text and a missing one look the same to the caller.
  return it == file.appProperties->end() ? std::string() : it->second;
}

RemoteItem remote_item_from_drive_file(const DriveFile& file) {
  RemoteItem item;
  item.id = file.id;
  item.name = file.name;
  if (!file.parents.empty()) item.parent_id = file.parents.front();
  item.is_folder = file.mimeType == kFolderMimeType;
  item.mime = file.mimeType;
  item.md5 = file.md5Checksum;
  if (file.size) item.size = parse_drive_decimal(*file.size);
  if (file.version) item.version = parse_drive_decimal(*file.version);
  item.modified = file.modifiedTime;
  item.trashed = file.trashed;
  item.created = file.createdTime;
  if (file.appProperties) {
    const auto& props = *file.appProperties;
    if (const auto it = props.find(std::string(kUidProperty)); it != props.end()) item.app_uid = it->second;
    if (const auto it = props.find(std::string(kDeviceProperty)); it != props.end()) item.device = it->second;
    if (const auto it = props.find(std::string(kKeptTwinProperty)); it != props.end()) item.kept_twin = it->second;
  }
  return item;
}

}  // namespace qmrx::sync::google_drive
