// Randomised checks of the planner against an in-memory world: from a synced tree, change
// both sides independently, then plan and apply until nothing is left to do. The planner
// must finish within a few rounds, leave both sides equal, and keep every edit.
// The Drive side is judged by the world's own account of Drive, never by the path map
// under test. A failure names its seed and what the scenario changed; QMRX_PLANNER_SEED=<seed>
// runs that scenario alone (QMRX_PLANNER_DEBUG=1 prints both sides when an edit is lost);
// QMRX_PLANNER_SEEDS=<count> runs more scenarios than the default.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "sync_world.h"

namespace qmrx::sync::testing {
namespace {

// A pass runs at most eight plan-and-apply cycles: every scenario must settle within one.
constexpr int kMaxRounds = 8;

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : gen_(seed) {}
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(gen_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(gen_) < p; }
  template <class C>
  const auto& pick(const C& c) {
    auto it = c.begin();
    std::advance(it, static_cast<long>(below(c.size())));
    return *it;
  }

 private:
  std::mt19937_64 gen_;
};

struct Scenario {
  explicit Scenario(std::uint64_t seed) : rng(seed), seed(seed) {}

  Rng rng;
  std::uint64_t seed;
  SyncWorld world;
  int counter = 0;
  std::set<std::string> superseded;  // baseline contents an edit replaced
  // Contents of files Drive deleted: the sync may delete their local copies too.
  std::set<std::string> drive_deleted;
  std::set<std::string> baseline;
  std::ostringstream story;          // what the perturbation did, for failure messages

  std::string fresh_content() { return "content " + std::to_string(seed) + "/" + std::to_string(++counter); }
  // Above the world's size limit: listed, never synced.
  std::string fresh_large_content() { return fresh_content() + std::string(world.max_file_bytes, '#'); }
  std::string fresh_name(bool folder) {
    static const char* kStems[] = {"note", "Plan", "todo", "Ideas", "a", "x y", "日記"};
    std::string stem = kStems[rng.below(std::size(kStems))];
    stem += std::to_string(++counter);
    return folder ? stem : stem + (rng.chance(0.8) ? ".txt" : ".md");
  }
  static std::string recase(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
        return out;
      }
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
        return out;
      }
    }
    return out + "R";
  }

  // ---- local side ----

  std::vector<std::string> local_items(bool folders_only = false) const {
    std::vector<std::string> out;
    for (const auto& [p, n] : world.local) {
      if (world.local_hidden(p) || n.unreadable) continue;
      if (!folders_only || n.is_dir) out.push_back(p);
    }
    return out;
  }
  std::vector<std::string> local_files() const {
    std::vector<std::string> out;
    for (const auto& [p, n] : world.local) {
      if (!n.is_dir && !n.unreadable && !world.local_hidden(p)) out.push_back(p);
    }
    return out;
  }
  std::optional<std::string> random_local_folder() {
    auto folders = local_items(true);
    if (folders.empty() || rng.chance(0.3)) return std::nullopt;
    return rng.pick(folders);
  }

  void local_rename(const std::string& from, const std::string& to) {
    if (world.name_taken_ignoring_case(to) && lower(to) != lower(from)) return;
    if (to != from && world.local.contains(to)) return;  // a case-twin stands there
    world.rename_local_tree(from, to);
    const bool in_program = rng.chance(0.5);
    if (in_program) world.journal.push_back(LocalMove{0, from, to});
    story << " local-move(" << from << "->" << to << (in_program ? ",journal" : "") << ")";
  }

  void perturb_local(bool allow_unreadable) {
    const int ops = static_cast<int>(rng.below(4));
    for (int i = 0; i < ops; ++i) {
      const auto files = local_files();
      const auto items = local_items();
      switch (rng.below(allow_unreadable ? 10 : 9)) {
        case 0:
          if (!files.empty()) {
            const auto& f = rng.pick(files);
            superseded.insert(world.local[f].content);
            world.local[f].content = fresh_content();
            story << " local-edit(" << f << ")";
          }
          break;
        case 1:
        case 2: {
          const bool folder = rng.below(2) == 1;
          const std::string path = join_rel(random_local_folder(), fresh_name(folder));
          if (folder) {
            world.local[path] = LocalNode{true, {}, false};
          } else {
            world.local[path] = LocalNode{false, fresh_content(), false};
          }
          story << " local-add(" << path << ")";
          break;
        }
        case 3:
          if (!items.empty()) {
            const auto victim = rng.pick(items);
            // A case-twin left behind takes the deleted note's place in the sync: the note
            // was replaced, not deleted.
            for (const auto& [p, n] : world.local) {
              if (p != victim && lower(p) == lower(victim) && !world.local.at(victim).is_dir) {
                superseded.insert(world.local.at(victim).content);
              }
            }
            world.remove_local_tree(victim);
            story << " local-delete(" << victim << ")";
          }
          break;
        case 4:
          if (!items.empty()) {
            const auto& from = rng.pick(items);
            const std::string name = rng.chance(0.4) ? recase(notes::path_file_name(from))
                                                     : fresh_name(world.local[from].is_dir);
            local_rename(from, join_rel(notes::parent_path(from), name));
          }
          break;
        case 5:
          if (!items.empty()) {
            const auto& from = rng.pick(items);
            const auto folder = random_local_folder();
            if (folder && (*folder == from || folder->starts_with(from + "/"))) break;
            local_rename(from, join_rel(folder, notes::path_file_name(from)));
          }
          break;
        case 6:
          if (!items.empty()) {
            // A file the user keeps in a folder the sync must leave alone.
            const auto folder = random_local_folder();
            world.local[join_rel(folder, "~$lock" + std::to_string(++counter))] = LocalNode{false, "lock", false};
          }
          break;
        case 7:
          // A case-twin: Linux keeps both names, the sync takes one of them.
          if (!files.empty()) {
            const auto& f = rng.pick(files);
            const std::string twin = join_rel(notes::parent_path(f), recase(notes::path_file_name(f)));
            if (world.local.contains(twin)) break;
            world.local[twin] = LocalNode{false, fresh_content(), false};
            story << " local-twin(" << twin << ")";
          }
          break;
        case 8:
          // A file over the size limit: a note that grew, or a new one.
          if (!files.empty() && rng.chance(0.5)) {
            const auto& f = rng.pick(files);
            superseded.insert(world.local[f].content);
            world.local[f].content = fresh_large_content();
            story << " local-grow(" << f << ")";
          } else {
            const std::string path = join_rel(random_local_folder(), fresh_name(false));
            world.local[path] = LocalNode{false, fresh_large_content(), false};
            story << " local-add-large(" << path << ")";
          }
          break;
        case 9:
          if (!items.empty()) {
            const auto& victim = rng.pick(items);
            world.local[victim].unreadable = true;
            story << " local-unreadable(" << victim << ")";
          }
          break;
      }
    }
  }

  // ---- Drive side ----

  std::vector<std::string> drive_items(bool folders_only = false) const {
    std::vector<std::string> out;
    for (const auto& [id, n] : world.drive) {
      if (id == kRootId || !world.expected_drive_path(id)) continue;
      if (!folders_only || n.is_folder) out.push_back(id);
    }
    return out;
  }
  void deleted_on_drive(const std::string& folder_or_file) {
    for (const auto& [id, n] : world.drive) {
      if (!n.is_folder && drive_inside(id, folder_or_file)) drive_deleted.insert(n.content);
    }
  }
  // Names the ignore rule hides make the item one the world hid itself.
  void name_drive_item(const std::string& id, std::string name) {
    DriveNode& node = world.drive.at(id);
    if (notes::is_ignored_name(notes::safe_file_name(name))) {
      world.hidden_ids.insert(id);
    } else if (node.mime != kNativeDocMime) {
      world.hidden_ids.erase(id);
    }
    node.name = std::move(name);
  }
  std::string random_drive_folder() {
    auto folders = drive_items(true);
    if (folders.empty() || rng.chance(0.3)) return std::string(kRootId);
    return rng.pick(folders);
  }
  bool drive_inside(const std::string& id, const std::string& folder) const {
    for (std::optional<std::string> at = id; at && world.drive.contains(*at); at = world.drive.at(*at).parent) {
      if (*at == folder) return true;
    }
    return false;
  }
  std::string drive_name_for(bool folder) {
    switch (rng.below(8)) {
      case 0: return "a:b?" + std::to_string(++counter) + (folder ? "" : ".txt");
      case 1: return folder ? "CON" : "CON.txt";
      case 2: {
        // A sibling's name: Drive allows two items of one name in a folder.
        const auto items = drive_items();
        if (!items.empty()) return world.drive.at(rng.pick(items)).name;
        return fresh_name(folder);
      }
      default: return fresh_name(folder);
    }
  }

  void perturb_drive() {
    const int ops = static_cast<int>(rng.below(4));
    for (int i = 0; i < ops; ++i) {
      const auto items = drive_items();
      switch (rng.below(8)) {
        case 0: {
          std::vector<std::string> files;
          for (const auto& id : items) {
            if (!world.drive.at(id).is_folder) files.push_back(id);
          }
          if (files.empty()) break;
          auto& node = world.drive.at(rng.pick(files));
          superseded.insert(node.content);
          node.content = fresh_content();
          ++node.version;
          story << " drive-edit(" << node.name << ")";
          break;
        }
        case 1:
        case 2: {
          const bool folder = rng.below(2) == 1;
          const std::string id = world.new_drive_id();
          world.drive[id] = DriveNode{"", random_drive_folder(), folder, folder ? "" : fresh_content()};
          name_drive_item(id, drive_name_for(folder));
          story << " drive-add(" << world.drive[id].name << ")";
          break;
        }
        case 3:
          if (!items.empty()) {
            const std::string id = rng.pick(items);
            deleted_on_drive(id);
            auto& node = world.drive.at(id);
            node.trashed = true;
            ++node.version;
            story << " drive-trash(" << node.name << ")";
          }
          break;
        case 4:
          if (!items.empty()) {
            const std::string id = rng.pick(items);
            auto& node = world.drive.at(id);
            name_drive_item(id, rng.chance(0.4) ? recase(node.name) : drive_name_for(node.is_folder));
            ++node.version;
            story << " drive-rename(" << node.name << ")";
          }
          break;
        case 5:
          if (!items.empty()) {
            const auto& id = rng.pick(items);
            const std::string folder = random_drive_folder();
            if (drive_inside(folder, id)) break;
            world.drive.at(id).parent = folder;
            ++world.drive.at(id).version;
            story << " drive-move(" << world.drive.at(id).name << ")";
          }
          break;
        case 7:
          if (!items.empty()) {
            // Deleted for good: gone from the mirror with everything inside it.
            const std::string id = rng.pick(items);
            deleted_on_drive(id);
            story << " drive-erase(" << world.drive.at(id).name << ")";
            // Settled before any is erased: an erased folder hides what lies below it.
            std::set<std::string> gone;
            for (const auto& [other, n] : world.drive) {
              if (drive_inside(other, id)) gone.insert(other);
            }
            std::erase_if(world.drive, [&](const auto& kv) { return gone.contains(kv.first); });
          }
          break;
        case 6: {
          // Items the path map leaves out: Drive keeps them, the sync must never touch them.
          const std::string id = world.new_drive_id();
          DriveNode node{rng.chance(0.5) ? "Budget" + std::to_string(++counter) : ".hidden" + std::to_string(++counter),
                         random_drive_folder(), false, fresh_content()};
          if (node.name.starts_with("Budget")) node.mime = std::string(kNativeDocMime);
          world.drive[id] = node;
          world.hidden_ids.insert(id);
          story << " drive-hidden(" << node.name << ")";
          break;
        }
      }
    }
  }

  // ---- the same change on both sides ----

  void perturb_both() {
    const int ops = static_cast<int>(rng.below(3));
    for (int i = 0; i < ops; ++i) {
      std::vector<const Entry*> both;
      for (const auto& e : world.entries) {
        const auto l = world.local.find(e.local_path);
        if (l != world.local.end() && !l->second.unreadable && world.expected_drive_path(e.remote_id)) {
          both.push_back(&e);
        }
      }
      if (both.empty()) return;
      const Entry e = *rng.pick(both);
      switch (rng.below(4)) {
        case 0:
          if (e.kind == EntryKind::File) {
            const std::string content = fresh_content();
            superseded.insert(world.local[e.local_path].content);
            world.local[e.local_path].content = content;
            world.drive.at(e.remote_id).content = content;
            ++world.drive.at(e.remote_id).version;
            story << " both-edit(" << e.local_path << ")";
          }
          break;
        case 1:
          world.remove_local_tree(e.local_path);
          world.drive.at(e.remote_id).trashed = true;
          story << " both-delete(" << e.local_path << ")";
          break;
        case 2: {
          const std::string name = rng.chance(0.5) ? recase(notes::path_file_name(e.local_path))
                                                   : fresh_name(e.kind == EntryKind::Folder);
          const std::string to = join_rel(notes::parent_path(e.local_path), name);
          if (world.name_taken_ignoring_case(to) && lower(to) != lower(e.local_path)) break;
          world.rename_local_tree(e.local_path, to);
          name_drive_item(e.remote_id, name);
          ++world.drive.at(e.remote_id).version;
          story << " both-rename(" << e.local_path << "->" << to << ")";
          break;
        }
        case 3:
          if (e.kind == EntryKind::Folder) {
            const std::string name = fresh_name(false);
            const std::string content = fresh_content();
            world.local[e.local_path + "/" + name] = LocalNode{false, content, false};
            world.drive[world.new_drive_id()] = DriveNode{name, e.remote_id, false, content};
            story << " both-add(" << e.local_path << "/" << name << ")";
          }
          break;
      }
    }
  }

  // ---- the tree every scenario starts from ----

  void build_synced_tree() {
    const int items = 3 + static_cast<int>(rng.below(14));
    for (int i = 0; i < items; ++i) {
      const bool folder = rng.chance(0.3);
      const std::string path = join_rel(random_local_folder(), fresh_name(folder));
      world.local[path] = folder ? LocalNode{true, {}, false} : LocalNode{false, fresh_content(), false};
    }
    run_to_quiet(nullptr);
    for (const auto& f : local_files()) baseline.insert(world.local[f].content);
  }

  // Plan and apply until the plan is empty; the number of rounds it took, or -1.
  int run_to_quiet(const std::function<void(const Plan&, const LocalScan&)>& check) {
    for (int round = 1; round <= kMaxRounds; ++round) {
      Plan plan = world.plan();
      if (check) check(plan, world.scan());
      if (plan.items.empty()) return round;
      last_plan.clear();
      for (const auto& item : plan.items) last_plan += " [" + plan_item_signature(item) + "]";
      for (const auto& item : plan.items) world.apply(item);
    }
    story << " | still planned:" << last_plan;
    return -1;
  }
  std::string last_plan;

  std::string where() const { return "seed " + std::to_string(seed) + ":" + story.str(); }
};

// Nothing is planned for an item whose local state is unknown, nor for anything that
// would delete past it.
void expect_unknown_left_alone(const Scenario& s, const Plan& plan, const LocalScan& scan) {
  for (const auto& item : plan.items) {
    EXPECT_FALSE(scan.is_unknown(item.path)) << s.where() << " planned " << plan_item_signature(item);
    if (item.uid) {
      const Entry* e = s.world.entry_by_uid(*item.uid);
      ASSERT_NE(e, nullptr);
      EXPECT_FALSE(scan.is_unknown(e->local_path)) << s.where() << " planned " << plan_item_signature(item);
    }
    if (item.action == PlanAction::DeleteLocal && item.is_folder) {
      for (const auto& [key, l] : scan.entries) {
        EXPECT_FALSE(l.unreadable && key.starts_with(lower(item.path) + "/"))
            << s.where() << " deletes a folder holding unreadable " << l.path;
      }
    }
  }
}

std::string debug_state(const Scenario& s) {
  if (!std::getenv("QMRX_PLANNER_DEBUG")) return {};
  std::ostringstream out;
  out << "\nlocal:";
  for (const auto& [p, n] : s.world.local) out << "\n  " << p << (n.is_dir ? " D" : " F:" + n.content);
  out << "\ndrive:";
  for (const auto& [id, n] : s.world.drive) {
    out << "\n  " << id << " " << n.name << " parent=" << n.parent.value_or("-") << (n.trashed ? " trashed" : "")
        << (n.is_folder ? " D" : " F:" + n.content);
  }
  out << "\nlocal trash:";
  for (const auto& c : s.world.local_trash) out << " " << c;
  return out.str();
}

// Local files the sync leaves where they are: case-twins it does not take and files over
// the size limit. Path to content.
std::map<std::string, std::string> left_alone(const Scenario& s) {
  std::map<std::string, std::string> out;
  const auto too_large = s.world.too_large_paths();
  for (const auto& p : s.world.case_twin_losers()) {
    if (!s.world.local.at(p).is_dir) out[p] = s.world.local.at(p).content;
  }
  for (const auto& [p, n] : s.world.local) {
    if (!n.is_dir && too_large.contains(lower(p))) out[p] = n.content;
  }
  return out;
}

void expect_settled(Scenario& s, const std::set<std::string>& must_live) {
  EXPECT_TRUE(s.world.violations.empty()) << s.where() << " " << s.world.violations.front();
  const auto local = s.world.local_tree();
  const auto drive = s.world.drive_tree();
  EXPECT_EQ(local, drive) << s.where();
  std::set<std::string> live;
  for (const auto& [p, v] : local) {
    if (v.starts_with("F:")) live.insert(v.substr(2));
  }
  // A note the sync leaves alone in the end (a case-twin it no longer takes once the other
  // twin is the tracked one) still holds its edit.
  for (const auto& [p, content] : left_alone(s)) live.insert(content);
  // Drive's version of a note that grew over the size limit stays on Drive.
  const auto too_large = s.world.too_large_paths();
  for (const auto& [id, n] : s.world.drive) {
    const auto path = s.world.expected_drive_path(id);
    if (path && too_large.contains(lower(*path))) live.insert(n.content);
  }
  for (const auto& content : must_live) {
    EXPECT_TRUE(live.contains(content)) << s.where() << " lost the edit " << content << debug_state(s);
  }
}

// Contents that exist after a perturbation and are no older version of an edited note,
// the Drive side by the world's own account.
std::set<std::string> contents_to_keep(const Scenario& s, bool only_new) {
  const auto alone = left_alone(s);
  std::set<std::string> out;
  for (const auto& [p, n] : s.world.local) {
    if (!n.is_dir && !s.world.local_hidden(p) && !alone.contains(p)) out.insert(n.content);
  }
  for (const auto& [id, n] : s.world.drive) {
    if (!n.is_folder && s.world.expected_drive_path(id)) out.insert(n.content);
  }
  std::erase_if(out, [&](const std::string& c) {
    return s.superseded.contains(c) || s.drive_deleted.contains(c) || (only_new && s.baseline.contains(c));
  });
  for (const auto& [p, content] : alone) out.erase(content);
  return out;
}

// Each of `files` (path to content) still has its content in the notes folder, wherever a
// move of a folder above may have carried it; `fault` names what a missing one shows.
void expect_contents_still_local(const Scenario& s, const std::map<std::string, std::string>& files,
                                 std::string_view fault) {
  std::multiset<std::string> local_contents;
  for (const auto& [p, n] : s.world.local) local_contents.insert(n.content);
  for (const auto& [p, content] : files) {
    EXPECT_TRUE(local_contents.contains(content)) << s.where() << " " << fault << ": " << p;
  }
}

// What the sync leaves alone is still in the notes folder, unchanged.
void expect_left_alone(const Scenario& s, const std::map<std::string, std::string>& alone) {
  expect_contents_still_local(s, alone, "touched a file it should leave alone");
}

// A synced tree, then changes on the local side, on Drive and to the same items on both.
void perturb_both_sides(Scenario& s) {
  s.build_synced_tree();
  s.perturb_local(false);
  s.perturb_drive();
  s.perturb_both();
  s.world.prepare();  // the journal and external moves decide which case-twin is tracked
}

// Passes until nothing is planned leave both sides settled, every edit in `must_live`
// live, every content in `must_exist` somewhere, and what the sync leaves alone in place.
void expect_converges(Scenario& s, const std::set<std::string>& must_live, const std::set<std::string>& must_exist,
                      const std::map<std::string, std::string>& alone) {
  const int rounds = s.run_to_quiet(nullptr);
  ASSERT_NE(rounds, -1) << s.where() << " did not settle within " << kMaxRounds << " rounds";
  expect_settled(s, must_live);
  expect_left_alone(s, alone);
  const auto after = s.world.all_contents();
  for (const auto& c : must_exist) {
    EXPECT_TRUE(after.contains(c)) << s.where() << " lost " << c;
  }
}

std::uint64_t first_seed() {
  if (const char* env = std::getenv("QMRX_PLANNER_SEED")) return std::strtoull(env, nullptr, 10);
  return 1;
}

int seed_count() {
  if (std::getenv("QMRX_PLANNER_SEED") != nullptr) return 1;
  if (const char* env = std::getenv("QMRX_PLANNER_SEEDS")) return std::atoi(env);
  return 300;
}

// Scenarios that found faults of the planner, kept beyond the default range: a note grown
// over the size limit and deleted on Drive (122), given one new name on both sides (1177),
// and a Drive rename onto the exact name of a case-twin the scan leaves out (1146, 2197).
constexpr std::uint64_t kFoundSeeds[] = {122, 1146, 1177, 2197};

std::vector<std::uint64_t> seeds() {
  std::vector<std::uint64_t> out;
  for (std::uint64_t seed = first_seed(); seed < first_seed() + static_cast<std::uint64_t>(seed_count()); ++seed) {
    out.push_back(seed);
  }
  if (std::getenv("QMRX_PLANNER_SEED") == nullptr) {
    for (const auto seed : kFoundSeeds) {
      if (std::ranges::find(out, seed) == out.end()) out.push_back(seed);
    }
  }
  return out;
}

TEST(PlannerProperty, InitialUploadSettlesAtOnce) {
  for (const std::uint64_t seed : seeds()) {
    Scenario s(seed);
    s.build_synced_tree();
    ASSERT_TRUE(s.world.violations.empty()) << s.where() << " " << s.world.violations.front();
    ASSERT_EQ(s.world.local_tree(), s.world.drive_tree()) << s.where();
  }
}

TEST(PlannerProperty, BothSidesChangedConvergeAndKeepEveryEdit) {
  for (const std::uint64_t seed : seeds()) {
    Scenario s(seed);
    perturb_both_sides(s);
    const auto must_live = contents_to_keep(s, true);
    const auto must_exist = contents_to_keep(s, false);
    expect_converges(s, must_live, must_exist, left_alone(s));
    if (::testing::Test::HasFailure()) return;
  }
}

// The planner works from a mirror of Drive that can lag behind Drive itself, and any
// request can fail; a later pass with a fresh mirror and working requests still settles
// both sides and keeps every edit.
TEST(PlannerProperty, StaleMirrorAndFailedAppliesStillConverge) {
  for (const std::uint64_t seed : seeds()) {
    Scenario s(seed);
    perturb_both_sides(s);
    auto must_live = contents_to_keep(s, true);
    // The mirror misses what Drive does next. A plan made from it can trash on Drive what
    // Drive changed meanwhile: such changes must survive somewhere, not necessarily live.
    s.world.stale_mirror = s.world.drive;
    s.story << " | mirror-stale:";
    s.perturb_drive();
    std::erase_if(must_live, [&](const std::string& c) { return s.superseded.contains(c) || s.drive_deleted.contains(c); });
    const auto must_exist = contents_to_keep(s, false);
    const auto alone = left_alone(s);
    s.world.fail_apply = [&] { return s.rng.chance(0.3); };
    const Plan stale_plan = s.world.plan();
    for (const auto& item : stale_plan.items) s.world.apply(item);
    s.world.stale_mirror.reset();
    s.world.fail_apply = nullptr;
    expect_converges(s, must_live, must_exist, alone);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(PlannerProperty, UnreadableItemsAreLeftAloneUntilReadable) {
  for (const std::uint64_t seed : seeds()) {
    Scenario s(seed);
    s.build_synced_tree();
    s.perturb_local(true);
    s.perturb_drive();
    s.world.prepare();  // the journal and external moves decide which case-twin is tracked
    const auto must_live = contents_to_keep(s, true);
    const auto alone = left_alone(s);
    // Files that are unreadable themselves or lie in an unreadable folder.
    std::map<std::string, std::string> unreadable_before;
    const LocalScan first = s.world.scan();
    for (const auto& [p, n] : s.world.local) {
      if (!n.is_dir && !s.world.local_hidden(p) && first.is_unknown(p)) unreadable_before[p] = n.content;
    }
    const int rounds = s.run_to_quiet([&](const Plan& plan, const LocalScan& scan) {
      expect_unknown_left_alone(s, plan, scan);
    });
    ASSERT_NE(rounds, -1) << s.where() << " did not settle while items were unreadable";
    expect_contents_still_local(s, unreadable_before, "removed an unreadable file");
    for (auto& [p, n] : s.world.local) n.unreadable = false;
    ASSERT_NE(s.run_to_quiet(nullptr), -1) << s.where() << " did not settle once readable";
    expect_settled(s, must_live);
    expect_left_alone(s, alone);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace qmrx::sync::testing
