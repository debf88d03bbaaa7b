// Two simulated devices (the sync simulation's machinery: real notes folders, sync
// databases, workers, the real applier) against the in-process fake Google server.
//  1. First sync of 10,000 notes (or `notes`, in folders of 100): device A uploads them,
//     device B downloads them; Drive requests per note and the time against copying the
//     same files locally.
//  2. A steady-state pass of device A over the unchanged notes against the warm local
//     scan alone.
//
//   bench_sync_sim_bench [work-folder [notes]]

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unordered_set>

#include "bench_support.h"
#include "support/fake_google.h"
#include "support/sync_sim/sim_device.h"
#include "sync/db/database.h"
#include "sync/plan/local_scan.h"
#include "sync/worker/worker_pass.h"
#include "util/log.h"

namespace {

using namespace qmrx;
using Timer = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

constexpr int kNotesPerFolder = 100;
constexpr int kDefaultNotes = 10000;

double seconds_since(Timer::time_point start) { return std::chrono::duration<double>(Timer::now() - start).count(); }

// About a kilobyte of text per note, each one different.
std::string note_text(int folder, int note) {
  std::string text = fmt::format("Note {} of folder {}\n", note, folder);
  while (text.size() < 1000) text += "a line of an ordinary note, written to fill it up a little\n";
  return text;
}

bool passed(testing::sim::SimDevice& device, std::string_view what) {
  const auto status = device.worker().status.status->clone();
  if (status.state == sync::SyncState::Synced || status.state == sync::SyncState::Conflict) return true;
  fmt::print("{} failed: {}\n", what, status.last_error.value_or("state " + std::to_string(int(status.state))));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QMRX_LOG", "warn", 0);
  log::init_from_env();
  auto folder = bench::BenchFolder::from_args(argc, argv, "qmrx-sim-bench");
  if (!folder) {
    fmt::print("cannot create a working folder\n");
    return 1;
  }
  const int folder_count = std::max(1, bench::count_arg(argc, argv, 2, kDefaultNotes) / kNotesPerFolder);
  const int note_count = folder_count * kNotesPerFolder;
  testing::FakeGoogle fake;
  fake.set_account("bench@example.com", "Bench");
  std::vector<std::unique_ptr<testing::sim::SimDevice>> devices;
  for (const char* name : {"A", "B"}) {
    testing::sim::DeviceSetup setup;
    setup.notes_dir = folder->root() / name / "notes";
    setup.data_dir = folder->root() / name / "data";
    setup.device_name = std::string("Device ") + name;
    setup.base_url = fake.base_url();
    setup.refresh_token = fake.issue_refresh_token();
    devices.push_back(std::make_unique<testing::sim::SimDevice>(std::move(setup)));
  }
  auto& a = *devices[0];
  auto& b = *devices[1];

  const stdfs::path source = folder->root() / "source";
  for (int f = 0; f < folder_count; ++f) {
    stdfs::create_directories(source / fmt::format("Folder {}", f));
    for (int n = 0; n < kNotesPerFolder; ++n) {
      std::ofstream(source / fmt::format("Folder {}", f) / fmt::format("Note {}.txt", n), std::ios::binary)
          << note_text(f, n);
    }
  }

  // The local baseline: the same files copied into a fresh folder.
  const auto copy_start = Timer::now();
  stdfs::copy(source, folder->root() / "copy", stdfs::copy_options::recursive);
  const double copy_time = seconds_since(copy_start);
  stdfs::copy(source, a.setup().notes_dir, stdfs::copy_options::recursive | stdfs::copy_options::overwrite_existing);

  fake.clear_requests();
  const auto upload_start = Timer::now();
  sync::sync_pass(a.worker());
  const double upload_time = seconds_since(upload_start);
  const std::size_t upload_requests = fake.requests().size();
  if (!passed(a, "upload pass")) return 1;

  fake.clear_requests();
  const auto download_start = Timer::now();
  sync::sync_pass(b.worker());
  const double download_time = seconds_since(download_start);
  const std::size_t download_requests = fake.requests().size();
  if (!passed(b, "download pass")) return 1;

  std::size_t downloaded = 0;
  for (const auto& entry : stdfs::recursive_directory_iterator(b.setup().notes_dir)) {
    downloaded += entry.is_regular_file() ? 1 : 0;
  }
  if (downloaded != static_cast<std::size_t>(note_count)) {
    fmt::print("device B holds {} notes, not {}\n", downloaded, note_count);
    return 1;
  }

  // Steady state: nothing changed anywhere. The first of these passes hashes the notes the
  // upload's scan found freshly written; the rest find every digest in the cache.
  sync::sync_pass(a.worker());
  double pass_best = 1e9, scan_best = 1e9;
  std::size_t pass_requests = 0;
  for (int run = 0; run < 5; ++run) {
    fake.clear_requests();
    const auto pass_start = Timer::now();
    sync::sync_pass(a.worker());
    pass_best = std::min(pass_best, seconds_since(pass_start));
    pass_requests = fake.requests().size();
    if (!passed(a, "steady pass")) return 1;

    auto& db = *a.worker().session->db;
    auto cache = db.local_cache();
    auto entries = db.all_entries();
    if (!cache || !entries) return 1;
    std::unordered_set<std::string> tracked;
    for (const auto& e : *entries) tracked.insert(e.local_path);
    const auto scan_start = Timer::now();
    auto scan = sync::local_scan(a.setup().notes_dir, *cache, testing::sim::kSimMaxFileBytes, tracked);
    scan_best = std::min(scan_best, seconds_since(scan_start));
    if (!scan) return 1;
  }

  fmt::print("first sync of {} notes (~1 KB) in {} folders between two devices:\n", note_count, folder_count);
  fmt::print("  upload   {:.2f} s, {} Drive requests ({:.3f} per note)\n", upload_time, upload_requests,
             double(upload_requests) / note_count);
  fmt::print("  download {:.2f} s, {} Drive requests ({:.3f} per note)\n", download_time, download_requests,
             double(download_requests) / note_count);
  fmt::print("  local copy of the same files {:.3f} s: upload {:.0f}x, download {:.0f}x\n", copy_time,
             upload_time / copy_time, download_time / copy_time);
  fmt::print("steady-state pass over {} unchanged notes: {:.4f} s, {} Drive requests; warm local scan alone "
             "{:.4f} s; ratio {:.2f}x\n",
             note_count, pass_best, pass_requests, scan_best, pass_best / scan_best);
  return 0;
}
