#include "sync/apply/unseen_overwrite.h"

#include <algorithm>
#include <string>

#include "sync/google_drive/remote_item_conversion.h"

namespace qmrx::sync::applier {

namespace gd = google_drive;

namespace {

// "MD5:version" as an ancestor slot holds it.
std::optional<ContentVersion> parse_ancestor(std::string_view value) {
  const auto colon = value.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto version = gd::parse_drive_decimal(value.substr(colon + 1));
  if (!version) return std::nullopt;
  return ContentVersion{std::string(value.substr(0, colon)), *version};
}

}  // namespace

std::optional<std::vector<ContentVersion>> content_lineage(const gd::DriveFile& file) {
  if (!file.appProperties || !file.md5Checksum) return std::nullopt;
  const auto& properties = *file.appProperties;
  const auto tag = [&](std::string_view key) -> const std::string* {
    const auto it = properties.find(std::string(key));
    return it == properties.end() ? nullptr : &it->second;
  };
  // Changed since by something that does not tag its uploads.
  const std::string* md5 = tag(gd::kContentMd5Property);
  if (!md5 || *md5 != *file.md5Checksum) return std::nullopt;
  std::vector<ContentVersion> lineage;
  const std::string* base_md5 = tag(gd::kBaseMd5Property);
  const std::string* base_version = tag(gd::kBaseVersionProperty);
  const auto version = base_version ? gd::parse_drive_decimal(*base_version) : std::nullopt;
  if (!base_md5 || base_md5->empty() || !version) return lineage;
  lineage.push_back({*base_md5, *version});
  // The chain ends at the first free or unreadable slot.
  for (std::size_t i = 1; i <= gd::kAncestorProperties; ++i) {
    const std::string* value = tag(gd::ancestor_property(i));
    const auto ancestor = value ? parse_ancestor(*value) : std::nullopt;
    if (!ancestor) break;
    lineage.push_back(*ancestor);
  }
  return lineage;
}

bool replaced_unseen(const gd::DriveFile& file, const Entry& entry) {
  if (!entry.remote_version) return false;
  const auto lineage = content_lineage(file);
  if (!lineage || lineage->empty()) return false;
  const std::string held = entry.base_md5.value_or("");
  if (std::ranges::any_of(*lineage, [&](const ContentVersion& v) { return v.md5 == held; })) return false;
  // Built, somewhere along the chain, on a version older than this device's: the chain
  // jumped over it.
  const auto oldest = std::ranges::min(*lineage, {}, &ContentVersion::version).version;
  return oldest < *entry.remote_version;
}

}  // namespace qmrx::sync::applier
