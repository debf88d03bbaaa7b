// First sync against the in-process fake Google server: 1,000 (or `notes`) new notes of about 2 KB
// uploaded into an empty Drive folder, then downloaded into an empty notes folder, each in
// turn with writing the same notes to disk (the reference), processor time beside wall
// time. Reports Drive requests per note; target at most 1.05 per note each way.
//
//   bench_transfer_bench [work-folder [notes [pairs]]]

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "bench_support.h"
#include "notes/files.h"
#include "support/fake_drive_client.h"
#include "support/fake_google.h"
#include "sync/apply/apply_action.h"
#include "sync/db/database.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"

namespace {

using namespace qmrx;
namespace stdfs = std::filesystem;

constexpr int kDefaultNotes = 1000;
constexpr double kRequestTarget = 1.05;

std::string note_text(int i) {
  std::string text = fmt::format("Note {}\n", i);
  while (text.size() < 2000) text += fmt::format("line {} of note {}: the quick brown fox\n", text.size(), i);
  return text;
}

std::unique_ptr<sync::DriveSession> make_session(const stdfs::path& folder, testing::FakeDriveClient& client) {
  auto session = std::make_unique<sync::DriveSession>();
  session->notes_dir = folder / "notes";
  session->trash_dir = folder / "Trash";
  session->device_name = "Bench";
  session->max_file_bytes = 5u << 20;
  session->language = config::Language::en;
  session->client = std::shared_ptr<sync::google_drive::DriveClient>(std::shared_ptr<void>(), &client.client());
  auto db = sync::SyncDatabase::open(folder / "sync.db");
  if (!db) return nullptr;
  session->db = std::make_unique<sync::SyncDatabase>(std::move(*db));
  session->file_lock = std::make_shared<std::mutex>();
  stdfs::create_directories(session->notes_dir);
  return session;
}

// What one pair's runs counted.
struct Counts {
  std::size_t upload_requests = 0;
  std::size_t download_requests = 0;
  std::size_t listed = 0;
};

// Writing the notes to disk, as saving them would, into the new folder `folder`.
bool write_plain(const stdfs::path& folder, int notes) {
  stdfs::create_directories(folder);
  for (int i = 0; i < notes; ++i) {
    if (!notes::atomic_write(folder / fmt::format("note {}.txt", i), note_text(i))) return false;
  }
  return true;
}

// The first upload of the notes into a new, empty Drive folder (timed into `upload`), then
// the first download of that folder into a new, empty notes folder (timed into
// `download`). False when an item failed.
bool transfer(const stdfs::path& work, testing::FakeGoogle& fake, testing::FakeDriveClient& client, int note_count,
              int run, bench::Series& upload, bench::Series& download, Counts& counts) {
  const std::string root = fake.add_folder(fmt::format("Run {}", run), fake.root_id());
  auto up = make_session(work / fmt::format("up-{}", run), client);
  if (!up) return false;
  for (int i = 0; i < note_count; ++i) {
    if (!notes::atomic_write(up->notes_dir / fmt::format("note {}.txt", i), note_text(i))) return false;
  }
  sync::SyncStats stats;
  bool ok = true;
  fake.clear_requests();
  upload.add(bench::time_run([&] {
    for (int i = 0; ok && i < note_count; ++i) {
      sync::PlanItem item{fmt::format("note {}.txt", i), {}, {}, false, {}, sync::PlanAction::Upload};
      auto done = sync::apply_action(*up, root, item, stats);
      if (!done || *done != sync::ApplyOutcome::Applied) {
        std::fprintf(stderr, "upload %d failed\n", i);
        ok = false;
      }
    }
  }));
  counts.upload_requests = fake.requests().size();
  if (!ok || stats.uploaded != static_cast<std::uint64_t>(note_count)) return false;

  // The pass has listed Drive into the mirror before the downloads.
  auto down = make_session(work / fmt::format("down-{}", run), client);
  if (!down) return false;
  auto listing = client.client().list_tree(root);
  if (!listing) return false;
  for (const auto& file : *listing) {
    if (!down->db->upsert_remote_item(sync::google_drive::remote_item_from_drive_file(file))) return false;
  }
  sync::SyncStats down_stats;
  fake.clear_requests();
  download.add(bench::time_run([&] {
    for (const auto& file : *listing) {
      sync::PlanItem item{file.name, {}, file.id, false, {}, sync::PlanAction::Download};
      auto done = sync::apply_action(*down, root, item, down_stats);
      if (!done || *done != sync::ApplyOutcome::Applied) {
        std::fprintf(stderr, "download of %s failed\n", file.name.c_str());
        ok = false;
        return;
      }
    }
  }));
  counts.download_requests = fake.requests().size();
  counts.listed = listing->size();
  return ok && down_stats.downloaded == listing->size();
}

}  // namespace

int main(int argc, char** argv) {
  auto work = bench::BenchFolder::from_args(argc, argv, "qmrx-transfer-bench");
  if (!work) return 1;
  const int note_count = bench::count_arg(argc, argv, 2, kDefaultNotes);
  const int pairs = bench::pairs_arg(argc, argv, 3);
  bench::print_heading(fmt::format("first upload and first download of {} notes of about 2 KB, each beside writing "
                                   "the same notes to disk (the reference), {} pairs",
                                   note_count, pairs),
                       {{"Drive requests per note of the first upload", kRequestTarget, ""},
                        {"Drive requests per note of the first download, beyond the listing", kRequestTarget, ""}});
  testing::FakeGoogle fake;
  testing::FakeDriveClient client(fake);
  (void)sync::google_drive::get_drive_file(client.client(), fake.root_id());  // the token is fetched before timing

  bench::Series upload, download, disk;
  Counts counts;
  for (int run = 0; run < pairs; ++run) {
    const auto write_to_disk = [&] {
      bool written = false;
      disk.add(bench::time_run([&] { written = write_plain(work->root() / fmt::format("plain-{}", run), note_count); }));
      return written;
    };
    // The one that goes first changes from pair to pair.
    const bool ok = run % 2 == 0
                        ? write_to_disk() && transfer(work->root(), fake, client, note_count, run, upload, download, counts)
                        : transfer(work->root(), fake, client, note_count, run, upload, download, counts) && write_to_disk();
    if (!ok) return 1;
    for (const char* part : {"plain-{}", "up-{}", "down-{}"}) {
      std::error_code ignored;
      stdfs::remove_all(work->root() / fmt::format(fmt::runtime(part), run), ignored);
    }
  }

  const double up_per_note = static_cast<double>(counts.upload_requests) / note_count;
  const double down_per_note = static_cast<double>(counts.download_requests) / static_cast<double>(counts.listed);
  bench::print_pairs("first upload", "write to disk", {upload, disk});
  bench::print_pairs("first download", "write to disk", {download, disk});
  fmt::print("first upload:   {} requests, {:.3f} per note (target at most {:.2f}: {})\n", counts.upload_requests,
             up_per_note, kRequestTarget, bench::verdict(up_per_note, kRequestTarget));
  fmt::print("first download: {} requests beyond the listing, {:.3f} per note (target at most {:.2f}: {})\n",
             counts.download_requests, down_per_note, kRequestTarget, bench::verdict(down_per_note, kRequestTarget));
  bench::print_closing_load();
  return 0;
}
