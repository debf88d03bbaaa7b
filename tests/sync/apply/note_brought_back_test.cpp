// A note deleted on one device while another, closed, deleted it too and then brought it
// back: the note brought back is a new Drive item of the same name and text, made after the
// closed device last agreed on the note. Nothing but name and text ties it to that note, so
// the closed device's deletion must not reach it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/device_race_checks.h"

namespace qmrx::testing {
namespace {

std::size_t trashed_files(const FakeGoogle& fake) {
  return static_cast<std::size_t>(
      std::ranges::count_if(fake.files(), [](const FakeFile& f) { return !f.is_folder() && f.trashed; }));
}

// The desk syncs, then the laptop: both devices and Drive hold `settled`, and neither device
// put anything in its trash.
void expect_settled_without_trash(PassWorld& desk, PassWorld& laptop, const Notes& settled) {
  desk.run_pass();
  laptop.run_pass();
  expect_notes(desk.local_notes(), settled, "desk");
  expect_notes(laptop.local_notes(), settled, "laptop");
  expect_notes(desk.drive_notes(), settled, "Drive");
  EXPECT_EQ(desk.local_trash_files(), 0u);
  EXPECT_EQ(laptop.local_trash_files(), 0u);
}

TEST(NoteBroughtBack, ANoteBroughtBackElsewhereOutlivesADeletionMadeBeforeIt) {
  enum class Back { RestoredFromBackup, TypedAgain, UploadedOnTheWeb };
  struct Case {
    const char* name;
    Back back;
  };
  const std::vector<Case> cases{
      {"restored from a backup with its old time", Back::RestoredFromBackup},
      {"the same text typed again", Back::TypedAgain},
      {"uploaded on the web without the program's properties", Back::UploadedOnTheWeb},
  };
  const std::string text = "the note's text";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    const std::string root = desk.seed_drive({{"x.txt", text}, {"y.txt", "another note"}});
    desk.run_pass();
    laptop.run_pass();
    const auto kept_time = std::filesystem::last_write_time(laptop.notes() / "x.txt");

    // The desk is closed; its user deletes the note there.
    std::filesystem::remove(desk.notes() / "x.txt");

    laptop.fake.clear_requests();
    std::filesystem::remove(laptop.notes() / "x.txt");
    laptop.run_pass();
    ASSERT_EQ(trashed_files(desk.fake), 1u) << "the laptop's deletion reached Drive";
    switch (c.back) {
      case Back::RestoredFromBackup:
        laptop.write_note("x.txt", text);
        std::filesystem::last_write_time(laptop.notes() / "x.txt", kept_time);
        break;
      case Back::TypedAgain: laptop.write_note("x.txt", text); break;
      case Back::UploadedOnTheWeb: desk.fake.add_file("x.txt", root, text); break;
    }
    laptop.run_pass();
    ASSERT_EQ(laptop.local_notes(), (Notes{"x.txt=" + text, "y.txt=another note"}));

    expect_settled_without_trash(desk, laptop, {"x.txt=" + text, "y.txt=another note"});
    EXPECT_EQ(trashed_files(desk.fake), 1u) << "only the item the laptop deleted is in Drive's trash";
  }
}

// The same on the closed device itself: its user deletes the note and writes its text again
// under another name, which looks like the note moved outside the program. With the note
// deleted on Drive meanwhile, nothing but the text ties the new file to it.
TEST(NoteBroughtBack, ANoteTypedAgainUnderAnotherNameOutlivesTheNotesDeletionElsewhere) {
  const std::string text = "the note's text";
  PassWorld desk(true);
  PassWorld laptop(desk.fake, "Laptop");
  desk.seed_drive({{"x.txt", text}, {"y.txt", "another note"}});
  desk.run_pass();
  laptop.run_pass();

  std::filesystem::remove(desk.notes() / "x.txt");
  desk.write_note("again.txt", text);
  std::filesystem::remove(laptop.notes() / "x.txt");
  laptop.run_pass();

  expect_settled_without_trash(desk, laptop, {"again.txt=" + text, "y.txt=another note"});
}

}  // namespace
}  // namespace qmrx::testing
