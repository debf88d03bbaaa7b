#pragma once
// Drive offers no conditional update, so two devices that push the same note at the same
// moment can both find their base on Drive, and the later upload replaces the earlier one
// unseen. The device whose version was replaced finds out from the content tags of the
// upload now on Drive, before it pulls: every upload of ours names the version it was made
// on and, from that version's own tags, the versions before it, so a replacement is still
// seen after other devices built on it in turn.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/db/records.h"
#include "sync/google_drive/records.h"

namespace qmrx::sync::applier {

// A content that Drive held at a version.
struct ContentVersion {
  std::string md5;
  std::int64_t version = 0;
  bool operator==(const ContentVersion&) const = default;
};

// The versions the file's content was built on, newest first: its base, then the base's
// own ancestors as far as they were tagged. None when the content is not an upload of ours
// (no tags, or tags left by an earlier upload that something else has since replaced).
std::optional<std::vector<ContentVersion>> content_lineage(const google_drive::DriveFile& file);

// The versions the last upload of ours that the file's tags name was built on, newest
// first, even when something that does not tag its uploads has changed the content since:
// Drive held each of them at its version all the same. None without the tags.
std::optional<std::vector<ContentVersion>> tagged_lineage(const google_drive::DriveFile& file);

// The Drive version at which that tagged lineage held this content, when it is newer than
// `after` (any version, without one).
std::optional<std::int64_t> tagged_version_holding(const google_drive::DriveFile& file, std::string_view md5,
                                                   std::optional<std::int64_t> after);

// True when an upload of ours whose lineage skips this entry's base came after this
// device's sync: it reaches back past the Drive version at which this device synced that
// base without passing through it, so no device built on this device's version. The upload
// is Drive's content, or the one Drive's tags still name after an edit by something that
// does not tag its uploads, when those tags are not the ones this device synced under.
// Files without the tags, an entry whose synced tags are unknown while Drive's content is
// untagged, and a lineage that holds this device's version or does not reach back that far
// give false.
bool replaced_unseen(const google_drive::DriveFile& file, const Entry& entry);

}  // namespace qmrx::sync::applier
