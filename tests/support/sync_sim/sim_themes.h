#pragma once
// The kind of trouble a seed leans on, and how a seed picks it: each seed takes one, so each
// has its own share of the seeds.

#include <cstddef>
#include <iterator>
#include <random>

#include "support/sync_sim/sim_scenario.h"

namespace qmrx::testing::sim {

// The kinds of trouble a seed leans on; each seed takes one, so each has its own share.
enum class Theme {
  Plain,
  MidPassLocal,       // the user changes notes between the applier's items
  MidPassDrive,       // Drive changes between a pass's requests
  OverlappingPasses,  // another device's pass runs while a request of this one is on its way
  ThirdDevice,
  LargeTree,      // enough notes that deleting a folder asks for permission
  OverSize,       // notes over the size limit
  DriveTwins,     // siblings with the same name, or names differing in letter case only, on Drive
  DriveOddities,  // untrashed items, folders deleted for good, second parents
  RevokedToken,   // the refresh token withdrawn
  OfflineDevice,  // one device cannot reach Drive for many passes
  SecondRoot,     // a second root folder made between a device's search and its create
  // Chosen from a second random stream, so that the seeds of the themes above keep their steps.
  RestartWithoutNotes,  // a device started with its notes folder emptied, gone, or not mounted
  SameNotes,            // devices set up with the same notes, their first syncs overlapping
  RestoredRoot,         // the root folder trashed on Drive, and taken back once a new one was made
  MadeAgainUnseen,      // a note made again with the name and text of one another device deleted
  NoReplaceRefused,     // notes folders on a file system that refuses no-replace renames
  // Chosen by a further draw of the second stream, so that the seeds of the themes above keep
  // their steps unless it picks one of these.
  NameAddedDuringWrite,  // another program names a note in a folder while the pass writes there
  KilledAtUpload,        // a pass killed as Drive receives a new note, that note then changed here
  Count,
};
inline constexpr std::size_t kFirstThemes = static_cast<std::size_t>(Theme::RestartWithoutNotes);
inline constexpr std::size_t kStartUpThemes = static_cast<std::size_t>(Theme::NameAddedDuringWrite);

inline constexpr const char* kThemeNames[] = {
    "plain",         "mid-pass local change", "mid-pass Drive change", "overlapping passes",
    "third device",  "large tree",            "notes over the size limit", "twins on Drive",
    "Drive oddities", "revoked token",        "offline device",        "second root folder",
    "restart without notes",               "same notes at first sync",
    "old root restored",                   "made again after an unseen deletion",
    "no-replace renames refused",          "name added during a write",
    "killed at an upload"};
static_assert(std::size(kThemeNames) == static_cast<std::size_t>(Theme::Count));

// The seed's theme: the first draw of its own stream picks one of the first themes, then a
// stream of its own may put one of the start-up themes in its place, and its next draw one of
// the newest.
Theme choose_theme(const ScenarioOptions& options, std::mt19937_64& rng);

}  // namespace qmrx::testing::sim
