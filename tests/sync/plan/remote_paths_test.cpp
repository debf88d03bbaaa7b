// The remote path map: which Drive items get a local path, and which do not.

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <unordered_set>

#include "planner_fixture.h"
#include "util/log.h"

namespace qmrx::sync::testing {
namespace {

// Copies ids and paths into owned strings, so the result stays valid after the map and the rows it
// views are gone or reordered. Comparing the whole result with a literal makes an extra item fail
// a test just as a missing one does.
std::map<std::string, std::string> paths(const RemotePathMap& map) {
  std::map<std::string, std::string> out;
  for (const auto& [id, entry] : map.items) out[std::string(id)] = entry.path;
  return out;
}

TEST(RemotePaths, EmptyMirror) {
  const std::vector<RemoteItem> none;
  const auto map = remote_path_map("root", none);
  EXPECT_TRUE(map.items.empty());
  EXPECT_TRUE(map.children.empty());
  EXPECT_EQ(map.root_id, "root");
}

TEST(RemotePaths, NamesAreMadeSafeAndNativeDocumentsLeftOut) {
  PlannerInputs in;
  in.drive_folder("F", "Docs");
  // Cleaning turns "a:b?" into "a_b_", which is already B's real name. The path map does not
  // settle such clashes: A and B both come out as "Docs/a_b_".
  in.drive_file("A", "a:b?", "x", "F");
  in.drive_file("B", "a_b_", "y", "F");
  in.drive_file("C", "CON.txt", "z");
  // Without a path itself, the document still marks its direct parent F as holding something
  // unmapped. The mark does not climb further, so root stays unmarked.
  auto& doc = in.drive_file("D", "Budget", "", "F");
  doc.mime = "application/vnd.google-apps.document";
  doc.md5.reset();
  // The root folder's own row may be among the rows; it must get no path and must not count as an
  // unmapped item.
  in.drive_folder("root", "Quillmarrowex").parent_id.reset();
  const auto map = in.map();
  EXPECT_EQ(paths(map), (std::map<std::string, std::string>{
                            {"F", "Docs"}, {"A", "Docs/a_b_"}, {"B", "Docs/a_b_"}, {"C", "_CON.txt"}}));
  EXPECT_EQ(map.children.at("F"), (std::vector<std::string_view>{"A", "B"}));
  EXPECT_TRUE(map.folders_with_unmapped_items.contains("F"));
  EXPECT_FALSE(map.folders_with_unmapped_items.contains("root"));
}

TEST(RemotePaths, TrashedFolderHidesEverythingBelowIt) {
  PlannerInputs in;
  in.drive_folder("F", "f").trashed = true;
  // G and A are not trashed themselves; they lose their paths because the way up to the root
  // passes through F.
  in.drive_folder("G", "g", "F");
  in.drive_file("A", "a.txt", "a", "G");
  in.drive_file("T", "t.txt", "t").trashed = true;
  EXPECT_TRUE(in.map().items.empty());
  // Trashed items are in Drive's trash already: they hold no folder back.
  EXPECT_FALSE(in.map().folders_with_unmapped_items.contains("root"));
}

TEST(RemotePaths, ItemsOutsideTheTreeOrUnderAFileHaveNoPath) {
  PlannerInputs in;
  // Three ways to miss the root: A names a parent that has no row, C has a file as its parent, and
  // O has no parent at all. P itself keeps its path although C claims to be inside it.
  in.drive_file("A", "a.txt", "a", "somewhere-else");
  in.drive_file("P", "p.txt", "p");
  in.drive_file("C", "c.txt", "c", "P");
  auto& orphan = in.drive_file("O", "o.txt", "o");
  orphan.parent_id.reset();
  EXPECT_EQ(paths(in.map()), (std::map<std::string, std::string>{{"P", "p.txt"}}));
}

TEST(RemotePaths, IgnoredNamesHaveNoPath) {
  PlannerInputs in;
  in.drive_file("H", ".profile", "h");
  in.drive_folder("G", ".git");
  // The name "x" is acceptable by itself; the item drops out because its folder is ignored.
  in.drive_file("X", "x", "x", "G");
  in.drive_file("S", "~$lock.txt", "s");
  in.drive_file("N", "name.txt", "n");
  EXPECT_EQ(paths(in.map()), (std::map<std::string, std::string>{{"N", "name.txt"}}));
}

TEST(RemotePaths, ParentLoopsEndAndGiveNoPath) {
  PlannerInputs in;
  in.drive_folder("A", "a", "B");
  in.drive_folder("B", "b", "A");
  // C is not part of the loop, but climbing from it goes A, B, A and never reaches the root.
  in.drive_file("C", "c.txt", "c", "A");
  in.drive_folder("S", "self", "S");
  in.drive_folder("OK", "ok");
  const auto map = in.map();
  EXPECT_EQ(paths(map), (std::map<std::string, std::string>{{"OK", "ok"}}));
  EXPECT_TRUE(remote_descendants(map, "A").empty());
  // The loops' folders and what lies below them are marked, each loop listed once.
  EXPECT_EQ(map.looped, (std::unordered_set<std::string>{"A", "B", "C", "S"}));
  // Sorted inside each loop and then across loops, so the test does not depend on the order in
  // which they were found.
  std::vector<std::vector<std::string>> loops = map.parent_loops;
  for (auto& loop : loops) std::ranges::sort(loop);
  std::ranges::sort(loops);
  EXPECT_EQ(loops, (std::vector<std::vector<std::string>>{{"A", "B"}, {"S"}}));
}

// A loop is logged once for the process, however many passes meet it.
TEST(RemotePaths, EachParentLoopIsLoggedOnce) {
  // This logger is shared with the rest of the process, so its level and sink list are put back
  // before the first ASSERT, which would leave the test early on failure.
  auto logger = log::get(log::target::engine);
  const auto level = logger->level();
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  sink->set_pattern("%v");
  logger->sinks().push_back(sink);
  logger->set_level(spdlog::level::warn);
  PlannerInputs in;
  // Ids no other test here uses: a loop already logged earlier in the process would not be logged
  // again, and the count would be 0.
  in.drive_folder("logged-A", "a", "logged-B");
  in.drive_folder("logged-B", "b", "logged-A");
  in.drive_file("logged-C", "c.txt", "c", "logged-A");
  for (int pass = 0; pass < 3; ++pass) (void)in.map();
  const auto lines = sink->last_formatted();
  logger->sinks().pop_back();
  logger->set_level(level);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("parent loop on Drive: "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"a\" (logged-A)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"b\" (logged-B)"), std::string::npos) << lines[0];
}

TEST(RemotePaths, RepeatedRowsCountOnceAsTheirLastRow) {
  PlannerInputs in;
  in.drive_folder("F", "f");
  in.drive_folder("G", "g", "F");
  // The same folder again, now below its own child: no path, and no listing loop.
  in.drive_folder("F", "f", "G");
  in.drive_file("A", "a.txt", "a", "G");
  const auto map = in.map();
  EXPECT_TRUE(map.items.empty());
  EXPECT_TRUE(remote_descendants(map, "F").empty());

  // Both rows of F lie in the root, so the later name wins: A becomes "new/a.txt", and F is listed
  // once among the root's children.
  PlannerInputs twice;
  twice.drive_folder("F", "old", "root");
  twice.drive_folder("F", "new", "root");
  twice.drive_file("A", "a.txt", "a", "F");
  const auto twice_map = twice.map();
  EXPECT_EQ(paths(twice_map), (std::map<std::string, std::string>{{"F", "new"}, {"A", "new/a.txt"}}));
  EXPECT_EQ(twice_map.children.at("root"), (std::vector<std::string_view>{"F"}));
  EXPECT_EQ(remote_descendants(twice_map, "root").size(), 2u);
}

TEST(RemotePaths, DepthLimitHoldsWhateverTheRowOrder) {
  PlannerInputs in;
  std::string parent = "root";
  for (int i = 1; i <= 140; ++i) {
    const std::string id = "f" + std::to_string(i);
    in.drive_folder(id, "d", parent);
    parent = id;
  }
  // The map views the rows: it is read before they are put in the other order.
  const auto forward = paths(in.map());
  // Children now come before their parents, so a depth counted in row order would give a different
  // result.
  std::ranges::reverse(in.remote);
  EXPECT_EQ(forward, paths(in.map()));
  // 128 folders may stand between an item and the root folder.
  EXPECT_TRUE(forward.contains("f129"));
  // f129 has f1 to f128 above it, exactly 128 folders; f130 has 129 and is cut off, which leaves
  // f1 to f129.
  EXPECT_FALSE(forward.contains("f130"));
  EXPECT_EQ(forward.size(), 129u);
}

TEST(RemotePaths, DescendantsListEachItemOnceParentsFirst) {
  PlannerInputs in;
  in.drive_folder("F", "f");
  in.drive_folder("G", "g", "F");
  in.drive_file("A", "a.txt", "a", "G");
  in.drive_file("B", "b.txt", "b", "F");
  const auto map = in.map();
  std::vector<std::string> ids;
  for (const auto* d : remote_descendants(map, "F")) ids.push_back(d->item.id);
  // Level by level: G and B lie directly in F, and A, inside G, follows both. F itself is not
  // listed.
  EXPECT_EQ(ids, (std::vector<std::string>{"G", "B", "A"}));
}

TEST(RemotePaths, KnownParentPath) {
  Entry folder;
  folder.local_path = "Local Name";
  // Holds a pointer to the entry, so the folder must outlive the lookups below.
  const EntriesById entries = {{"F", &folder}};
  const PlannedPaths planned = {{"P", "planned (2)"}};
  EXPECT_EQ(known_parent_path("root", entries, std::nullopt, planned).kind, ParentPath::Kind::Unresolved);
  EXPECT_EQ(known_parent_path("root", entries, "root", planned).kind, ParentPath::Kind::Root);
  // A tracked folder answers with its local path and a planned one with its planned path; an id
  // found in neither, such as X, stays unresolved.
  EXPECT_EQ(known_parent_path("root", entries, "F", planned), (ParentPath{ParentPath::Kind::Known, "Local Name"}));
  EXPECT_EQ(known_parent_path("root", entries, "P", planned), (ParentPath{ParentPath::Kind::Known, "planned (2)"}));
  EXPECT_EQ(known_parent_path("root", entries, "X", planned).kind, ParentPath::Kind::Unresolved);
}

TEST(RemotePaths, ChildrenOfAFolderRenamedLocallyFollowItsLocalName) {
  PlannerInputs in;
  // The base name still equals the Drive name, so only the local side has changed and the rename
  // goes to Drive. The download must land in "Renamed", not in the "orig" that the Drive names
  // alone would give.
  in.tracked_folder("f", "Renamed", "F").base_name = "orig";
  in.local_folder("Renamed");
  in.drive_folder("F", "orig");
  in.drive_file("N", "new.txt", "n", "F");
  EXPECT_EQ(describe(in.plan().items), (std::vector<std::string>{"MoveRemote Renamed", "Download Renamed/new.txt"}));
}

}  // namespace
}  // namespace qmrx::sync::testing
