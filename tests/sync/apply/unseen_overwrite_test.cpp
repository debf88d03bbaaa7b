// Two devices pushing the same note at once: the later upload replaces the earlier one
// unseen. The device whose version was replaced keeps both instead of pulling.

#include <algorithm>
#include <functional>

#include "sync/apply/apply_fixture.h"
#include "sync/apply/drive_requests.h"
#include "sync/apply/unseen_overwrite.h"

namespace qmrx::sync::applier_test {
namespace {

// Checks how a pull chooses between taking Drive's text and keeping both versions, judged by the
// hash and version tags an upload leaves on the file. The fixture stages histories on the fake
// Drive: tagged uploads by another device, this device's own push, and edits that leave the tags
// alone. A table of such histories goes through apply, while the plain tests hand built files and
// entries straight to replaced_unseen. The last test reads the tags this device's own push writes.
// The order of writes matters, because the tags name Drive versions and a push raises them.
class UnseenOverwrite : public ApplyTest {
 protected:
  // An upload of another device of ours, tagged as its PushContent tags i
  void push_elsewhere(const std::string& id, const std::string& content, const std::string& base,
                      std::optional<std::string> base_version, std::vector<applier::ContentVersion> ancestors = {}) {
    const applier::ContentTags tags{md5_hex(content), md5_hex(base), std::move(base_version), std::move(ancestors)};
    // A failed ASSERT here leaves only this helper, not the test that called it.
    ASSERT_TRUE(applier::update_content(client_.client(), id, "Laptop", content, tags));
  }
  // This device's own edit, pushed by the real branch: Drive's version goes from 1 to 2.
  Entry pushed_here(std::string_view relative, const std::string& content) {
    const Entry note = synced_file(relative, "old");
    write_note(relative, content);
    EXPECT_EQ(apply(on(PlanAction::PushContent, note)), ApplyOutcome::Applied);
    // Read again by uid, because `note` is a copy from before the push and still describes "old".
    return *entry_of(note.uid);
  }
  // Drive's copy edited by something that does not tag its uploads, and pulled here.
  Entry edited_by_hand_and_pulled(const Entry& note, const std::string& content) {
    // Only the content changes: tags left by an earlier upload stay on the file and now describe a
    // text that is gone.
    fake_.set_content(note.remote_id, content);
    EXPECT_EQ(apply(on(PlanAction::PullContent, note)), ApplyOutcome::Applied);
    return *entry_of(note.uid);
  }
  // Returns bare file names. The "_conflict_" in the prefix also keeps stem "n1" from matching the
  // copies of "n10", which lie in the same folder.
  std::vector<std::string> copies_of(std::string_view stem) {
    std::vector<std::string> found;
    for (const auto& item : stdfs::directory_iterator(notes_)) {
      const std::string name = item.path().filename().string();
      if (name.starts_with(std::string(stem) + "_conflict_")) found.push_back(name);
    }
    return found;
  }
};

TEST_F(UnseenOverwrite, PullKeepsThisDevicesVersionOnlyWhenTheUploadNeverSawIt) {
  struct Case {
    const char* name;
    // Leaves Drive holding "theirs" over a synced note that holds "mine" here.
    std::function<Entry(const std::string&)> arrange;
    // True when "mine" must stay under the note's own name and "theirs" must land in a conflict
    // copy; false when "theirs" simply replaces "mine".
    bool keeps_both;
  };
  const std::vector<Case> cases = {
      {"an upload made on the version before this device's push",
       [this](const std::string& path) {
         // "old" is version 1 and "mine" is version 2. The upload names version 1 as its base,
         // which is below 2, so it was made without seeing "mine".
         const Entry note = pushed_here(path, "mine");
         push_elsewhere(note.remote_id, "theirs", "old", "1");
         return note;
       },
       true},
      {"an upload made on this device's push",
       [this](const std::string& path) {
         // The same history, but the upload names version 2 as its base, the very version this
         // device pushed, so "mine" was seen and may be replaced.
         const Entry note = pushed_here(path, "mine");
         push_elsewhere(note.remote_id, "theirs", "mine", "2");
         return note;
       },
       false},
      {"an edit by something that does not tag its uploads, after this device's push",
       [this](const std::string& path) {
         // The tags still on the file are those of this device's own push, so they give no sign of
         // another upload in between.
         const Entry note = pushed_here(path, "mine");
         fake_.set_content(note.remote_id, "theirs");
         return note;
       },
       false},
      {"an upload made on the version before this device's push, then an edit by something that does not tag "
       "its uploads",
       [this](const std::string& path) {
         // The tags describe "between", not the text now on Drive. They still count: they are not
         // the ones this device pushed, and their base version 1 is below its version 2.
         const Entry note = pushed_here(path, "mine");
         push_elsewhere(note.remote_id, "between", "old", "1");
         fake_.set_content(note.remote_id, "theirs");
         return note;
       },
       true},
      {"two edits in a row by something that does not tag its uploads after this device's push, the first "
       "pulled here",
       [this](const std::string& path) {
         // The leftover tags name base version 1, below what this device holds, yet they were
         // already there when "mine" was pulled. Only the tag remembered at that pull tells this
         // from a real overwrite.
         const Entry note = edited_by_hand_and_pulled(pushed_here(path, "pushed"), "mine");
         fake_.set_content(note.remote_id, "theirs");
         return note;
       },
       false},
      {"two edits in a row by something that does not tag its uploads after an upload elsewhere, the first "
       "pulled here",
       [this](const std::string& path) {
         // As above, but the leftover tags come from another device. The first pull takes the
         // tagged text, the second an untagged one, and the entry must still know which tag was on
         // the file.
         Entry note = synced_file(path, "old");
         push_elsewhere(note.remote_id, "tagged", "old", "1");
         EXPECT_EQ(apply(on(PlanAction::PullContent, note)), ApplyOutcome::Applied);
         note = edited_by_hand_and_pulled(*entry_of(note.uid), "mine");
         fake_.set_content(note.remote_id, "theirs");
         return note;
       },
       false},
      {"a file without the tags",
       [this](const std::string& path) {
         const Entry note = synced_file(path, "mine");
         fake_.set_content(note.remote_id, "theirs");
         return note;
       },
       false},
      {"this device's push replaced unseen, then built on by a third device",
       [this](const std::string& path) {
         // Versions run 1 "old", 2 "mine", 3 "between", 4 "theirs". The base version 3 alone looks
         // harmless; the ancestor after it is version 1, so the chain steps over version 2 and
         // "mine" was lost on the way.
         const Entry note = pushed_here(path, "mine");
         push_elsewhere(note.remote_id, "between", "old", "1");
         push_elsewhere(note.remote_id, "theirs", "between", "3", {{md5_hex("old"), 1}});
         return note;
       },
       true},
      {"a chain of uploads in turn that passed through this device's push",
       [this](const std::string& path) {
         // Here the chain runs 3, 2, 1 and its entry for version 2 carries the hash of "mine", so
         // the later texts were built on it.
         const Entry note = pushed_here(path, "mine");
         push_elsewhere(note.remote_id, "between", "mine", "2", {{md5_hex("old"), 1}});
         push_elsewhere(note.remote_id, "theirs", "between", "3", {{md5_hex("mine"), 2}, {md5_hex("old"), 1}});
         return note;
       },
       false},
      {"two uploads elsewhere, the first made on this device's version",
       [this](const std::string& path) {
         // The last upload names version 2 as its base and lists no ancestors, so the chain ends
         // before reaching this device's version 1. An overwrite can't be shown, and the pull
         // stays plain.
         const Entry note = synced_file(path, "mine");
         push_elsewhere(note.remote_id, "between", "mine", "1");
         push_elsewhere(note.remote_id, "theirs", "between", "2");
         return note;
       },
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one notes folder and one database, so each gets a note name of its own.
    const std::string stem = "n" + std::to_string(++n);
    const std::string path = stem + ".txt";
    const Entry note = c.arrange(path);
    stats_ = {};
    // Conflicts recorded by earlier cases are still there, so the checks below compare against
    // this count instead of zero.
    const std::size_t open_before = conflicts().size();

    ASSERT_EQ(apply(on(PlanAction::PullContent, note)), ApplyOutcome::Applied);
    const auto copies = copies_of(stem);
    const auto updated = entry_of(note.uid);
    // Either way the entry's base is Drive's version now.
    EXPECT_EQ(updated->base_sha256, sha256_hex("theirs"));
    if (c.keeps_both) {
      EXPECT_EQ(read_note(path), "mine");
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_TRUE(copies[0].starts_with(stem + "_conflict_Laptop_")) << copies[0];
      EXPECT_EQ(read_note(copies[0]), "theirs");
      const auto recorded = conflicts();
      ASSERT_EQ(recorded.size(), open_before + 1);
      // Looked up by path, since the list also holds the conflicts of earlier cases.
      const auto mine = std::ranges::find(recorded, path, &ConflictRecord::path);
      ASSERT_NE(mine, recorded.end());
      EXPECT_EQ(mine->kind, "edit_edit");
      // The name push_elsewhere uploads under. It is expected even where an untagged edit came
      // last, as in the fourth case.
      EXPECT_EQ(mine->device, "Laptop");
      EXPECT_EQ(stats_.conflicts, 1u);
    } else {
      EXPECT_EQ(read_note(path), "theirs");
      EXPECT_TRUE(copies.empty());
      EXPECT_EQ(conflicts().size(), open_before);
      EXPECT_EQ(stats_.conflicts, 0u);
    }
  }
}

// This device holds "mine", synced at Drive version 5.
Entry holding_mine_at_version_5() {
  Entry entry;
  entry.base_md5 = md5_hex("mine");
  entry.remote_version = 5;
  return entry;
}

TEST(ReplacedUnseen, NeedsEveryTagAndAVersionToCompare) {
  google_drive::DriveFile file;
  file.md5Checksum = md5_hex("theirs");
  const Entry entry = holding_mine_at_version_5();
  const auto with = [&](std::map<std::string, std::string> tags) {
    google_drive::DriveFile tagged = file;
    tagged.appProperties = std::move(tags);
    return tagged;
  };
  const std::map<std::string, std::string> race{
      {"qmrxMd5", md5_hex("theirs")}, {"qmrxBaseMd5", md5_hex("old")}, {"qmrxBaseVersion", "4"}};
  // The unchanged tags must report an overwrite first: base version 4 is below 5. Otherwise the
  // variations below, each expecting false, would prove nothing.
  EXPECT_TRUE(applier::replaced_unseen(with(race), entry));

  // The base's version at or after this device's: made on what followed this device's version.
  for (const char* version : {"5", "6"}) {
    // Version 5 is the boundary: a base equal to this device's version already counts as seen,
    // although the base hash here is that of "old".
    auto tags = race;
    tags["qmrxBaseVersion"] = version;
    EXPECT_FALSE(applier::replaced_unseen(with(tags), entry)) << version;
  }
  // Missing or unreadable tags, and an entry without a version, keep the plain pull.
  for (const char* missing : {"qmrxMd5", "qmrxBaseMd5", "qmrxBaseVersion"}) {
    auto tags = race;
    tags.erase(missing);
    EXPECT_FALSE(applier::replaced_unseen(with(tags), entry)) << missing;
  }
  auto garbled = race;
  garbled["qmrxBaseVersion"] = "four";
  EXPECT_FALSE(applier::replaced_unseen(with(garbled), entry));
  // This file has no tag map at all, unlike the cases above that lack a single tag.
  EXPECT_FALSE(applier::replaced_unseen(file, entry));
  Entry unversioned = entry;
  unversioned.remote_version.reset();
  EXPECT_FALSE(applier::replaced_unseen(with(race), unversioned));
}

TEST(ReplacedUnseen, FollowsTheLineageBackToThisDevicesVersion) {
  google_drive::DriveFile file;
  file.md5Checksum = md5_hex("latest");
  const Entry entry = holding_mine_at_version_5();
  // Made on "third" (version 7), itself made on "second" (6), made on ...
  const auto chain = [&](std::vector<std::pair<std::string, std::string>> ancestors) {
    // The base version 7 is above this device's 5, so the first tags can't settle the matter and
    // the ancestors decide.
    google_drive::DriveFile tagged = file;
    tagged.appProperties = std::map<std::string, std::string>{
        {"qmrxMd5", md5_hex("latest")}, {"qmrxBaseMd5", md5_hex("third")}, {"qmrxBaseVersion", "7"}};
    // Slots count from 1, nearest ancestor first, each written as hash, colon, version.
    for (std::size_t i = 0; i < ancestors.size(); ++i) {
      (*tagged.appProperties)["qmrxAncestor" + std::to_string(i + 1)] = ancestors[i].first + ":" + ancestors[i].second;
    }
    return tagged;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> ancestors;
    bool replaced;
  };
  // The chain 7, 6, 5 meets "mine", while 7, 6, 4 passes over version 5. With "six" the walk must
  // stop at that slot: reading on to version 4 would wrongly report an overwrite.
  const Case cases[] = {
      {"no ancestors: the chain does not reach back to version 5", {}, false},
      {"through this device's version", {{md5_hex("second"), "6"}, {md5_hex("mine"), "5"}}, false},
      {"past it, from the version before", {{md5_hex("second"), "6"}, {md5_hex("old"), "4"}}, true},
      {"a chain ending at an unreadable slot", {{md5_hex("second"), "six"}, {md5_hex("old"), "4"}}, false},
      {"a slot without a version", {{md5_hex("second"), ""}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(applier::replaced_unseen(chain(c.ancestors), entry), c.replaced) << c.name;

  // Lineage of tags that a later edit by something else left stale: none.
  google_drive::DriveFile stale = chain({{md5_hex("old"), "4"}});
  // The checksum no longer matches qmrxMd5, so the ancestors say nothing about the current text,
  // even though the step from 7 to 4 passes over version 5.
  stale.md5Checksum = md5_hex("edited elsewhere");
  EXPECT_FALSE(applier::content_lineage(stale));
  EXPECT_FALSE(applier::replaced_unseen(stale, entry));
}

// Tags left by an upload of ours over which something that does not tag its uploads wrote
// count only when they are not those this device synced under: then that upload came after.
TEST(ReplacedUnseen, StaleTagsCountOnlyWhenNewerThanThisDevicesSync) {
  google_drive::DriveFile file;
  file.md5Checksum = md5_hex("edited by hand");
  file.appProperties = std::map<std::string, std::string>{
      {"qmrxMd5", md5_hex("theirs")}, {"qmrxBaseMd5", md5_hex("old")}, {"qmrxBaseVersion", "4"}};
  struct Case {
    const char* name;
    // The upload tag that was on Drive's copy at this device's last sync. Unset means it was not
    // recorded, which differs from knowing that there was none, and then the pull stays plain.
    std::optional<std::string> synced_tag;
    bool replaced;
  };
  const Case cases[] = {
      {"synced under this device's own upload", md5_hex("mine"), true},
      {"synced when Drive's copy carried no tags", "", true},
      {"synced under the same tags: the upload came before", md5_hex("theirs"), false},
      {"tags at the sync unknown", std::nullopt, false},
  };
  for (const Case& c : cases) {
    Entry entry = holding_mine_at_version_5();
    entry.base_tag_md5 = c.synced_tag;
    EXPECT_EQ(applier::replaced_unseen(file, entry), c.replaced) << c.name;
  }
}

TEST_F(UnseenOverwrite, PushCarriesTheLineageOfWhatItWasMadeOn) {
  const Entry note = synced_file("chain.txt", "old");
  const auto version_of = [&] { return std::to_string(fake_.file(note.remote_id)->version); };
  // Another device's edit made on "old", pulled here: this device's base is now "between".
  const std::string old_version = version_of();
  // The version is read before this upload, which raises it; the tag has to name the version the
  // upload was made on.
  push_elsewhere(note.remote_id, "between", "old", old_version, {{md5_hex("older"), 1}});
  ASSERT_EQ(apply(on(PlanAction::PullContent, note)), ApplyOutcome::Applied);
  const std::string between_version = version_of();

  write_note("chain.txt", "mine");
  // The entry is fetched anew because the pull moved its base to "between"; `note` still has "old"
  // as its base.
  ASSERT_EQ(apply(on(PlanAction::PushContent, *entry_of(note.uid))), ApplyOutcome::Applied);
  auto properties = fake_.file(note.remote_id)->app_properties;
  EXPECT_EQ(properties["qmrxBaseMd5"], md5_hex("between"));
  EXPECT_EQ(properties["qmrxBaseVersion"], between_version);
  // The lineage shifts by one slot: the base of "between" becomes the first ancestor, and its own
  // first ancestor moves to the second.
  EXPECT_EQ(properties["qmrxAncestor1"], md5_hex("old") + ":" + old_version);
  EXPECT_EQ(properties["qmrxAncestor2"], md5_hex("older") + ":1");
  // Asked with contains, because indexing the map would create the missing key.
  EXPECT_FALSE(properties.contains("qmrxAncestor3"));

  // Over a version something else wrote, the lineage starts again: no ancestor stays behind.
  fake_.set_content(note.remote_id, "by hand");
  ASSERT_EQ(apply(on(PlanAction::PullContent, *entry_of(note.uid))), ApplyOutcome::Applied);
  write_note("chain.txt", "mine again");
  ASSERT_EQ(apply(on(PlanAction::PushContent, *entry_of(note.uid))), ApplyOutcome::Applied);
  // The map taken earlier is a copy from before this push, so it has to be read again.
  properties = fake_.file(note.remote_id)->app_properties;
  EXPECT_EQ(properties["qmrxBaseMd5"], md5_hex("by hand"));
  // The previous push filled both slots, so this one has to clear them: left in place, they would
  // pass for ancestors of "by hand".
  EXPECT_FALSE(properties.contains("qmrxAncestor1"));
  EXPECT_FALSE(properties.contains("qmrxAncestor2"));
}

}  // namespace
}  // namespace qmrx::sync::applier_test
