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

}  // namespace qmrx::sync
