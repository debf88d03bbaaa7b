#pragma once
// What the sync simulation expects of every content it wrote and every folder it made, kept
// without the engine's code. Each edit writes a content no other edit writes, so a content
// names one version of one note. After the settle:
// - live: every version that no later edit or deletion of its own note replaced (both
//   sides of a conflict are such versions) is in the synced trees;
// - trashed: a version someone deleted may end in a trash, or nowhere;
// - placed: every note in the synced trees holds a version its note may still hold, at a
//   place the simulation gave that note (any side's last name for it, as two sides may
//   rename it at once; a side's new name in the folder Drive moved it to while that side's
//   pass sent the name), or a numbered form of that place when another note or folder also
//   held the plain name, or, for a version the engine kept as a conflict copy, a copy's
//   name beside the note that names a device that wrote the version to Drive;
// - folders: every folder made and never deleted is there; a deleted folder comes back only
//   when something was put in it somewhere, and no folder appears that nobody made.
// A note is followed through its edits, renames and moves on every side. The engine may make
// a second holder of a version: a conflict copy (a note of its own from then on), or a note
// moved behind the program's back that it takes for a new one; each such holder keeps the
// version only until the simulation deletes or edits it there. An edit or a deletion at a
// place where two notes hold the same version leaves that version open: the places do not
// tell which of the two it reached.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/sync_sim/sim_trees.h"

namespace qmrx::testing::sim {

class ContentOracle {
 public:
  // --- versions
  // A new version written by a create or an edit.
  void written(const std::string& content);
  // A version an edit wrote over, or a deletion removed, where the one who did it saw it.
  void replaced(const std::string& content);
  // A version that may stay or go: an edit too large to sync replaced it on one side only.
  void left_open(const std::string& content);
  // A version brought back from a trash by hand.
  void restored(const std::string& content);
  // The file holding `content`, taken out of Drive's trash, is at `path` there now: its notes
  // may be there too.
  void back_at(const std::string& path, const std::string& content);

  // A content nobody wrote that a tree may hold all the same: the Todo note a start writes,
  // the empty note the window made when its first save failed.
  void may_appear(const std::string& content);

  bool required(const std::string& content) const { return live_.contains(content); }
  bool knows(const std::string& content) const { return known_.contains(content); }
  // The versions the engine kept as conflict copies: at the note's own place the other side
  // replaces them, as an edit would.
  std::set<std::string> copied() const;

  // --- places (relative paths, as on the side that acted)
  // `left_beside`: a device's own copy of a version left where its note moved away from.
  void created(const std::string& path, const std::string& content, bool left_beside = false);
  // The note at `path` holding `old` now holds `content`.
  void edited(const std::string& path, const std::string& old, const std::string& content);
  // The note at `path` holding `content` was deleted.
  void deleted(const std::string& path, const std::string& content);
  // A note or folder moved or renamed from `from` to `to`, everything below going along;
  // `before` is the acting side's tree before the move. `unseen`: done behind the program's
  // back, so the engine may take each note for a new one when another takes its old place.
  // `only_its_makers`: whether a folder made by `made_by` at `made_at` is still on its maker's
  // side alone. Such a folder at the target meets the moved folder there, and its maker's next
  // pass links the two as one folder of that place: it and everything in it may then go
  // wherever the moved folder went or goes, and with it when it is deleted.
  void moved(const std::string& from, const std::string& to, const Tree& before, bool unseen,
             const std::function<bool(int made_by, int made_at)>& only_its_makers = {});
  // The side of `device` moved its file from `from` to `to`, the file its first sync uploaded,
  // whose upload yielded its name on Drive as a conflict copy (named for the device, holding
  // the file's text or one Drive wrote over it since) that the side has not seen yet, or does
  // so before the side's next pass ends: the engine tracks the file by that upload and sends
  // the move over the copy's name, so the copy goes to `to`.
  // Drive moved the note at `from` to `to` while a pass ran of a side that holds it renamed in
  // its folder at `renamed`: the pass sends the new name alone, which Drive gives the note in
  // the folder it has reached by then, so the note may end there under the side's name.
  void renamed_while_moved(const std::string& from, const std::string& to, const std::string& renamed);
  void copy_follows(const std::string& from, const std::string& to, const std::string& device);
  // A pass of `device` ended: a copy that yields its name from then on follows no earlier move,
  // and the side's notes whose uploads became copies follow those copies no further. The pass
  // tracked each such note by its upload and may have sent the note's unmoved name over the
  // copy's: the copy's own versions (not the copied one, which the note holds there) may be at
  // the note's place from then on.
  void pass_ended(const std::string& device);
  // Drive lost the file at `path` holding `content` (trashed or deleted for good) while other
  // files there hold that text too, at `twins` (the uploads of devices whose first syncs
  // overlapped): a side whose note's upload became the copy at `path`, and that has not passed
  // since, takes one of them for the note at its next pass, and the note, with the edits made
  // to it since, goes there.
  void copy_lost_beside_twins(const std::string& path, const std::string& content,
                              const std::vector<std::string>& twins);
  // The note holding `content` at `path` took the place of a note deleted there on the same
  // side before a sync, holding one of `deleted`: the engine may take it for an edit of that
  // note, wherever that note went. Taken for its own note (moved unseen back where it was), it
  // keeps only its own places.
  void taken_for(const std::string& path, const std::string& content, const std::set<std::string>& deleted);
  // The file moved unseen to `path` holding `content` is a new note to the engine (another
  // took its old place before its side's next pass): what other sides did to the note since
  // the move did not reach it.
  void kept_as_new(const std::string& path, const std::string& content);
  // `required` false: made where a folder was deleted on the same side before a sync, so the
  // engine may take it for that folder and follow its fate. `made_by`: the side's number,
  // handed back to folder_deleted's `reach`.
  void folder_made(const std::string& path, bool required = true, int made_by = 0);
  // The folder now at `path` may stay or go: moved where a folder was deleted on the same
  // side before a sync, the engine may take it for that folder and follow its fate; or it
  // went to a trash with what held it, where no device had it.
  void folder_left_open(const std::string& path);
  // A folder only Drive held at `path`, gone to the trash with the root folder: it may be
  // missing, also where a rename of a folder above it made on a device (and not yet on Drive)
  // put it since, unless a device holds it at one of its places.
  void folder_left_in_trash(const std::string& path, const std::set<std::string>& held_places);
  // The folder moved to `path` where one was deleted on the same side before a sync may be
  // taken for that one: it and everything in it may also be wherever that one went.
  void folder_taken_for(const std::string& path);
  // The folders `made_by` made at or below `from` left it as folders of their own made anew at
  // the target (a device that has not synced yet moving what it was set up with): they are
  // no longer owed at `from`.
  void folders_moved_as_new(int made_by, const std::string& from);
  // The folder made last at `path` may be taken for another of that place, which a move not
  // yet on Drive takes to `to`: it may end there too, with what it holds.
  void folder_may_follow(const std::string& path, const std::string& to);
  // The folder made last at `path` where Drive holds one that a move brought there from `from`,
  // which its side had not seen yet: its side's next pass links the two, so it is known by
  // every name of that one and goes with it when that one is deleted under any of them.
  void folder_linked(const std::string& path, const std::string& from);
  // The folders whose last place is `path` that a side holds there but has not sent to the
  // root folder it now syncs with (one made in place of the root folder the user trashed),
  // where Drive holds one that a move brought there from `from`: the pass that merges them
  // in links them to that one, as folder_linked.
  void carried_folder_linked(const std::string& path, const std::string& from);
  // What a deletion does to a folder, by the side that made it and when.
  enum class FolderReach {
    Unknown,  // the deleting side cannot know of it: it stays
    Deleted,
    // Deleted, and it is on Drive, where the deletion arrives only with the deleting device's
    // next pass: a folder of its place that another side made meanwhile may be linked to it
    // by its maker's pass before then, and go with it.
    DeletedLater,
    // Its maker's pass is running and may have taken it to Drive already: it may stay or go.
    Maybe,
  };
  // The folders at or below `path` that the deletion reaches (`reach` of the side that made
  // each one; none: all) are deleted.
  void folder_deleted(const std::string& path,
                      const std::function<FolderReach(int made_by, int made_at)>& reach = {});

  // The next of the oracle's events, which orders the making of folders: the caller stamps
  // its own events (a side's passes) with it too.
  int tick() { return ++events_; }

  // Drive held `content` in a file whose device tag (or "cloud" without one) is `device`.
  void labelled(const std::string& content, const std::string& device);
  // Drive holds another file of the name of the note at `path`, which `device` uploaded: of
  // the two, the newer may yield the name as a conflict copy named for its device, carrying
  // whatever version its note holds by then.
  void may_yield(const std::string& path, const std::string& device);
  // Drive holds `content` at the conflict copy's name `path` in a file whose device tag is
  // `device`. When the name names another device, the file is a copy `device` made of a
  // version it did not keep, not that device's own upload yielding its name: it follows none
  // of that device's moves.
  void copy_on_drive(const std::string& path, const std::string& content, const std::string& device);
  // Notes the conflict copies the engine made, from what every tree holds now (each device's,
  // then Drive's, in the same order on every call); `on_drive`: the versions the root folder
  // held at the last look. A copy a side's upload became while that side still holds the
  // copied version at the note's place is that note's Drive item: until the side's next pass
  // ends, the note goes wherever a move takes the copy (and there carries its later edits).
  // `sides`: the devices whose trees come first, in order. A side's note whose Drive item
  // another side's pass renamed to a copy's name (the copy names not this side) follows that
  // item until the side's next pass ends: the edits it makes to the note meanwhile, and one
  // it held there that Drive never got, are the copy's own versions, not copied ones.
  void observe(const std::vector<const Tree*>& trees, const std::set<std::string>& on_drive = {},
               const std::vector<std::string>& sides = {});

  // The checks; `live` are the trees after the settle, `synced` the same without the
  // places a note over the size limit holds up (an older version may wait there), `trashes`
  // every trashed content. One line per fault; empty when all hold.
  std::vector<std::string> check(const std::vector<const Tree*>& live, const std::vector<const Tree*>& synced,
                                 const std::multiset<std::string>& trashes) const;
  // One line per note of `tree` holding a content nobody wrote (bytes altered on the way, say).
  std::vector<std::string> unwritten(const Tree& tree) const;

 private:
  struct CopyToFollow {
    std::string device;
    std::string from;
    std::string to;
  };
  // A side's note whose Drive item yielded its name as the conflict copy `copy` by another
  // side's pass; `had`: the versions it held then.
  struct NoteOfYieldedItem {
    std::string side;
    int note = 0;
    int copy = 0;
    std::set<std::string> had;
  };
  // A side's note whose upload became the conflict copy `copy`, named for `device`; `place`:
  // the note's place then, which the side's next pass may send over the copy's name.
  struct NoteOfCopy {
    std::string device;
    int note = 0;
    int copy = 0;
    std::string place;
  };
  struct Holder {
    int id = 0;  // a note's; a conflict copy has its own, a note moved unseen keeps its note's
    std::set<std::string> places;  // keys
    // A conflict copy's places for its own versions only: its note's, sent over the copy's name.
    std::set<std::string> own_places;
    std::set<std::string> versions;
    std::set<std::string> gone;  // versions an edit or a deletion took from this holder
    std::optional<std::string> copied;  // a conflict copy's: the version the engine copied
    bool left_beside = false;
    bool moved_unseen = false;  // a file moved behind the program's back, as a possible new note
    bool renamed_onto_its_note = false;  // a conflict copy renamed to the name of the note it was made beside
    std::set<std::size_t> seen_in;      // a conflict copy's: the trees observe() found it in
  };
  struct Folder {
    int id = 0;
    std::set<std::string> places;  // keys
    bool deleted = false;
    bool held = false;  // something was put in it
    bool optional = false;
    std::string latest;  // the place the simulation gave it last, on any side
    int made_by = 0;
    int made_at = 0;  // the order of its making among the oracle's events
  };

  // `made` takes every place of the folders known at `key` and `from_key` both.
  void link(Folder& made, const std::string& key, const std::string& from_key);
  bool holds(const Holder& holder, const std::string& content) const;
  bool placed(const std::set<std::string>& places, const std::string& path) const;
  // Whether the places `a` and `b` lie in one folder, known by either name.
  bool same_folder(const std::string& a, const std::string& b) const;
  std::vector<Holder*> holders_at(const std::string& path, const std::string& content);
  // An edit or a deletion took `version` from `holders`.
  void take_from(const std::vector<Holder*>& holders, const std::string& version);
  void occupy(const std::string& key, int id);
  // Every place `key` names: itself, and the same name in each other place of the folder it
  // lies in (a folder renamed or moved on another side still holds what is put in it).
  std::set<std::string> aliases(const std::string& key) const;
  // The places a move from `from_key` to `to_key` takes what it moves to: the aliases of `to_key`.
  std::set<std::string> move_targets(const std::string& from_key, const std::string& to_key) const;
  void hold_parents(const std::string& key);
  // Each of `mine` at or below `key` also at the same place below each of `places`, held by `id`;
  // `moved_to` is where a move itself took `key`, the only place it may take one of `mine` below
  // another of `mine` (a folder moved into its letter-case twin); null for what follows a move,
  // which also takes none to a place of `places` at or below it.
  void add_below(std::set<std::string>& mine, int id, const std::string& key, const std::set<std::string>& places,
                 const std::string* moved_to);
  // Everything at or below `key` may also be at the same place below each of `places`.
  void also_below(const std::string& key, const std::set<std::string>& places);
  bool explained(const std::string& path, const std::string& content) const;
  void follow(const CopyToFollow& move);
  // The note of `link` also at each place the move of `from_key` to `targets` gave its copy.
  void note_follows_copy(const NoteOfCopy& link, const std::string& from_key, const std::set<std::string>& targets);
  // Whether the copy at `path` in the tree `index` is one the side's first sync made anew of
  // the version Drive held at its note's place: a copy of that version renamed onto the
  // note's name, which the side never showed, while the side holds another version at the
  // note's place. Named for the same device in the same second, the new copy bears the
  // renamed one's old name, yet it is a note of its own: what a side that has not seen the
  // rename does at that name may reach either of the two. So too a copy a side's pass made
  // of that version after moving its own file of the renamed copy, with its own edit, onto
  // the note's name: the side's file of the renamed copy is at the note's place then.
  bool copied_anew(const Tree& tree, std::size_t index, const std::string& path, const std::string& content) const;
  // Whether the copy's name at `path` names a device Drive named for `content`, or one whose
  // file yielded the note's name.
  bool names_a_writer(const std::string& path, const std::string& content) const;
  void copy_beside_its_version(const Tree& tree, const std::string& path, const std::string& content);
  // A file at a conflict copy's name in the tree `index` of `trees`, as observe() finds it.
  struct CopySeen {
    const std::vector<const Tree*>& trees;
    std::size_t index;
    const std::string& path;
    const std::string& content;
    std::string key;  // the path's
    const std::set<std::string>& on_drive;
    const std::vector<std::string>& sides;
    // Whether the tree `tree` holds `version` at the place `at`.
    bool holds_copy(std::size_t tree, const std::string& at, const std::string& version) const;
  };
  void observe_copy(const CopySeen& seen);
  bool replaced_at_its_note(const Holder& h, const CopySeen& seen) const;
  // Whether the copy is one the simulation deleted, seen again; marks the trees seeing it.
  bool deleted_copy_seen(const CopySeen& seen, bool anew);
  bool note_behind(const CopySeen& seen) const;
  void copy_made(const CopySeen& seen);
  void link_note_whose_upload_it_was(const CopySeen& seen, int copy);
  void link_notes_of_yielded_item(const CopySeen& seen, int copy);
  // The versions the note of `link` came to hold since, given to its copy as the copy's own.
  void carry_to_copy(const NoteOfYieldedItem& link);
  void check_tree(const Tree& tree, std::set<std::string>& faults) const;

  std::set<std::string> known_;
  std::set<std::string> may_appear_;
  std::set<std::string> live_;
  std::set<std::string> gone_;
  std::set<std::string> open_;
  std::vector<Holder> holders_;
  std::vector<Folder> folders_;
  std::map<std::string, std::set<int>> occupants_;  // key -> every note and folder that held it
  std::map<std::string, std::set<std::string>> labels_;
  std::map<std::string, std::set<std::string>> yielders_;  // by the note's place key
  // Copies one device made of another's version: (place key, version).
  std::set<std::pair<std::string, std::string>> copies_of_others_;
  // Moves of copy_follows, until their side's next pass ends: a copy observed meanwhile follows.
  std::vector<CopyToFollow> copies_to_follow_;
  // Notes of copies their sides have not passed since: a move of the copy takes them along.
  std::vector<NoteOfCopy> notes_of_copies_;
  // Notes of items that yielded their names, until their sides' next passes end.
  std::vector<NoteOfYieldedItem> notes_of_yielded_items_;
  int next_id_ = 1;
  int events_ = 0;
};

// The starts of two fault lines the engine is still known to give: a numbered name that
// outlives the clash that made it (nothing else holds the plain name), and a deleted empty
// folder made again. The scenario reports them apart from the failures until they are mended.
inline constexpr std::string_view kNumberedAlone = "a numbered name with nothing beside it:";
inline constexpr std::string_view kFolderBack = "a deleted empty folder came back:";

}  // namespace qmrx::testing::sim
