#pragma once
// Which Drive item holds a tracked note, and on what evidence. A Drive file of the note's
// name and text is no evidence: after another device deleted the note, it may be the note
// brought back there (restored from a backup, typed again, uploaded again on the web), a
// new item that a deletion made here must never reach. Every rule that moves a note onto
// another Drive item, or trashes an item as a copy of a note, asks here.

#include <cstdint>
#include <optional>
#include <string_view>

#include "sync/db/records.h"

namespace qmrx::sync {

enum class NoteEvidence : std::uint8_t {
  // Nothing but name and text, at most.
  None,
  // The item is the one the note's entry tracks.
  OwnDriveId,
  // The note's own item, trashed by another device as a duplicate, names it as the item kept
  // in its place ("qmrxKeptTwin").
  KeptTwinNamed,
  // This device made the item for the note: its upload tags carry the note's uid, which
  // no other device's entry has.
  OwnWrite,
  // Drive made it no later than this device last agreed on the note's own item: a pass that
  // listed Drive after it was made would have taken it, so only passes that overlapped (two
  // devices' first syncs) leave such an item untracked here.
  MadeBeforeAgreement,
};

// The strongest evidence that `item` holds the note of `note`. `own_kept_twin`: the id the
// note's own item, trashed as a duplicate, names as kept in its place.
NoteEvidence note_evidence(const Entry& note, const RemoteItem& item, std::optional<std::string_view> own_kept_twin);

inline bool is_the_note(NoteEvidence evidence) { return evidence != NoteEvidence::None; }

// A local file elsewhere holding the last agreed text of a note missing from its place is
// taken for the note moved outside the program by that text alone, as nothing else tells
// such a move; but only while the note's own Drive item (`own`, the mirror's row) is live.
// A wrong guess then only renames that item; with the item gone, a deletion made on another
// device would be carried onto a file that merely holds the same text.
bool may_follow_file_by_text(const std::optional<RemoteItem>& own);

}  // namespace qmrx::sync
