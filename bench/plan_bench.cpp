// Planner figures: a plan for 50,000 notes with 1% changed on each side (no reference: a
// median of runs), and the local scan of 50,000 unchanged notes with a warm hash cache
// against a bare stat walk, the two in turn. Processor time beside wall time.
//
//   bench_plan_bench [plan|scan [pairs]]

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "notes/paths.h"
#include "bench_support.h"
#include "sync/plan/content_hashes.h"
#include "sync/plan/external_moves.h"
#include "sync/plan/local_scan.h"
#include "sync/plan/reconcile.h"
#include "sync/plan/remote_paths.h"

namespace {

using namespace qmrx::sync;

// 500 folders of 100 notes make 50,000 notes. With the folders themselves there are 50,500
// entries, and as many remote items before perturb() adds its own.
constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;

// The two targets differ in unit: the plan's is a time in seconds, the scan's is the ratio of the
// warm scan to the bare walk.
constexpr double kPlanTarget = 1.0;
constexpr double kScanTarget = 1.5;

// `runs` timings of `fn`.
template <class Fn>
qmrx::bench::Series runs_of(int runs, Fn&& fn) {
  // Each call of `fn` is timed separately, so the series can give a median. Whatever `fn` assigns
  // to captured variables holds the last run's result afterwards.
  qmrx::bench::Series series;
  for (int i = 0; i < runs; ++i) series.add(qmrx::bench::time_run(fn));
  return series;
}

// Three records of one tree: `entries` holds the last synced state, `scan` the local side and
// `remote` the Drive side. The planner compares them.
struct Inputs {
  std::vector<Entry> entries;
  LocalScan scan;
  std::vector<RemoteItem> remote;
};

// Builds the three records in memory, without files, so that they agree on every path, id and
// hash. All differences the planner meets therefore come from perturb().
Inputs synced_inputs() {
  Inputs in;
  for (int f = 0; f < kFolders; ++f) {
    const std::string folder = fmt::format("Folder {}", f);
    const std::string folder_id = fmt::format("F{}", f);
    Entry fe;
    // The "uf" prefix keeps folder uids apart from note uids: folder 3 is "uf3", its note 7 is
    // "u3-7".
    fe.uid = "uf" + std::to_string(f);
    fe.kind = EntryKind::Folder;
    fe.local_path = folder;
    fe.remote_id = folder_id;
    fe.base_parent_id = "root";
    fe.base_name = folder;
    in.entries.push_back(fe);
    LocalEntry fl;
    fl.path = folder;
    fl.is_dir = true;
    in.scan.add(fl);
    RemoteItem fr;
    fr.id = folder_id;
    fr.name = folder;
    fr.parent_id = "root";
    fr.is_folder = true;
    fr.mime = "application/vnd.google-apps.folder";
    // The order matters: each folder's item comes directly before its 100 notes, giving blocks of
    // 101. perturb() computes positions from this layout.
    in.remote.push_back(fr);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const std::string name = fmt::format("Note {}.txt", i);
      const ContentHashes h = content_hashes(fmt::format("content {} {}", f, i));
      Entry e;
      e.uid = fmt::format("u{}-{}", f, i);
      e.local_path = folder + "/" + name;
      e.remote_id = fmt::format("R{}-{}", f, i);
      e.base_parent_id = folder_id;
      e.base_name = name;
      e.base_sha256 = h.sha256;
      e.base_md5 = h.md5;
      e.remote_version = 1;
      in.entries.push_back(e);
      LocalEntry l;
      l.path = e.local_path;
      l.sha256 = h.sha256;
      l.md5 = h.md5;
      l.size = h.size;
      in.scan.add(l);
      RemoteItem r;
      r.id = e.remote_id;
      r.name = name;
      r.parent_id = folder_id;
      r.mime = "text/plain";
      r.md5 = h.md5;
      r.version = 1;
      in.remote.push_back(r);
    }
  }
  return in;
}

// 1% of the notes changed locally and 1% on Drive: edits, renames, deletions and additions.
void perturb(Inputs& in) {
  // The fixed seed picks the same notes in every run of the bench, so figures from different runs
  // describe the same plan.
  std::mt19937 rng(42);
  // 50,000 / 100 gives 500 draws a side, and `c % 4` shares them equally, 125 for each kind of
  // change.
  const int changes = kFolders * kFilesPerFolder / 100;
  auto random_note = [&] {
    const int f = static_cast<int>(rng() % kFolders), i = static_cast<int>(rng() % kFilesPerFolder);
    return std::pair{f, i};
  };
  for (int c = 0; c < changes; ++c) {
    const auto [f, i] = random_note();
    const std::string path = fmt::format("Folder {}/Note {}.txt", f, i);
    // Edits are made in place through the found entry. This leaves its key valid, since the key
    // comes from the path and only the hashes change.
    LocalEntry* l = const_cast<LocalEntry*>(in.scan.find(path));
    // The same note can be drawn twice. One that an earlier draw renamed or deleted is no longer
    // under its old path, so that draw is skipped and the local side may get slightly fewer than
    // 500 changes.
    if (l == nullptr) continue;
    switch (c % 4) {
      case 0: {
        const ContentHashes h = content_hashes(fmt::format("local edit {}", c));
        l->sha256 = h.sha256;
        l->md5 = h.md5;
        break;
      }
      case 1: {
        // The copy must come before the erase, which destroys the entry `l` points to. The moved
        // note keeps its hashes under a new path while its synced entry still names the old one,
        // as after a rename outside the program.
        LocalEntry moved = *l;
        moved.path = fmt::format("Folder {}/Renamed {}.txt", f, c);
        in.scan.entries.erase(qmrx::notes::lowercase_text(path));
        in.scan.add(moved);
        break;
      }
      case 2: in.scan.entries.erase(qmrx::notes::lowercase_text(path)); break;
      case 3: {
        LocalEntry added;
        const ContentHashes h = content_hashes(fmt::format("local new {}", c));
        added.path = fmt::format("Folder {}/New {}.txt", f, c);
        added.sha256 = h.sha256;
        added.md5 = h.md5;
        in.scan.add(added);
        break;
      }
    }
  }
  for (int c = 0; c < changes; ++c) {
    const auto [f, i] = random_note();
    // Skips f whole blocks of 101, then the folder's own item: folder 2, note 5 is at 2 * 101 + 1
    // + 5 = 208. Additions go to the end and deletions only set a flag, so these positions hold
    // throughout the loop.
    RemoteItem& r = in.remote[static_cast<std::size_t>(f * (kFilesPerFolder + 1) + 1 + i)];
    switch (c % 4) {
      case 0:
        r.md5 = content_hashes(fmt::format("drive edit {}", c)).md5;
        // The version can be dereferenced because the position above always lands on a note, and
        // synced_inputs() gives each note version 1.
        ++*r.version;
        break;
      case 1: r.name = fmt::format("Drive renamed {}.txt", c); break;
      case 2: r.trashed = true; break;
      case 3: {
        // A full copy, so the new item shares the drawn note's folder and type. `r` must not be
        // used after the push_back, which may move the vector's storage.
        RemoteItem added = r;
        added.id = fmt::format("N{}", c);
        added.name = fmt::format("Drive new {}.txt", c);
        added.md5 = content_hashes(added.name).md5;
        in.remote.push_back(added);
        break;
      }
    }
  }
}

void plan_figures(int runs) {
  namespace bench = qmrx::bench;
  Inputs in = synced_inputs();
  perturb(in);
  Plan plan;
  std::size_t moves = 0;
  // The whole plan is timed as one piece, including building the path map. The three series below
  // time its steps separately, to show where the time goes.
  const bench::Series whole = runs_of(runs, [&] {
    moves = detect_external_moves(in.entries, in.scan).size();
    plan = plan_builder(in.entries, in.scan, remote_path_map("root", in.remote));
  });
  const bench::Series moves_step = runs_of(runs, [&] { moves = detect_external_moves(in.entries, in.scan).size(); });
  RemotePathMap map;
  const bench::Series map_step = runs_of(runs, [&] { map = remote_path_map("root", in.remote); });
  // Uses the map left by the last run of the step above, so that step has to come first.
  const bench::Series rules_step = runs_of(runs, [&] { plan = plan_builder(in.entries, in.scan, map); });
  fmt::print("plan: {} entries, {} remote items, {} external moves, {} plan items:\n", in.entries.size(),
             in.remote.size(), moves, plan.items.size());
  bench::print_alone("whole plan", whole, kPlanTarget);
  bench::print_series("  external moves", moves_step);
  bench::print_series("  remote path map", map_step);
  bench::print_series("  reconcile rules", rules_step);
}

// Sets the modification time of every note below `root` one hour back.
bool age_files(const std::filesystem::path& root) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // utimensat takes the access time first and the modification time second; both are set.
  const timespec times[2] = {{now.tv_sec - 3600, 0}, {now.tv_sec - 3600, 0}};
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (item.is_regular_file() && ::utimensat(AT_FDCWD, item.path().c_str(), times, 0) != 0) return false;
  }
  return true;
}

void scan_figures(int pairs) {
  namespace bench = qmrx::bench;
  namespace fs = std::filesystem;
  const auto folder = qmrx::bench::make_temp_folder("qmrx-bench");
  if (!folder) {
    fmt::print("scan: cannot create a temporary folder\n");
    return;
  }
  const fs::path root = *folder;
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = root / fmt::format("Folder {}", f);
    fs::create_directory(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      // The temporary stream closes at the end of the statement, so the text is written out before
      // age_files() runs. A later write would make the note recent again.
      std::ofstream(folder / fmt::format("Note {}.txt", i)) << fmt::format("content of note {} in folder {}\n", i, f);
    }
  }
  // Notes written within the scan's last two seconds are hashed on every scan: the warm
  // scan is timed on notes as old as those of a folder in use.
  if (!age_files(root)) {
    fmt::print("scan: cannot set the notes' times back\n");
    return;
  }
  qmrx::Result<LocalScan> first;
  // Cold means without cached hashes. It is timed once, for information only, and its result
  // supplies the cache for the warm scans.
  const bench::Timing cold = bench::time_run([&] { first = local_scan(root, {}, 20 * 1024 * 1024, {}); });
  if (!first) {
    fmt::print("scan failed: {}\n", first.error().to_string());
    return;
  }
  // Built outside the timed runs, so the warm figure covers only the scan that uses it.
  const LocalCache cache = cache_after_scan(*first, {});
  std::size_t items = 0, scanned = 0;
  const bench::Pairs result = bench::alternate(
      pairs,
      [&] { return bench::time_run([&] { scanned = local_scan(root, cache, 20 * 1024 * 1024, {})->entries.size(); }); },
      [&] { return bench::time_run([&] { items = bench::bare_walk(root); }); });
  fmt::print("scan: {} items (the walk {}); cold scan: wall {:.3f} s, processor {:.3f} s\n", scanned, items, cold.wall,
             cold.cpu);
  bench::print_pairs("warm scan", "bare stat walk", result, kScanTarget);
  // With an error code, a failed removal doesn't throw after the figures are printed.
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv) {
  namespace bench = qmrx::bench;
  // Without an argument both parts run. The count is the second argument, so giving one means
  // naming a part first. It sets the runs of the plan and the pairs of the scan.
  const std::string only = argc > 1 ? argv[1] : "";
  const int pairs = bench::pairs_arg(argc, argv, 2);
  bench::print_heading(
      fmt::format("planner: a plan of 50,000 notes, median of {} runs; the warm local scan of 50,000 notes against a "
                  "bare stat walk, {} pairs",
                  pairs, pairs),
      {{"a plan of 50,000 notes with 1% changed on each side", kPlanTarget, " s"},
       {"warm scan of 50,000 unchanged notes over a bare stat walk", kScanTarget}});
  if (only.empty() || only == "plan") plan_figures(pairs);
  if (only.empty() || only == "scan") scan_figures(pairs);
  bench::print_closing_load();
  return 0;
}
