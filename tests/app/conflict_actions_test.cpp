#include "app/conflict_actions.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/note_test_support.h"
#include "notes/files.h"

namespace qmrx::app {
namespace {

using sync::ConflictCopyEntry;
using ui::ConflictChoice;

constexpr std::string_view kNote = "a/Note.txt";
constexpr std::string_view kCopy = "a/Note_conflict_PC_20240101_120000.txt";
// The ordinary name Keep both gives the copy.
constexpr std::string_view kKeptCopy = "a/Note (PC_20240101_120000).txt";
constexpr std::string_view kOtherCopy = "b/x_conflict_PC_20240101_120000.txt";
// The note starts with a byte-order mark; the copy has none, ends its lines in CRLF and
// holds a byte that is not UTF-8.
constexpr std::string_view kNoteBytes = "\xEF\xBB\xBFmine\n";
constexpr std::string_view kCopyBytes = "theirs\r\nend\xFF";
constexpr std::string_view kPairChanged =
    "The note or its conflict copy changed after it was shown; nothing was changed. The pair is shown again as it is "
    "now: please choose again.";

const ConflictCopyEntry kPair{std::string(kCopy), std::string(kNote)};
const ConflictCopyEntry kOrphan{std::string(kCopy), std::nullopt};
const ConflictCopyEntry kOtherPair{std::string(kOtherCopy), std::nullopt};

sync::ConflictRecord record(std::int64_t id, std::string path, std::optional<std::string> copy) {
  sync::ConflictRecord r;
  r.id = id;
  r.kind = "edit_edit";
  r.path = std::move(path);
  r.copy_path = std::move(copy);
  r.created_at = "2024-01-01T12:00:00Z";
  return r;
}

// What the worker was told: the resolved record ids and the number of local changes.
struct Told {
  std::vector<std::int64_t> resolved;
  std::size_t local_changes = 0;
  bool operator==(const Told&) const = default;
};

class ConflictFixture : public NotesFixture {
 public:
  // The pair on disk, its records in the status, and the window open with the pair
  // selected (and, optionally, a merge in progress).
  void set_up(const ConflictCopyEntry& pair) {
    reset();
    write(kNote, kNoteBytes);
    write(kCopy, kCopyBytes);
    write(kOtherCopy, "other");
    if (!pair.original_path) std::filesystem::remove(file(kNote));
    app->sync_status->write([](sync::SyncStatus& s) {
      s.open_conflicts = {record(1, std::string(kNote), std::string(kCopy)),
                          record(2, std::string(kNote), std::nullopt),
                          record(3, "b/x.txt", std::string(kOtherCopy)),
                          record(4, "a/Other.txt", std::nullopt),
                          record(5, std::string(kNote), std::string())};
    });
    ui::ConflictsWindowState state;
    state.listing = false;
    state.copies = {pair, kOtherPair};
    ui::select_conflict_row(state, 0, app->paths.notes_dir);
    state.merge_text = "merging";
    app->conflicts_window = std::move(state);
    (void)sent();
  }

  Told told() {
    Told out;
    for (const auto& command : sent()) {
      if (const auto* r = std::get_if<sync::WorkerCommand::ResolveConflict>(&command.value)) out.resolved.push_back(r->id);
      if (command.is<sync::WorkerCommand::LocalChanged>()) ++out.local_changes;
    }
    return out;
  }

  bool exists(std::string_view relative) const { return std::filesystem::exists(file(relative)); }

  // The choice as the window hands it over: on the pair as it was read when selected.
  void choose(const ConflictCopyEntry& pair, const ConflictChoice& choice) {
    app->request_conflict_choice(pair, choice, app->conflicts_window->seen);
  }
};

std::string name_of(const ConflictChoice& choice) {
  return std::visit(
      [](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, ConflictChoice::KeepLocal>) return "KeepLocal";
        if constexpr (std::is_same_v<C, ConflictChoice::KeepOther>) return "KeepOther";
        if constexpr (std::is_same_v<C, ConflictChoice::KeepBoth>) return "KeepBoth";
        return "Merged";
      },
      choice.value);
}

// Each choice on a pair whose note exists, with nothing open, the note open or the copy open.
TEST(ConflictResolution, SettlesThePairAndItsRecords) {
  ConflictFixture f;
  struct Case {
    ConflictChoice choice;
    // The note's bytes afterwards; the copy stays, as an ordinary note, only for Keep both.
    std::string note;
    std::string_view kept_copy;
  };
  const Case cases[] = {
      {ConflictChoice::KeepLocal{}, std::string(kNoteBytes), {}},
      // The copy's bytes exactly: no byte-order mark added, CRLF and the stray byte kept.
      {ConflictChoice::KeepOther{}, std::string(kCopyBytes), {}},
      {ConflictChoice::KeepBoth{}, std::string(kNoteBytes), kKeptCopy},
      // A merge keeps the note's byte-order mark.
      {ConflictChoice::Merged{"merged\r\n"}, "\xEF\xBB\xBFmerged\r\n", {}},
  };
  enum class Open { Nothing, Note, Copy };
  for (const auto& c : cases) {
    for (const Open open : {Open::Nothing, Open::Note, Open::Copy}) {
      const std::string label = name_of(c.choice) + " open=" + std::to_string(static_cast<int>(open));
      f.set_up(kPair);
      if (open == Open::Note) f.open(kNote);
      if (open == Open::Copy) f.open(kCopy);

      f.choose(kPair, c.choice);

      EXPECT_FALSE(f.app->dialog) << label;
      EXPECT_EQ(f.read(kNote), c.note) << label;
      EXPECT_FALSE(f.exists(kCopy)) << label;
      if (!c.kept_copy.empty()) {
        EXPECT_EQ(f.read(c.kept_copy), kCopyBytes) << label;
      }
      // Nothing is left that reads as a conflict copy.
      EXPECT_EQ(sync::list_conflict_copies(f.app->paths.notes_dir),
                (std::vector<ConflictCopyEntry>{{std::string(kOtherCopy), std::nullopt}}))
          << label;
      // The records naming the copy, and the note's records without a copy.
      EXPECT_EQ(f.told(), (Told{{1, 2, 5}, 1})) << label;
      // The row goes; the selection, the texts and the merge go with it.
      ASSERT_TRUE(f.app->conflicts_window) << label;
      const auto& window = *f.app->conflicts_window;
      EXPECT_EQ(window.copies, std::vector<ConflictCopyEntry>{kOtherPair}) << label;
      EXPECT_FALSE(window.selected || window.loaded || window.merge_text) << label;
      // A clean open note follows its file; the copy is closed.
      if (open == Open::Note) {
        ASSERT_TRUE(f.app->open_note) << label;
        EXPECT_EQ(f.app->open_note->text, notes::decode_text(c.note).text) << label;
      }
      if (open == Open::Copy) {
        EXPECT_FALSE(f.app->open_note) << label;
      }
    }
  }
}

TEST(ConflictResolution, CopyWhoseNoteIsGone) {
  ConflictFixture f;
  // Keep other gives the copy the note's name.
  f.set_up(kOrphan);
  f.choose(kOrphan, ConflictChoice::KeepOther{});
  EXPECT_FALSE(f.app->dialog);
  EXPECT_FALSE(f.exists(kCopy));
  EXPECT_EQ(f.read(kNote), kCopyBytes);
  // Without a note, only the records naming the copy are settled.
  EXPECT_EQ(f.told(), (Told{{1}, 1}));

  // A merge has no note to go to.
  f.set_up(kOrphan);
  f.choose(kOrphan, ConflictChoice::Merged{"x"});
  auto* error = f.dialog_as<dialog::Error>();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->title, "Error");
  EXPECT_EQ(error->message, "original missing");
  EXPECT_TRUE(f.exists(kCopy));
  EXPECT_FALSE(f.exists(kNote));
  EXPECT_EQ(f.told(), Told{});

  // A note that appeared under that name since the listing is never replaced.
  f.set_up(kOrphan);
  f.write(kNote, "new");
  f.choose(kOrphan, ConflictChoice::KeepOther{});
  EXPECT_TRUE(f.dialog_as<dialog::Error>());
  EXPECT_EQ(f.read(kNote), "new");
  EXPECT_EQ(f.read(kCopy), kCopyBytes);
  EXPECT_EQ(f.told(), Told{});

  // Keep both takes the next free ordinary name.
  f.set_up(kPair);
  f.write(kKeptCopy, "taken");
  f.choose(kPair, ConflictChoice::KeepBoth{});
  EXPECT_FALSE(f.app->dialog);
  EXPECT_EQ(f.read(kKeptCopy), "taken");
  EXPECT_EQ(f.read("a/Note (PC_20240101_120000) (2).txt"), kCopyBytes);

  // A copy not named like one keeps its own name: renaming to itself succeeds.
  f.reset();
  f.write("plain.txt", "p");
  const ConflictCopyEntry odd{"plain.txt", std::nullopt};
  EXPECT_TRUE(settle_conflict_files(*f.app->notes, odd, ConflictChoice::KeepOther{}, false));
  EXPECT_EQ(f.read("plain.txt"), "p");
}

// Settling the pair would close or replace the open note while it holds unsaved edits: the
// question comes first and nothing changes until it is answered.
TEST(ConflictResolution, UnsavedEditsAreAskedAboutFirst) {
  ConflictFixture f;
  struct Case {
    ConflictCopyEntry pair;
    std::string_view open;
  };
  const Case cases[] = {{kPair, kNote}, {kPair, kCopy}, {kOrphan, kCopy}};
  const ConflictChoice choices[] = {ConflictChoice::KeepLocal{}, ConflictChoice::KeepOther{},
                                    ConflictChoice::KeepBoth{}, ConflictChoice::Merged{"m"}};
  for (const auto& c : cases) {
    for (const auto& choice : choices) {
      const std::string label = std::string(c.open) + " " + name_of(choice);
      f.set_up(c.pair);
      f.open(c.open, "typed");
      const auto before = f.app->conflicts_window->copies;

      f.choose(c.pair, choice);

      auto* question = f.dialog_as<dialog::UnsavedChanges>();
      ASSERT_TRUE(question) << label;
      EXPECT_TRUE(std::holds_alternative<pending::ResolveConflict>(question->action)) << label;
      EXPECT_EQ(f.read(kCopy), kCopyBytes) << label;
      if (c.pair.original_path) {
        EXPECT_EQ(f.read(kNote), kNoteBytes) << label;
      }
      EXPECT_EQ(f.told(), Told{}) << label;
      EXPECT_EQ(f.app->conflicts_window->copies, before) << label;
      EXPECT_EQ(f.app->conflicts_window->merge_text, "merging") << label;
      EXPECT_EQ(f.app->open_note->text, "typed") << label;
    }
  }

  // "Save": the edits reach the file first. The pair was shown without them, so the merge
  // is not written over them: the user is told and sees the pair again as saved. Chosen
  // again, Keep local keeps what was typed.
  f.set_up(kPair);
  f.open(kNote, "typed");
  f.choose(kPair, ConflictChoice::Merged{"merged"});
  ASSERT_TRUE(f.click_dialog_button("Save"));
  EXPECT_EQ(f.read(kNote), "\xEF\xBB\xBFtyped");
  EXPECT_EQ(f.read(kCopy), kCopyBytes);
  EXPECT_FALSE(f.app->open_note->dirty);
  EXPECT_TRUE(f.told().resolved.empty());
  auto* changed = f.dialog_as<dialog::Error>();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->message, kPairChanged);
  ASSERT_TRUE(f.app->conflicts_window->loaded);
  EXPECT_EQ(f.app->conflicts_window->loaded->first, "typed");
  EXPECT_FALSE(f.app->conflicts_window->merge_text);
  f.app->dialog.reset();
  f.choose(kPair, ConflictChoice::KeepLocal{});
  EXPECT_FALSE(f.app->dialog);
  EXPECT_EQ(f.read(kNote), "\xEF\xBB\xBFtyped");
  EXPECT_FALSE(f.exists(kCopy));
  EXPECT_EQ(f.told().resolved, (std::vector<std::int64_t>{1, 2, 5}));

  // The copy open with edits and its note gone: the edits are saved into the copy; chosen
  // again on what was saved, the copy takes the note's name.
  f.set_up(kOrphan);
  f.open(kCopy, "typed in the copy");
  f.choose(kOrphan, ConflictChoice::KeepOther{});
  ASSERT_TRUE(f.click_dialog_button("Save"));
  ASSERT_TRUE(f.dialog_as<dialog::Error>());
  EXPECT_EQ(f.read(kCopy), "typed in the copy");
  EXPECT_FALSE(f.exists(kNote));
  f.app->dialog.reset();
  f.choose(kOrphan, ConflictChoice::KeepOther{});
  EXPECT_FALSE(f.app->dialog);
  EXPECT_EQ(f.read(kNote), "typed in the copy");
  EXPECT_FALSE(f.exists(kCopy));
  EXPECT_FALSE(f.app->open_note);

  // "Don't save": the edits are dropped because the user said so, then the pair is settled.
  f.set_up(kPair);
  f.open(kNote, "typed");
  f.choose(kPair, ConflictChoice::KeepOther{});
  ASSERT_TRUE(f.click_dialog_button("Don't save"));
  EXPECT_EQ(f.read(kNote), kCopyBytes);
  ASSERT_TRUE(f.app->open_note);
  EXPECT_FALSE(f.app->open_note->dirty);
  EXPECT_EQ(f.app->open_note->text, notes::decode_text(kCopyBytes).text);

  // Edits of another note are no reason to ask.
  f.set_up(kPair);
  f.write("other.txt", "o");
  f.open("other.txt", "typed");
  f.choose(kPair, ConflictChoice::KeepLocal{});
  EXPECT_FALSE(f.app->dialog);
  EXPECT_FALSE(f.exists(kCopy));
  EXPECT_EQ(f.app->open_note->text, "typed");
}

// A file step that fails leaves both files, the records and the window as they were.
TEST(ConflictResolution, FailedFileStepChangesNothing) {
  ConflictFixture f;
  const std::filesystem::path trash = f.app->paths.trash_dir();
  // The program's trash folder is a file: the copy cannot be moved there.
  auto break_trash = [&] {
    std::filesystem::remove_all(trash);
    std::filesystem::create_directories(trash.parent_path());
    std::ofstream(trash) << "not a folder";
  };
  const ConflictChoice choices[] = {ConflictChoice::KeepLocal{}, ConflictChoice::KeepOther{},
                                    ConflictChoice::Merged{"merged"}};
  for (const auto& choice : choices) {
    const std::string label = name_of(choice);
    f.set_up(kPair);
    f.open(kNote);
    break_trash();
    const ui::ConflictsWindowState before = *f.app->conflicts_window;

    f.choose(kPair, choice);

    auto* error = f.dialog_as<dialog::Error>();
    ASSERT_TRUE(error) << label;
    EXPECT_TRUE(error->message.starts_with(fmt::format("deleting {}: ", kCopy))) << error->message;
    EXPECT_EQ(f.read(kNote), kNoteBytes) << label;
    EXPECT_EQ(f.read(kCopy), kCopyBytes) << label;
    EXPECT_EQ(f.told(), Told{}) << label;
    const auto& window = *f.app->conflicts_window;
    EXPECT_EQ(window.copies, before.copies) << label;
    EXPECT_EQ(window.selected, before.selected) << label;
    EXPECT_EQ(window.loaded, before.loaded) << label;
    EXPECT_EQ(window.merge_text, before.merge_text) << label;
    EXPECT_EQ(f.app->open_note->text, "mine\n") << label;
    std::filesystem::remove(trash);
  }

  // A note that vanished since the row was shown: the choice is stopped, and Keep other
  // itself stops at reading it.
  f.set_up(kPair);
  std::filesystem::remove(f.file(kNote));
  f.choose(kPair, ConflictChoice::KeepOther{});
  ASSERT_TRUE(f.dialog_as<dialog::Error>());
  EXPECT_EQ(f.dialog_as<dialog::Error>()->message, kPairChanged);
  EXPECT_FALSE(settle_conflict_files(*f.app->notes, kPair, ConflictChoice::KeepOther{}, false));
  EXPECT_FALSE(f.exists(kNote));
  EXPECT_EQ(f.read(kCopy), kCopyBytes);
  EXPECT_EQ(f.told(), Told{});
}

TEST(ConflictResolution, RecordsOfAPair) {
  const std::vector<sync::ConflictRecord> records = {
      record(7, "a/Note.txt", std::string(kCopy)), record(8, "a/note.txt", std::nullopt),
      record(9, "a/Note.txt", std::nullopt),       record(10, "a/Note.txt", "a/NOTE_conflict_PC_1.txt"),
      record(11, "x.txt", std::string(kCopy))};
  // Byte for byte: another letter case is another note.
  EXPECT_EQ(conflict_records_of(records, kPair), (std::vector<std::int64_t>{7, 9, 11}));
  EXPECT_EQ(conflict_records_of(records, kOrphan), (std::vector<std::int64_t>{7, 11}));
}

// Steps frames until the conflicts window has its listing (or is gone).
bool listing_arrived(ConflictFixture& f) {
  return f.step_until([&] { return !f.app->conflicts_window || !f.app->conflicts_window->listing; });
}

TEST(ConflictListing, OnlyTheLatestRequestFillsTheWindow) {
  ConflictFixture f;
  f.reset();
  const std::vector<ConflictCopyEntry> stale = {{"stale_conflict_PC_1.txt", "stale.txt"}};
  const std::vector<ConflictCopyEntry> fresh = {kOtherPair};

  f.app->refresh_conflict_copies();
  const std::uint64_t first = f.app->conflict_listing_generation;
  // Opened again: the first request's listing no longer counts.
  f.app->refresh_conflict_copies();
  const std::uint64_t second = f.app->conflict_listing_generation;
  ASSERT_NE(first, second);
  f.app->take_conflict_listing({first, stale});
  EXPECT_TRUE(f.app->conflicts_window->listing);
  EXPECT_TRUE(f.app->conflicts_window->copies.empty());
  f.app->take_conflict_listing({second, fresh});
  EXPECT_FALSE(f.app->conflicts_window->listing);
  EXPECT_EQ(f.app->conflicts_window->copies, fresh);

  // A listing for a closed window is dropped.
  f.app->conflicts_window.reset();
  f.app->take_conflict_listing({second, fresh});
  EXPECT_FALSE(f.app->conflicts_window);

  // Another notes folder while the window is open: the listing starts over there.
  f.app->refresh_conflict_copies();
  const std::uint64_t before_switch = f.app->conflict_listing_generation;
  const std::filesystem::path other_folder = f.root() / "other-notes";
  std::filesystem::create_directories(other_folder);
  std::ofstream(other_folder / "n_conflict_PC_1.txt") << "c";
  f.app->settings.notes_dir = other_folder.string();
  f.app->switch_notes_folder();
  ASSERT_TRUE(f.app->conflicts_window);
  EXPECT_GT(f.app->conflict_listing_generation, before_switch);
  f.app->take_conflict_listing({before_switch, stale});
  EXPECT_TRUE(f.app->conflicts_window->listing);
  ASSERT_TRUE(listing_arrived(f));
  EXPECT_EQ(f.app->conflicts_window->copies,
            (std::vector<ConflictCopyEntry>{{"n_conflict_PC_1.txt", std::nullopt}}));
}

TEST(ConflictListing, BackgroundListingFillsTheWindowAndSelectsTheCopyAsked) {
  ConflictFixture f;
  f.reset();
  f.write(kNote, kNoteBytes);
  f.write(kCopy, kCopyBytes);
  f.write(kOtherCopy, "other");
  f.app->refresh_conflict_copies(std::string(kCopy));
  ASSERT_TRUE(f.app->conflicts_window);
  EXPECT_TRUE(f.app->conflicts_window->listing);
  ASSERT_TRUE(listing_arrived(f));
  const auto& window = *f.app->conflicts_window;
  EXPECT_FALSE(window.listing);
  EXPECT_EQ(window.copies, (std::vector<ConflictCopyEntry>{kPair, kOtherPair}));
  EXPECT_EQ(window.selected, 0u);
  ASSERT_TRUE(window.loaded);
  EXPECT_EQ(window.loaded->first, "mine\n");
  EXPECT_EQ(window.loaded->second, notes::decode_text(kCopyBytes).text);
}

}  // namespace
}  // namespace qmrx::app
