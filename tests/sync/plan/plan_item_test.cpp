// Plan items: signatures, labels and the order a plan runs in.

#include <gtest/gtest.h>

#include <algorithm>

#include "planner_fixture.h"
#include "notes/paths.h"
#include "sync/plan/path_key.h"
#include "sync/plan/plan_item.h"

namespace qmrx::sync::testing {
namespace {

// Checks how plan items are written as text, classified and ordered, and that path_key agrees with
// notes::lowercase_text. The helper below sets just path, folder flag and action, so uid,
// remote_id and conflict keep their defaults unless a test fills them in. The ordering tests sort
// a list with sort_plan and compare it through the fixture's describe, so one equality covers
// every position.
PlanItem item(PlanAction action, std::string path, bool folder = false) {
  PlanItem i;
  i.path = std::move(path);
  i.is_folder = folder;
  i.action = action;
  return i;
}

TEST(PlanItem, SignatureOfUntrackedAndTrackedItems) {
  // Unset ids leave their fields empty but keep the separators, hence the two trailing bars.
  EXPECT_EQ(plan_item_signature(item(PlanAction::Upload, "A/B.txt")), "Upload|a/b.txt||");
  PlanItem tracked = item(PlanAction::PushContent, "Ä/Note.TXT");
  tracked.uid = "u-1";
  tracked.remote_id = "R1";
  tracked.conflict = ConflictKind::EditEdit;
  // The conflict set above leaves no trace here: the signature holds action, lower-cased path, uid
  // and remote id.
  EXPECT_EQ(plan_item_signature(tracked), "PushContent|ä/note.txt|u-1|R1");
}

TEST(PlanItem, LabelsAndDriveChanges) {
  EXPECT_EQ(plan_action_label(PlanAction::TrashRemote, config::Language::en), "delete in Drive");
  EXPECT_EQ(plan_action_label(PlanAction::TrashRemote, config::Language::zh), "刪除雲端檔案");
  EXPECT_EQ(plan_action_label(PlanAction::PullContent, config::Language::en), "download update");
  const std::vector<PlanAction> drive = {PlanAction::CreateRemoteFolder, PlanAction::MoveRemote, PlanAction::Upload,
                                         PlanAction::PushContent, PlanAction::TrashRemote};
  // Walks the actions by number, so one numbered above 13 would go unchecked until this bound is
  // raised.
  for (int a = 0; a <= 13; ++a) {
    const auto action = static_cast<PlanAction>(a);
    EXPECT_EQ(plan_action_changes_drive(action), std::ranges::find(drive, action) != drive.end()) << a;
  }
  EXPECT_EQ(conflict_kind_text(ConflictKind::DeleteLocalEditRemote), "delete_local_edit_remote");
  EXPECT_EQ(conflict_kind_text(ConflictKind::FirstSync), "first_sync");
}

TEST(PlanItem, OrderGroupsThenDepthThenPath) {
  std::vector<PlanItem> plan = {
      item(PlanAction::TrashRemote, "a", true),
      item(PlanAction::DeleteLocal, "a/b.txt"),
      item(PlanAction::TrashRemote, "a/b", true),
      item(PlanAction::DeleteLocal, "z.txt"),
      item(PlanAction::Upload, "c.txt"),
      item(PlanAction::MoveLocal, "m.txt"),
      item(PlanAction::CreateLocalFolder, "b/c", true),
      item(PlanAction::CreateRemoteFolder, "a/c", true),
      item(PlanAction::CreateLocalFolder, "B", true),
      item(PlanAction::Forget, "y.txt"),
      item(PlanAction::Link, "x.txt"),
  };
  sort_plan(plan);
  // Folder creations go by depth before path, both sides mixed: B precedes a/c, and so exists
  // before b/c, its child when case is ignored. Deletions run the other way, a/b.txt, a/b, then a,
  // so a folder goes after what it holds.
  EXPECT_EQ(describe(plan), (std::vector<std::string>{
                                "Link x.txt", "Forget y.txt", "CreateLocalFolder B", "CreateRemoteFolder a/c",
                                "CreateLocalFolder b/c", "MoveLocal m.txt", "Upload c.txt", "DeleteLocal z.txt",
                                "DeleteLocal a/b.txt", "TrashRemote a/b", "TrashRemote a"}));
}

TEST(PlanItem, EqualKeysKeepTheirOrder) {
  // All three paths lower-case to note.txt and these actions rank alike, so it takes a stable sort
  // to keep the input order.
  std::vector<PlanItem> plan = {item(PlanAction::Upload, "Note.txt"), item(PlanAction::PushContent, "note.txt"),
                                item(PlanAction::Download, "NOTE.txt")};
  sort_plan(plan);
  EXPECT_EQ(describe(plan), (std::vector<std::string>{"Upload Note.txt", "PushContent note.txt", "Download NOTE.txt"}));
  EXPECT_FALSE(plan_item_less(plan[0], plan[1]));
  EXPECT_FALSE(plan_item_less(plan[1], plan[0]));
}

// In UTF-8 "ä" starts with 0xC3 while "z" is 0x7A, so the bytes must compare as unsigned.
TEST(PlanItem, PathsCompareByBytesAfterLowerCasing) {
  // "ä" lower-cases to bytes above every ASCII letter; a prefix sorts first.
  EXPECT_TRUE(plan_item_less(item(PlanAction::Upload, "Z.txt"), item(PlanAction::Upload, "Ä.txt")));
  EXPECT_TRUE(plan_item_less(item(PlanAction::Upload, "ab"), item(PlanAction::Upload, "abc")));
}

}  // namespace
}  // namespace qmrx::sync::testing

namespace qmrx::sync {
namespace {

TEST(PathKey, AsciiShortcutGivesTheFullLowerCasing) {
  for (const char* text : {"Docs/Note.TXT", "already lower", "ÄÖÜ/Straße", "İstanbul/ΣΑΣ", "MiXeD/日記.txt", ""}) {
    EXPECT_EQ(path_key(text), notes::lowercase_text(text)) << text;
  }
}

}  // namespace
}  // namespace qmrx::sync
