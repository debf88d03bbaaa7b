// A session keeps its plan rows and its last empty plan between passes. After every kind
// of change, made by the pass's own connection or by another one, its plan is exactly the
// one a session that starts afresh (a connection of its own, nothing kept) builds.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/sync_pass_world.h"
#include "sync/db/database.h"
#include "sync/pass/plan_memo.h"
#include "sync/pass/plan_preparation.h"
#include "sync/pass/remote_changes.h"

namespace qmrx::sync {
namespace {

using testing::PassWorld;

std::string root_id(PassWorld& w) { return w.db().meta_get(meta_key::root_folder_id).value().value_or(""); }

// What the pass and the applier read of a plan.
struct PlanView {
  std::vector<PlanItem> items;
  std::vector<std::string> warnings;
  std::uint64_t local_deletions = 0, remote_deletions = 0, total_notes = 0;
  std::vector<std::string> case_collisions;
  bool operator==(const PlanView&) const = default;
};

PlanView view(const Plan& plan) {
  return {plan.items, plan.warnings, plan.local_deletions, plan.remote_deletions, plan.total_notes,
          plan.case_collisions};
}

// The dry run of a session that keeps nothing: a connection of its own.
PlanView fresh_plan(PassWorld& w) {
  auto db = SyncDatabase::open(w.worker.db_path);
  EXPECT_TRUE(db) << db.error().to_string();
  DriveSession fresh;
  fresh.notes_dir = w.session().notes_dir;
  fresh.trash_dir = w.session().trash_dir;
  fresh.max_file_bytes = w.session().max_file_bytes;
  fresh.file_lock = w.session().file_lock;
  fresh.db = std::make_unique<SyncDatabase>(std::move(*db));
  auto plan = build_plan(fresh, root_id(w), false);
  EXPECT_TRUE(plan) << sync_error_message(config::Language::en, plan.error());
  return plan ? view(*plan) : PlanView{};
}

PlanView kept_plan(PassWorld& w) {
  auto plan = build_plan(w.session(), root_id(w), false);
  EXPECT_TRUE(plan) << sync_error_message(config::Language::en, plan.error());
  return plan ? view(*plan) : PlanView{};
}

// The Drive side's changes reach the mirror as the next pass would pull them.
void pull(PassWorld& w) { ASSERT_TRUE(pull_remote_changes(w.session(), root_id(w))); }

// Every kind of change a pass must see, each made in a world whose passes settled.
struct Change {
  const char* name;
  std::function<void(PassWorld&)> make;
  // False where the change leaves nothing to do.
  bool plans_items = true;
};

std::vector<Change> every_kind_of_change() {
  return {
      {"nothing", [](PassWorld&) {}, false},
      {"local edit", [](PassWorld& w) { w.write_note("a.txt", "edited here"); }},
      {"new local note", [](PassWorld& w) { w.write_note("docs/new.txt", "new"); }},
      {"local deletion", [](PassWorld& w) { std::filesystem::remove(w.notes() / "docs" / "b.txt"); }},
      {"note moved outside the program",
       [](PassWorld& w) { std::filesystem::rename(w.notes() / "a.txt", w.notes() / "docs" / "a.txt"); }},
      {"case-twin made here", [](PassWorld& w) { w.write_note("A.TXT", "twin"); }, false},
      {"move journalled by the window",
       [](PassWorld& w) {
         std::filesystem::rename(w.notes() / "a.txt", w.notes() / "moved.txt");
         ASSERT_TRUE(w.worker.db->record_local_move("a.txt", "moved.txt"));
       }},
      {"Drive edit pulled",
       [](PassWorld& w) {
         w.fake.set_content(w.fake.find_by_name("a.txt")->id, "edited there");
         pull(w);
       }},
      {"Drive rename pulled",
       [](PassWorld& w) {
         w.fake.rename(w.fake.find_by_name("b.txt")->id, "renamed.txt");
         pull(w);
       }},
      {"Drive deletion pulled",
       [](PassWorld& w) {
         w.fake.trash(w.fake.find_by_name("b.txt")->id);
         pull(w);
       }},
      {"Drive note pulled", [](PassWorld& w) {
         w.fake.add_file("c.txt", root_id(w), "from Drive");
         pull(w);
       }},
      {"entry written by another connection",
       [](PassWorld& w) {
         auto entry = w.worker.db->entry_by_local_path("a.txt").value().value();
         entry.base_sha256 = "changed elsewhere";
         ASSERT_TRUE(w.worker.db->upsert_entry(entry));
       }},
      {"cache emptied by another connection",
       [](PassWorld& w) { ASSERT_TRUE(w.worker.db->replace_local_cache({})); }, false},
      {"write rolled back on the pass's connection",
       [](PassWorld& w) {
         auto transaction = w.db().transaction();
         ASSERT_TRUE(transaction);
         ASSERT_TRUE(w.db().delete_entry(w.db().entry_by_local_path("a.txt").value().value().uid));
         ASSERT_TRUE(w.db().clear_remote_items());
         // The pass's rows are read inside, then the writes go back.
         ASSERT_TRUE(w.db().plan_rows());
       },
       false},
      {"sync state reset by the worker's connection", [](PassWorld& w) { ASSERT_TRUE(w.worker.db->reset()); }},
      {"sync state reset by the pass's connection", [](PassWorld& w) { ASSERT_TRUE(w.db().reset()); }},
      {"size limit lowered", [](PassWorld& w) { w.session().max_file_bytes = 3; }, false},
      {"another notes folder",
       [](PassWorld& w) {
         std::filesystem::create_directories(w.dir / "other");
         std::filesystem::copy(w.notes() / "a.txt", w.dir / "other" / "a.txt");
         w.session().notes_dir = w.dir / "other";
       }},
  };
}

TEST(KeptPlan, EveryKindOfChangePlansAsAFreshSessionDoes) {
  const std::vector<Change> changes = every_kind_of_change();
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    PassWorld w;
    w.seed_drive({{"a.txt", "alpha"}, {"docs/", ""}, {"docs/b.txt", "beta"}});
    w.run_pass();
    w.run_pass();
    ASSERT_TRUE(w.session().plan_memo) << "the passes settled on an empty plan";
    change.make(w);
    const PlanView kept = kept_plan(w);
    EXPECT_EQ(kept, fresh_plan(w));
    EXPECT_EQ(!kept.items.empty(), change.plans_items);
    // The pass that carries the change out, and the one after it.
    for (int pass = 0; pass < 2; ++pass) {
      w.run_pass();
      EXPECT_EQ(kept_plan(w), fresh_plan(w)) << "after pass " << pass;
    }
  }
}

// A pass whose changes are edits of notes alone plans those notes alone and keeps what it
// remembered, pending items and all: after it, every kind of change still plans as a session
// that keeps nothing plans it.
TEST(KeptPlan, AfterEditsAloneEveryKindOfChangePlansAsAFreshSessionDoes) {
  struct KeptState {
    const char* name;
    std::function<void(PassWorld&)> make;
  };
  const std::vector<KeptState> states{
      {"a pass that sent an edit",
       [](PassWorld& w) {
         w.write_note("a.txt", "sent");
         w.run_pass();
       }},
      {"a pass that took Drive's edit",
       [](PassWorld& w) {
         w.fake.set_content(w.fake.find_by_name("b.txt")->id, "taken");
         w.run_pass();
       }},
      {"an edit counted but not yet sent",
       [](PassWorld& w) {
         w.write_note("docs/b.txt", "pending");
         EXPECT_EQ(kept_plan(w).items.size(), 1u);
       }},
      {"edits on both sides counted",
       [](PassWorld& w) {
         w.write_note("a.txt", "here");
         w.fake.set_content(w.fake.find_by_name("b.txt")->id, "there");
         pull(w);
         EXPECT_EQ(kept_plan(w).items.size(), 2u);
       }},
  };
  for (const auto& state : states) {
    for (const auto& change : every_kind_of_change()) {
      SCOPED_TRACE(std::string(state.name) + ", then " + change.name);
      PassWorld w;
      w.seed_drive({{"a.txt", "alpha"}, {"docs/", ""}, {"docs/b.txt", "beta"}});
      w.run_pass();
      w.run_pass();
      const auto memo = w.session().plan_memo;
      ASSERT_TRUE(memo) << "the passes settled on an empty plan";
      state.make(w);
      ASSERT_EQ(w.session().plan_memo, memo) << "edits alone keep what the session remembered";
      change.make(w);
      EXPECT_EQ(kept_plan(w), fresh_plan(w));
      for (int pass = 0; pass < 2; ++pass) {
        w.run_pass();
        EXPECT_EQ(kept_plan(w), fresh_plan(w)) << "after pass " << pass;
      }
    }
  }
}

// An edited note whose Drive item the plan's map gives no path (here below a parent loop in
// the mirror) is not one of the notes whose contents alone are compared: the full plan, which
// plans nothing for it until the loop is gone, decides.
TEST(KeptPlan, AnEditedNoteWithoutADrivePathPlansAsAFreshSessionDoes) {
  PassWorld w;
  w.seed_drive({{"a.txt", "alpha"}, {"docs/", ""}, {"docs/sub/", ""}, {"docs/sub/b.txt", "beta"}});
  w.run_pass();
  w.run_pass();
  auto docs = w.db().remote_item(w.fake.find_by_name("docs")->id).value().value();
  docs.parent_id = w.fake.find_by_name("sub")->id;
  ASSERT_TRUE(w.db().upsert_remote_item(docs));
  w.run_pass();
  ASSERT_TRUE(w.session().plan_memo) << "the pass settled on an empty plan";
  w.write_note("docs/sub/b.txt", "edited");
  EXPECT_EQ(kept_plan(w), fresh_plan(w));
  w.write_note("a.txt", "edited");
  EXPECT_EQ(kept_plan(w), fresh_plan(w)) << "a note with a path still pushes its edit";
}

}  // namespace
}  // namespace qmrx::sync
