// The planner's in-memory world as a conformance check of the real applier: a synced tree
// is changed on both sides, then settled twice, once by the world's own applier and once
// by plans carried out with `apply_action` against a temporary notes folder, the fake
// Google server and a real sync database. Both must end with the same notes on both sides.
// QMRX_CONFORMANCE_SEEDS=<count> runs more scenarios than the default.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>

#include "support/fake_drive_client.h"
#include "support/fake_google.h"
#include "support/temp_dir.h"
#include "sync/apply/apply_action.h"
#include "sync/db/database.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "sync/plan/sync_world.h"

namespace qmrx::sync::conformance_test {
namespace {

namespace stdfs = std::filesystem;
using testing::DriveNode;
using testing::kRootId;
using testing::LocalNode;
using testing::SyncWorld;

// Upper limit for both runs: a side that still has something to plan after eight rounds counts as
// never settling.
constexpr int kMaxRounds = 8;

int seed_count() {
  if (const char* env = std::getenv("QMRX_CONFORMANCE_SEEDS")) return std::atoi(env);
  return 25;
}

// Conflict copies carry the other device and the time; both differ between the runs.
std::map<std::string, std::string> normalised(const std::map<std::string, std::string>& tree) {
  // For example, "plan_conflict_PC_20250302_140509.txt" becomes "plan_conflict_*.txt", so only the
  // device and the time are lost and the extension still counts in the comparison.
  static const std::regex copy_mark("_conflict_.*_[0-9]{8}_[0-9]{6}");
  std::map<std::string, std::string> out;
  for (const auto& [path, value] : tree) out[std::regex_replace(path, copy_mark, "_conflict_*")] = value;
  return out;
}

// Changes the world in place and returns the round whose plan was empty: a world with nothing to
// do gives 1, not 0. The result is -1 when all the rounds had work.
int run_to_quiet(SyncWorld& world) {
  for (int round = 1; round <= kMaxRounds; ++round) {
    const Plan plan = world.plan();
    if (plan.items.empty()) return round;
    for (const auto& item : plan.items) world.apply(item);
  }
  return -1;
}

// A synced tree changed on both sides, as a user and another device would.
struct Generator {
  // In one build the seed fixes the whole scenario. An added, removed or reordered draw shifts
  // those after it, so a seed noted from an earlier failure then stands for another scenario.
  explicit Generator(std::uint64_t seed) : rng(seed), seed(seed) {}
  std::mt19937_64 rng;
  std::uint64_t seed;
  int counter = 0;
  std::ostringstream story;

  // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap around for zero; callers with a
  // list check that it is not empty first.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
  // The counter makes each text new within a scenario, as in "content 3/7", so two separate edits
  // can't agree by accident.
  std::string content() { return "content " + std::to_string(seed) + "/" + std::to_string(++counter); }
  // Takes its number from the same counter as `content`, so fresh names such as "Plan4.txt" don't
  // collide even when the stem is drawn twice.
  std::string name(bool folder) {
    static const char* kStems[] = {"note", "Plan", "日記", "x y"};
    return kStems[below(4)] + std::to_string(++counter) + (folder ? "" : ".txt");
  }
  // An empty result stands for the top of the notes tree. It comes back when there is no folder
  // yet, and otherwise in about one draw of three.
  std::optional<std::string> folder_of(const SyncWorld& w) {
    std::vector<std::string> folders;
    for (const auto& [p, n] : w.local) {
      if (n.is_dir) folders.push_back(p);
    }
    if (folders.empty() || below(3) == 0) return std::nullopt;
    return folders[below(folders.size())];
  }
  // Draws a key from either side's map, or nothing if no key qualifies. On Drive the root and
  // trashed items are left out, as are items the world's remote map doesn't list, so operations
  // act on items still in use.
  template <class F>
  std::optional<std::string> pick(const std::map<std::string, F>& m, bool files_only, const SyncWorld& w) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : m) {
      if constexpr (std::is_same_v<F, LocalNode>) {
        if (!files_only || !v.is_dir) keys.push_back(k);
      } else {
        if (k != kRootId && !v.trashed && w.remote_map().map.items.contains(k) && (!files_only || !v.is_folder)) {
          keys.push_back(k);
        }
      }
    }
    if (keys.empty()) return std::nullopt;
    return keys[below(keys.size())];
  }

  // Flips the first ASCII letter only: "note1.txt" becomes "Note1.txt", and "日記3.txt" becomes
  // "日記3.Txt". Bytes of other scripts stay untouched. A name without such a letter gets an "R", so
  // the result differs from the input in each case.
  static std::string recase(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') return c = static_cast<char>(c - 'a' + 'A'), out;
      if (c >= 'A' && c <= 'Z') return c = static_cast<char>(c - 'A' + 'a'), out;
    }
    return out + "R";
  }
  // Climbs the parents from `id` and also answers true when `id` is the folder itself. The climb
  // ends at an item without a parent or at one the drive map doesn't hold.
  static bool inside(const SyncWorld& w, const std::string& id, const std::string& folder) {
    for (std::optional<std::string> at = id; at && w.drive.contains(*at); at = w.drive.at(*at).parent) {
      if (*at == folder) return true;
    }
    return false;
  }

  // Works in three stages: 3 to 10 local items are made, the world settles so that they become
  // synced, and then 1 to 5 random operations change either side. The changed world is returned
  // unsettled.
  SyncWorld make() {
    SyncWorld w;
    const int items = 3 + static_cast<int>(below(8));
    for (int i = 0; i < items; ++i) {
      const bool folder = below(10) < 3;
      const std::string path = testing::join_rel(folder_of(w), name(folder));
      w.local[path] = folder ? LocalNode{true, {}, false} : LocalNode{false, content(), false};
    }
    // Settling first gives the later operations a synced state to differ from; without it the
    // items would all be new local ones.
    run_to_quiet(w);
    const int ops = 1 + static_cast<int>(below(5));
    for (int i = 0; i < ops; ++i) {
      // The cases cover 0 to 13, so the bound must grow with a new case. An operation whose pick
      // finds nothing is skipped without a word in the story, which may therefore name fewer
      // operations than were drawn.
      switch (below(14)) {
        case 0:
          if (auto f = pick(w.local, true, w)) {
            w.local[*f].content = content();
            story << " local-edit(" << *f << ")";
          }
          break;
        case 1: {
          const bool folder = below(3) == 0;
          const std::string path = testing::join_rel(folder_of(w), name(folder));
          w.local[path] = folder ? LocalNode{true, {}, false} : LocalNode{false, content(), false};
          story << " local-add(" << path << ")";
          break;
        }
        case 2:
          if (auto f = pick(w.local, false, w)) {
            w.remove_local_tree(*f);
            story << " local-delete(" << *f << ")";
          }
          break;
        case 3:
          if (auto f = pick(w.local, false, w)) {
            // Stays in the same folder and keeps the kind: a folder gets a name without extension,
            // a file one with ".txt". Moves between folders are case 9.
            const std::string to = testing::join_rel(notes::parent_path(*f), name(w.local[*f].is_dir));
            w.rename_local_tree(*f, to);
            story << " local-rename(" << *f << "->" << to << ")";
          }
          break;
        case 4:
          if (auto id = pick(w.drive, true, w)) {
            w.drive[*id].content = content();
            // The edit is written straight into the map, so the version has to be raised by hand
            // along with it.
            ++w.drive[*id].version;
            story << " drive-edit(" << w.drive[*id].name << ")";
          }
          break;
        case 5: {
          const bool folder = below(3) == 0;
          std::string parent(kRootId);
          // The new item goes to the root unless the draw happens to hit a folder; a drawn file is
          // no parent.
          if (auto f = pick(w.drive, false, w); f && w.drive[*f].is_folder) parent = *f;
          const std::string id = w.new_drive_id();
          w.drive[id] = DriveNode{name(folder), parent, folder, folder ? "" : content()};
          story << " drive-add(" << w.drive[id].name << ")";
          break;
        }
        case 6:
          if (auto id = pick(w.drive, false, w)) {
            // Only the picked item gets the flag. Items within a trashed folder keep their own
            // flag as it was.
            w.drive[*id].trashed = true;
            ++w.drive[*id].version;
            story << " drive-trash(" << w.drive[*id].name << ")";
          }
          break;
        case 7:
          if (auto id = pick(w.drive, false, w)) {
            w.drive[*id].name = name(w.drive[*id].is_folder);
            ++w.drive[*id].version;
            story << " drive-rename(" << w.drive[*id].name << ")";
          }
          break;
        case 9:
          if (auto f = pick(w.local, false, w)) {
            // A change of letter case only, or a move into another folder.
            const auto folder = folder_of(w);
            const std::string leaf = notes::path_file_name(*f);
            std::string to = below(2) == 0 ? testing::join_rel(notes::parent_path(*f), recase(leaf))
                                           : testing::join_rel(folder, leaf);
            // Gives up on a move that changes nothing, that would put a folder inside itself ("a"
            // to "a/b/a"), or whose target name another item holds. The last comparison lets
            // "Plan3" become "plan3", where the name found taken is the item's own. The break
            // leaves the switch, not the loop over operations.
            if (to == *f || to.starts_with(*f + "/") || (w.name_taken_ignoring_case(to) && testing::lower(to) != testing::lower(*f))) break;
            w.rename_local_tree(*f, to);
            story << " local-move(" << *f << "->" << to << ")";
          }
          break;
        case 10:
          if (auto id = pick(w.drive, false, w)) {
            std::string parent(kRootId);
            // A folder that is the moved item or lies below it is refused as the new parent, since
            // it would close a loop in the parent chain. The root is used instead.
            if (auto f = pick(w.drive, false, w); f && w.drive[*f].is_folder && !inside(w, *f, *id)) parent = *f;
            w.drive[*id].parent = parent;
            if (below(2) == 0) w.drive[*id].name = recase(w.drive[*id].name);
            ++w.drive[*id].version;
            story << " drive-move(" << w.drive[*id].name << ")";
          }
          break;
        case 11: {
          // A name this system cannot use as it is. (Two Drive items of one name are left
          // out: which keeps the plain name follows the ids, and the two runs' ids differ.)
          std::string parent(kRootId);
          const std::string id = w.new_drive_id();
          const std::string n = std::to_string(++counter);
          const std::string odd[] = {"a:b?" + n + ".txt", "CON." + n + ".txt", "trailing" + n + ". ", "tab\t" + n};
          w.drive[id] = DriveNode{odd[below(4)], parent, false, content()};
          story << " drive-odd(" << w.drive[id].name << ")";
          break;
        }
        case 12:
          if (auto id = pick(w.drive, false, w)) {
            // The story is written first because the name is gone once the item is erased.
            story << " drive-erase(" << w.drive[*id].name << ")";
            const std::string gone = *id;
            std::erase_if(w.drive, [&](const auto& kv) { return inside(w, kv.first, gone); });
          }
          break;
        case 13:
          for (const auto& e : w.entries) {
            // An earlier operation may have removed or moved either copy, so both must still be
            // there. The inner break ends the search after one entry, so one operation deletes at
            // most one pair.
            if (w.local.contains(e.local_path) && w.drive.contains(e.remote_id) && below(3) == 0) {
              w.remove_local_tree(e.local_path);
              w.drive[e.remote_id].trashed = true;
              story << " both-delete(" << e.local_path << ")";
              break;
            }
          }
          break;
        case 8:
          if (auto id = pick(w.drive, true, w)) {
            // Both sides edited the same note.
            for (const auto& e : w.entries) {
              // The entry links the Drive id to its local path. A picked file without an entry, or
              // whose local copy is gone, is left alone. The two `content` calls give different
              // texts, so the sides truly disagree.
              if (e.remote_id == *id && w.local.contains(e.local_path)) {
                w.local[e.local_path].content = content();
                w.drive[*id].content = content();
                ++w.drive[*id].version;
                story << " both-edit(" << e.local_path << ")";
              }
            }
          }
          break;
      }
    }
    return w;
  }
};

// The real side: notes folder, fake Drive and sync database, seen as a world again after
// every round so that the world's planner can plan for it.
class RealSide {
 public:
  RealSide() : client_(fake_) {
    stdfs::create_directories(notes());
    auto db = SyncDatabase::open(dir_ / "sync.db");
    EXPECT_TRUE(db);
    session_.notes_dir = notes();
    session_.trash_dir = dir_ / "Trash";
    session_.device_name = "Real";
    session_.max_file_bytes = 5u << 20;
    session_.language = config::Language::en;
    // Built on an empty owner, this pointer never deletes the client, which belongs to `client_`.
    // It is valid only as long as that member lives.
    session_.client = std::shared_ptr<google_drive::DriveClient>(std::shared_ptr<void>(), &client_.client());
    session_.db = std::make_unique<SyncDatabase>(std::move(*db));
    session_.file_lock = std::make_shared<std::mutex>();
    // Serves as the sync root: `load` places the world's top-level items under it, and `view`
    // shows nothing from outside it.
    root_ = fake_.add_folder("Quillmarrowex", std::nullopt, {{"qmrxRoot", "1"}});
  }

  stdfs::path notes() const { return dir_ / "notes"; }

  // Writes the world's state: files, Drive items (with ids of the fake's own), entries.
  void load(const SyncWorld& world) {
    for (const auto& [path, node] : world.local) {
      const stdfs::path at = notes::absolute_local_path(notes(), path);
      if (node.is_dir) {
        stdfs::create_directories(at);
      } else {
        // Makes the parent folders here too, so a file doesn't depend on its folder having been
        // written earlier.
        stdfs::create_directories(at.parent_path());
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before anything reads them.
        std::ofstream(at, std::ios::binary) << node.content;
      }
    }
    // The root's pair must be in the table before the loop, since an item is placed only once its
    // parent has an id there.
    ids_[std::string(kRootId)] = root_;
    // Parents first: repeat until every item is placed.
    for (bool placed = true; placed;) {
      placed = false;
      for (const auto& [id, node] : world.drive) {
        // Skips items already placed and those whose parent isn't placed yet. A pass that places
        // nothing ends the loop, so an item whose parent never turns up is left out instead of
        // keeping the loop alive.
        if (ids_.contains(id) || !node.parent || !ids_.contains(*node.parent)) continue;
        const std::string parent = ids_.at(*node.parent);
        ids_[id] = node.is_folder ? fake_.add_folder(node.name, parent)
                                  : fake_.add_file(node.name, parent, node.content, {}, node.mime);
        if (node.trashed) fake_.trash(ids_[id]);
        placed = true;
      }
    }
    // Works on copies, because the world's ids are swapped for the fake's own before the entries
    // are stored.
    for (Entry e : world.entries) {
      // An item erased from Drive keeps an id Drive no longer knows.
      e.remote_id = ids_.contains(e.remote_id) ? ids_.at(e.remote_id) : "erased" + e.remote_id;
      if (ids_.contains(e.base_parent_id)) e.base_parent_id = ids_.at(e.base_parent_id);
      EXPECT_TRUE(session_.db->upsert_entry(e));
    }
  }

  // Rebuilds a world from disk, server and database. It also writes mirror rows to the database,
  // so it is more than a read and must run before a round's actions are applied.
  SyncWorld view() {
    SyncWorld w;
    for (auto it = stdfs::recursive_directory_iterator(notes()); it != stdfs::recursive_directory_iterator(); ++it) {
      const std::string rel = stdfs::relative(it->path(), notes()).generic_string();
      if (it->is_directory()) {
        w.local[rel] = LocalNode{true, {}, false};
      } else {
        std::ifstream in(it->path(), std::ios::binary);
        w.local[rel] = LocalNode{false, std::string(std::istreambuf_iterator<char>(in), {}), false};
      }
    }
    // Only the root is renamed to the world's constant; other items keep the fake's ids. Entries
    // get the same treatment below, so that parents in entries and in Drive items can be compared.
    const auto world_id = [&](const std::string& id) { return id == root_ ? std::string(kRootId) : id; };
    for (const auto& f : fake_.files()) {
      if (f.id == root_ || f.parents.empty()) continue;
      if (!inside_root(f.id)) continue;
      w.drive[f.id] = DriveNode{f.name, world_id(f.parents.front()), f.is_folder(), f.content, f.trashed, f.version,
                                f.is_folder() ? "folder" : f.mime_type};
    }
    const std::vector<Entry> entries = session_.db->all_entries().value();
    for (Entry e : entries) {
      e.base_parent_id = world_id(e.base_parent_id);
      w.entries.push_back(e);
    }
    // The mirror the applier reads is Drive as a pass's listing would have left it.
    for (const auto& f : fake_.files()) {
      if (f.id == root_ || !inside_root(f.id)) continue;
      auto file = google_drive::get_drive_file(client_.client(), f.id);
      if (file) {
        EXPECT_TRUE(session_.db->upsert_remote_item(google_drive::remote_item_from_drive_file(*file)));
      }
    }
    return w;
  }

  // Plans on the view and carries the plan out for real; the number of rounds, or -1.
  int run_to_quiet() {
    for (int round = 1; round <= kMaxRounds; ++round) {
      SyncWorld w = view();
      const Plan plan = w.plan();
      // The plan's preparation moved entries after local renames; so does the pass.
      for (Entry e : w.entries) {
        // Undoes the root renaming done by `view`, so the database holds the server's real root
        // id.
        if (e.base_parent_id == kRootId) e.base_parent_id = root_;
        // Comes before the check for an empty plan, so moved entries are stored even in a round
        // that has no actions.
        EXPECT_TRUE(session_.db->upsert_entry(e));
      }
      if (plan.items.empty()) return round;
      SyncStats stats;
      for (const auto& item : plan.items) {
        auto done = apply_action(session_, root_, item, stats);
        // A failed action is noted and the rest of the plan still runs. The test demands an empty
        // list at the end, so a failure counts even if a later round makes up for it.
        if (!done) failures.push_back(std::string(plan_action_name(item.action)) + " " + item.path + ": " + done.error().text);
      }
    }
    return -1;
  }

  std::vector<std::string> failures;

 private:
  // Follows each item's first parent upwards. The root itself isn't inside, which is why callers
  // test for it separately. The limit of 64 steps ends the climb should the parents form a loop.
  bool inside_root(const std::string& id) {
    const auto files = fake_.files();
    std::map<std::string, std::string> parent;
    for (const auto& f : files) {
      if (!f.parents.empty()) parent[f.id] = f.parents.front();
    }
    std::string at = id;
    for (int depth = 0; depth < 64; ++depth) {
      const auto it = parent.find(at);
      if (it == parent.end()) return false;
      if (it->second == root_) return true;
      at = it->second;
    }
    return false;
  }

  ::qmrx::testing::TempDir dir_;
  ::qmrx::testing::FakeGoogle fake_;
  ::qmrx::testing::FakeDriveClient client_;
  // Declared after the folder and the client, so it is destroyed before them: its database goes
  // while the folder exists, and its plain pointer to the client doesn't outlive the client.
  DriveSession session_;
  std::string root_;
  // World id to fake id, filled by `load` only. `view` hands out the fake's ids and has no need of
  // it.
  std::map<std::string, std::string> ids_;
};

TEST(ApplierConformance, RealApplierEndsWhereTheWorldsDoes) {
  for (std::uint64_t seed = 1; seed <= static_cast<std::uint64_t>(seed_count()); ++seed) {
    Generator generator(seed);
    SyncWorld start = generator.make();
    // Names the seed and its operations in each message, so a failing scenario can be recognised
    // and run again.
    const std::string where = "seed " + std::to_string(seed) + ":" + generator.story.str();

    SyncWorld expected = start;
    // A run that doesn't settle ends the whole test, as its trees mean nothing to compare.
    // Differing trees are only recorded, and the next seed still runs.
    ASSERT_NE(run_to_quiet(expected), -1) << where;

    // Made anew for each seed, so no file, Drive item or entry carries over from the scenario
    // before.
    RealSide real;
    real.load(start);
    ASSERT_NE(real.run_to_quiet(), -1) << where;
    // The message is built only when the check fails, and then the list has a first element.
    EXPECT_TRUE(real.failures.empty()) << where << ": " << real.failures.front();
    SyncWorld ended = real.view();
    EXPECT_EQ(normalised(ended.local_tree()), normalised(expected.local_tree())) << where;
    EXPECT_EQ(normalised(ended.drive_tree()), normalised(expected.drive_tree())) << where;
  }
}

}  // namespace
}  // namespace qmrx::sync::conformance_test
