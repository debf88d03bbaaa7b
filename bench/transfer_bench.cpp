// First sync against the in-process fake Google server: 1,000 (or `notes`) new notes of about 2 KB
// uploaded into an empty Drive folder, then downloaded into an empty notes folder.
// Reports Drive requests per note and the time against writing the same notes to disk.
//
//   bench_transfer_bench [work-folder [notes]]

#include <chrono>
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
using Steady = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

constexpr int kDefaultNotes = 1000;

std::string note_text(int i) {
  std::string text = fmt::format("Note {}\n", i);
  while (text.size() < 2000) text += fmt::format("line {} of note {}: the quick brown fox\n", text.size(), i);
  return text;
}

double seconds_since(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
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

}  // namespace

int main(int argc, char** argv) {
  auto work = bench::BenchFolder::from_args(argc, argv, "qmrx-transfer-bench");
  if (!work) return 1;
  const int note_count = bench::count_arg(argc, argv, 2, kDefaultNotes);
  testing::FakeGoogle fake;
  testing::FakeDriveClient client(fake);
  const std::string root = fake.root_id();

  // Writing the notes to disk, as saving them would.
  const stdfs::path plain = work->root() / "plain";
  stdfs::create_directories(plain);
  auto start = Steady::now();
  for (int i = 0; i < note_count; ++i) {
    if (!notes::atomic_write(plain / fmt::format("note {}.txt", i), note_text(i))) return 1;
  }
  const double write_s = seconds_since(start);

  // First upload.
  auto up = make_session(work->root() / "up", client);
  if (!up) return 1;
  for (int i = 0; i < note_count; ++i) {
    if (!notes::atomic_write(up->notes_dir / fmt::format("note {}.txt", i), note_text(i))) return 1;
  }
  sync::SyncStats stats;
  (void)sync::google_drive::get_drive_file(client.client(), root);  // the token is fetched before timing
  fake.clear_requests();
  start = Steady::now();
  for (int i = 0; i < note_count; ++i) {
    sync::PlanItem item{fmt::format("note {}.txt", i), {}, {}, false, {}, sync::PlanAction::Upload};
    auto done = sync::apply_action(*up, root, item, stats);
    if (!done || *done != sync::ApplyOutcome::Applied) {
      std::fprintf(stderr, "upload %d failed\n", i);
      return 1;
    }
  }
  const double upload_s = seconds_since(start);
  const auto upload_requests = fake.requests().size();

  // First download into an empty notes folder: the pass has listed Drive into the mirror.
  auto down = make_session(work->root() / "down", client);
  if (!down) return 1;
  auto listing = client.client().list_tree(root);
  if (!listing) return 1;
  for (const auto& file : *listing) {
    if (!down->db->upsert_remote_item(sync::google_drive::remote_item_from_drive_file(file))) return 1;
  }
  sync::SyncStats down_stats;
  fake.clear_requests();
  start = Steady::now();
  for (const auto& file : *listing) {
    sync::PlanItem item{file.name, {}, file.id, false, {}, sync::PlanAction::Download};
    auto done = sync::apply_action(*down, root, item, down_stats);
    if (!done || *done != sync::ApplyOutcome::Applied) {
      std::fprintf(stderr, "download of %s failed\n", file.name.c_str());
      return 1;
    }
  }
  const double download_s = seconds_since(start);
  const auto download_requests = fake.requests().size();

  std::printf("notes: %d of about 2 KB\n", note_count);
  std::printf("write to disk:  %.3f s\n", write_s);
  std::printf("first upload:   %.3f s (%.1f x disk), %zu requests, %.3f per note\n", upload_s, upload_s / write_s,
              upload_requests, static_cast<double>(upload_requests) / note_count);
  std::printf("first download: %.3f s (%.1f x disk), %zu requests beyond the listing, %.3f per note\n", download_s,
              download_s / write_s, download_requests, static_cast<double>(download_requests) / listing->size());
  return stats.uploaded == static_cast<std::uint64_t>(note_count) && down_stats.downloaded == listing->size() ? 0 : 1;
}
