#include "sync/apply/unseen_overwrite.h"

#include <string>

#include "sync/google_drive/remote_item_conversion.h"

namespace qmrx::sync::applier {

namespace gd = google_drive;

bool replaced_unseen(const gd::DriveFile& file, const Entry& entry) {
  if (!file.appProperties || !file.md5Checksum || !entry.remote_version) return false;
  const auto& properties = *file.appProperties;
  const auto tag = [&](std::string_view key) -> const std::string* {
    const auto it = properties.find(std::string(key));
    return it == properties.end() ? nullptr : &it->second;
  };
  const std::string* md5 = tag(gd::kContentMd5Property);
  const std::string* base_md5 = tag(gd::kBaseMd5Property);
  const std::string* base_version = tag(gd::kBaseVersionProperty);
  // Changed since by something that does not tag its uploads.
  if (!md5 || *md5 != *file.md5Checksum) return false;
  if (!base_md5 || *base_md5 == entry.base_md5.value_or("")) return false;
  // A writer that had seen a later state than this device's base built on what replaced it.
  const auto version = base_version ? gd::parse_drive_decimal(*base_version) : std::nullopt;
  return version && *version < *entry.remote_version;
}

}  // namespace qmrx::sync::applier
