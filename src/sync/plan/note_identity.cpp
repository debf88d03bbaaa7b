/*
 * Tests a note's entry against one Drive item from the strongest evidence to the weakest and
 * returns the first kind that holds.
 */
#include "sync/plan/note_identity.h"

#include "util/time.h"

namespace qmrx::sync {
namespace {

bool made_before_agreement(const Entry& note, const RemoteItem& item) {
  if (!note.remote_modified || !item.created) return false;
  const auto agreed = parse_rfc3339(*note.remote_modified);
  const auto made = parse_rfc3339(*item.created);
  // A time that does not parse gives no evidence; equal times count as made before.
  return agreed && made && *made <= *agreed;
}

}  // namespace

NoteEvidence note_evidence(const Entry& note, const RemoteItem& item, std::optional<std::string_view> own_kept_twin) {
  if (item.id == note.remote_id) return NoteEvidence::OwnDriveId;
  if (own_kept_twin && *own_kept_twin == item.id) return NoteEvidence::KeptTwinNamed;
  if (item.app_uid && *item.app_uid == note.uid) return NoteEvidence::OwnWrite;
  if (made_before_agreement(note, item)) return NoteEvidence::MadeBeforeAgreement;
  return NoteEvidence::None;
}

// With no row for the item, nothing shows it is live, so the answer is no.
bool may_follow_file_by_text(const std::optional<RemoteItem>& own) { return own && !own->trashed; }

}  // namespace qmrx::sync
