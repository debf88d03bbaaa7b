// A sync pass over 10,000 synced, unchanged notes against the in-process fake Google
// server, timed against the warm local scan alone (the two in turn, processor time beside
// wall time), with the Drive requests it makes.
// Targets: at most 1.5x the warm scan; at most 2 Drive requests.
//
//   bench_sync_pass_bench [empty-work-folder [pairs]]

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "bench_support.h"
#include "notes/paths.h"
#include "support/fake_drive_client.h"
#include "support/fake_google.h"
#include "sync/db/database.h"
#include "sync/engine/engine_services.h"
#include "sync/pass/plan_preparation.h"
#include "sync/pass/sync_pass.h"
#include "sync/plan/content_hashes.h"
#include "sync/plan/external_moves.h"
#include "sync/plan/local_scan.h"
#include "sync/plan/reconcile.h"
#include "sync/plan/remote_paths.h"
#include "util/uuid.h"

namespace {

using namespace qmrx;

// Notes are kFolders times kFilesPerFolder, 100 x 100 = 10,000; the headings compute that product,
// so changing either constant keeps the printed figures right.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
// Given to both the session and the bare scans, so the pass and its reference work under the same
// size limit.
constexpr std::uint64_t kMaxFile = 20 * 1024 * 1024;
constexpr double kTarget = 1.5;
constexpr std::size_t kRequestTarget = 2;

// Links the two sides of the first pass without a request per note.
sync::SyncResult<sync::ApplyOutcome> link_only(sync::DriveSession& s, const std::string&, const sync::PlanItem& item,
                                                sync::SyncStats&) {
  // Anything but a link to a known remote item is left undone and not treated as an error, so this
  // pass transfers no note.
  if (item.action != sync::PlanAction::Link || !item.remote_id) return sync::ApplyOutcome::NothingToDo;
  // Two checks: the outer one is for a failed database read, the inner one for an id that has no
  // row.
  auto remote = s.db->remote_item(*item.remote_id);
  if (!remote || !*remote) return std::unexpected(sync::SyncError::other("no mirror row"));
  // Stays empty when the local file cannot be read; the entry is then still written, only without
  // hashes.
  std::optional<sync::ContentHashes> hashes;
  if (auto content = sync::read_local_file(s, item.path)) hashes = sync::content_hashes(*content);
  auto entry = sync::entry_from_remote_item(uuid_v4(), item.is_folder ? sync::EntryKind::Folder : sync::EntryKind::File,
                                            item.path, **remote, hashes);
  if (auto r = s.db->upsert_entry(entry); !r) return std::unexpected(sync::sync_error_from_display(r.error()));
  return sync::ApplyOutcome::Applied;
}

}  // namespace

// Fills the fake server and the notes folder alike, links them with one untimed-against-target
// first pass, then times unchanged passes against scans in turn and last the single steps. A
// failed setup or pass exits with 1; a missed target is only printed and still exits with 0.
int main(int argc, char** argv) {
  auto folder = bench::BenchFolder::from_args(argc, argv, "qmrx-pass-bench");
  if (!folder) {
    fmt::print("cannot create a working folder\n");
    return 1;
  }
  const int pairs = bench::pairs_arg(argc, argv, 2);
  bench::print_heading(fmt::format("unchanged sync pass over {} notes in {} folders against the warm local scan "
                                   "alone (the reference), {} pairs",
                                   kFolders * kFilesPerFolder, kFolders, pairs),
                       {{"unchanged pass over the warm scan", kTarget},
                        {"Drive requests per unchanged pass", double(kRequestTarget), ""}});
  // The database and the trash folder are put beside this folder, not in it, so the scans of the
  // notes do not meet them.
  const std::filesystem::path notes = folder->root() / "notes";
  std::filesystem::create_directories(notes);

  // Declared before the client and the session that use it, so it is destroyed after them.
  testing::FakeGoogle fake;
  testing::FakeDriveClient drive(fake);
  const std::string root = fake.add_folder("Quillmarrowex", std::nullopt, {{"qmrxRoot", "1"}});
  for (int f = 0; f < kFolders; ++f) {
    const std::string name = fmt::format("Folder {}", f);
    const std::string id = fake.add_folder(name, root);
    std::filesystem::create_directory(notes / name);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const std::string note = fmt::format("Note {}.txt", i);
      const std::string content = fmt::format("content of note {} in folder {}\n", i, f);
      // The same bytes go to the server and to the disk, which lets the first pass link the two
      // sides instead of transferring anything.
      fake.add_file(note, id, content);
      std::ofstream(notes / name / note) << content;
    }
  }

  auto db = sync::SyncDatabase::open(folder->root() / "sync.db");
  if (!db) {
    fmt::print("cannot open the sync database: {}\n", db.error().to_string());
    return 1;
  }
  sync::DriveSession session;
  session.notes_dir = notes;
  session.trash_dir = folder->root() / "Trash";
  session.max_file_bytes = kMaxFile;
  session.language = config::Language::en;
  // An aliasing pointer with an empty owner: the session uses the client but never deletes it, so
  // `drive` has to outlive `session`.
  session.client = std::shared_ptr<sync::google_drive::DriveClient>(std::shared_ptr<void>(), &drive.client());
  // The database moves into the session here; from now on it is reached through `session.db`.
  session.db = std::make_unique<sync::SyncDatabase>(std::move(*db));
  session.file_lock = std::make_shared<std::mutex>();

  sync::SyncResult<sync::PassResult> first;
  const bench::Timing first_time = bench::time_run([&] { first = sync::run_pass(session, false, link_only); });
  if (!first) {
    fmt::print("first pass failed: {}\n", sync::sync_error_message(config::Language::en, first.error()));
    return 1;
  }
  std::size_t applied = 0;
  // Stands in for link_only in the timed passes: it changes nothing and adds up the items handed
  // over by all of them together, not per pass.
  const sync::ApplyFn count_items = [&](sync::DriveSession&, const std::string&, const sync::PlanItem&,
                                        sync::SyncStats&) -> sync::SyncResult<sync::ApplyOutcome> {
    ++applied;
    return sync::ApplyOutcome::NothingToDo;
  };

  std::size_t requests = 0, scanned = 0;
  bool failed = false;
  const auto pass = [&] {
    // Cleared before each pass, outside the timing, so the count read afterwards belongs to this
    // pass alone.
    fake.clear_requests();
    sync::SyncResult<sync::PassResult> outcome;
    const bench::Timing took = bench::time_run([&] { outcome = sync::run_pass(session, false, count_items); });
    if (!outcome) {
      fmt::print("pass failed: {}\n", sync::sync_error_message(config::Language::en, outcome.error()));
      // The lambda must still return a timing, so a failure is only noted here and ends the bench
      // after the last pair.
      failed = true;
    }
    // Keeps the worst pass: counts of 1, 2 and 1 are reported as 2.
    requests = std::max(requests, fake.requests().size());
    return took;
  };
  const auto scan = [&] {
    // The cache, the entries and the tracked paths are read before the clock starts, so the
    // reference is the scan alone, while the pass pays for its own database reads.
    auto cache = session.db->local_cache();
    auto entries = session.db->all_entries();
    std::unordered_set<std::string> tracked;
    for (const auto& e : *entries) tracked.insert(e.local_path);
    return bench::time_run([&] { scanned = sync::local_scan(notes, *cache, kMaxFile, tracked)->entries.size(); });
  };
  const bench::Pairs result = bench::alternate(pairs, pass, scan);
  // Checked before any figure is printed, since the timing of a failed pass would spoil the ratio.
  if (failed) return 1;
  fmt::print("sync pass: {} notes in {} folders ({} items scanned); first pass (full listing, links): wall {:.3f} s, "
             "processor {:.3f} s\n",
             kFolders * kFilesPerFolder, kFolders, scanned, first_time.wall, first_time.cpu);
  bench::print_pairs("unchanged pass", "warm local scan", result, kTarget);
  fmt::print("Drive requests per unchanged pass: at most {} (target at most {}: {}); plan items handed over: {}\n",
             requests, kRequestTarget, requests <= kRequestTarget ? "met" : "NOT met", applied);
  // Where an unchanged pass spends its time, step by step.
  {
    auto& db = *session.db;
    // Repeats one step `pairs` times in a row, not in turn with the others; the steps drop their
    // results, so only their time is kept.
    const auto step = [&](const char* name, auto&& f) {
      bench::Series series;
      for (int i = 0; i < pairs; ++i) series.add(bench::time_run(f));
      bench::print_series(fmt::format("  {}", name), series);
    };
    fmt::print("where an unchanged pass spends its time:\n");
    // A value missing from the database becomes an empty string, while a failed read throws from
    // value().
    std::string root_id = db.meta_get(sync::meta_key::root_folder_id).value().value_or("");
    std::string token = db.meta_get(sync::meta_key::page_token).value().value_or("");
    step("whole plan preparation", [&] { (void)sync::build_plan(session, root_id, true); });
    step("changes request", [&] { (void)drive.client().list_changes(token); });
    step("journal", [&] { (void)db.take_local_moves(); });
    step("hash cache read", [&] { (void)db.local_cache(); });
    step("entries read", [&] { (void)db.all_entries(); });
    step("mirror read", [&] { (void)db.all_remote_items(); });
    // Loaded once outside the timed steps, so those below measure the computation without the
    // database reads.
    auto entries = db.all_entries().value();
    auto items = db.all_remote_items().value();
    auto cache = db.local_cache().value();
    std::unordered_set<std::string> tracked;
    for (const auto& e : entries) tracked.insert(e.local_path);
    auto scan = sync::local_scan(notes, cache, kMaxFile, tracked).value();
    step("remote path map", [&] { (void)sync::remote_path_map(root_id, items); });
    // Built once more because the timed step threw its map away and the planner needs one.
    auto map = sync::remote_path_map(root_id, items);
    step("moved-note detection", [&] { (void)sync::detect_external_moves(entries, scan); });
    step("planner", [&] { (void)sync::plan_builder(entries, scan, map); });
  }
  bench::print_closing_load();
  return 0;
}
