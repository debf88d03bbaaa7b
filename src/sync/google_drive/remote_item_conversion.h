#pragma once
// How a Drive file becomes the system's own view of a remote item: folder or not,
// which folder holds it, size and version as numbers, and the application properties
// read back from Drive.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sync/google_drive/records.h"
#include "sync/db/records.h"

namespace qmrx::sync::google_drive {

using sync::RemoteItem;

inline constexpr std::string_view kRootProperty = "qmrxRoot";
// On a root folder made because the one in use was trashed or deleted: that folder's id.
inline constexpr std::string_view kReplacedRootProperty = "qmrxReplaces";
inline constexpr std::string_view kUidProperty = "qmrxUid";
inline constexpr std::string_view kDeviceProperty = "qmrxDevice";
// On a copy trashed as a duplicate of an older item holding the same note: that item's id,
// so that the device that uploaded the copy follows the note wherever it went on Drive since.
inline constexpr std::string_view kKeptTwinProperty = "qmrxKeptTwin";
// Set with every content upload of ours: the MD5 of the uploaded content, the MD5 of
// the version the edit was made on (empty for a new file) and the Drive version at
// which Drive last held that base. Another device tells by them an edit made on top of
// its own version from one that replaced it unseen.
inline constexpr std::string_view kContentMd5Property = "qmrxMd5";
inline constexpr std::string_view kBaseMd5Property = "qmrxBaseMd5";
inline constexpr std::string_view kBaseVersionProperty = "qmrxBaseVersion";
// The versions the base itself was built on, newest first, as "MD5:version" in
// "qmrxAncestor1" … "qmrxAncestor8": a chain of uploads in turn over several devices still
// tells whether it passed through a device's version.
inline constexpr std::size_t kAncestorProperties = 8;
// The name of ancestor slot `n`, from 1.
inline std::string ancestor_property(std::size_t n) { return "qmrxAncestor" + std::to_string(n); }

// The MD5 the content tag names (of the last upload of ours, whatever Drive holds since);
// empty when the file carries none.
std::string content_tag(const DriveFile& file);

// The remote_items row that mirrors the file; cannot fail.
RemoteItem remote_item_from_drive_file(const DriveFile& file);

// An optional "+" or "-" and ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> parse_drive_decimal(std::string_view text);

}  // namespace qmrx::sync::google_drive
