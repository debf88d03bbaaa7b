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

// The last upload of ours the file's tags name: its MD5 and the versions it was built on,
// newest first. Drive keeps the tags when something that does not tag its uploads changes
// the content, so they may name an upload that is no longer Drive's content.
struct TaggedUpload {
  std::string md5;
  std::vector<ContentVersion> lineage;
};

std::optional<TaggedUpload> tagged_upload(const gd::DriveFile& file) {
  if (!file.appProperties) return std::nullopt;
  const auto& properties = *file.appProperties;
  const auto tag = [&](std::string_view key) -> const std::string* {
    const auto it = properties.find(std::string(key));
    return it == properties.end() ? nullptr : &it->second;
  };
  const std::string* md5 = tag(gd::kContentMd5Property);
  if (!md5) return std::nullopt;
  TaggedUpload upload{*md5, {}};
  const std::string* base_md5 = tag(gd::kBaseMd5Property);
  const std::string* base_version = tag(gd::kBaseVersionProperty);
  const auto version = base_version ? gd::parse_drive_decimal(*base_version) : std::nullopt;
  if (!base_md5 || base_md5->empty() || !version) return upload;
  upload.lineage.push_back({*base_md5, *version});
  // The chain ends at the first free or unreadable slot.
  for (std::size_t i = 1; i <= gd::kAncestorProperties; ++i) {
    const std::string* value = tag(gd::ancestor_property(i));
    const auto ancestor = value ? parse_ancestor(*value) : std::nullopt;
    if (!ancestor) break;
    upload.lineage.push_back(*ancestor);
  }
  return upload;
}

}  // namespace

std::optional<std::vector<ContentVersion>> content_lineage(const gd::DriveFile& file) {
  auto upload = tagged_upload(file);
  // Changed since by something that does not tag its uploads.
  if (!upload || !file.md5Checksum || upload->md5 != *file.md5Checksum) return std::nullopt;
  return std::move(upload->lineage);
}

std::optional<std::vector<ContentVersion>> tagged_lineage(const gd::DriveFile& file) {
  auto upload = tagged_upload(file);
  if (!upload) return std::nullopt;
  return std::move(upload->lineage);
}

std::optional<std::int64_t> tagged_version_holding(const gd::DriveFile& file, std::string_view md5,
                                                   std::optional<std::int64_t> after) {
  const auto lineage = tagged_lineage(file);
  if (!lineage) return std::nullopt;
  for (const ContentVersion& version : *lineage) {
    if (version.md5 == md5 && version.version > after.value_or(-1)) return version.version;
  }
  return std::nullopt;
}

bool replaced_unseen(const gd::DriveFile& file, const Entry& entry) {
  if (!entry.remote_version || !file.md5Checksum) return false;
  const auto upload = tagged_upload(file);
  if (!upload || upload->lineage.empty()) return false;
  // Tags left over from an upload made before this device's sync say nothing of what
  // replaced its version: only an upload of ours after it does, whatever edited the note
  // since, and that shows as tags other than those this device synced under.
  if (upload->md5 != *file.md5Checksum && (!entry.base_tag_md5 || upload->md5 == *entry.base_tag_md5)) return false;
  const std::string held = entry.base_md5.value_or("");
  if (upload->md5 == held) return false;
  if (std::ranges::any_of(upload->lineage, [&](const ContentVersion& v) { return v.md5 == held; })) return false;
  // Built, somewhere along the chain, on a version older than this device's: the chain
  // jumped over it.
  const auto oldest = std::ranges::min(upload->lineage, {}, &ContentVersion::version).version;
  return oldest < *entry.remote_version;
}

}  // namespace qmrx::sync::applier
