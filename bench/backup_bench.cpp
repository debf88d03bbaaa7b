// Backup of two corpora, each run in turn with `zip -qr -6` of the same folder, and their
// restore (the preview and the restore together) into an empty notes folder, each run in
// turn with `unzip -o -q` of the same archive into an empty folder; processor time beside
// wall time, medians of the pairs. Each is measured with the disk quiet and again with a
// steady writer of the bench's own beside it. The corpora: 10,000 generated notes (about
// 100 MB in 100 folders) and the texts found below a folder of documents (by default
// /usr/share/doc: plain, compressed and HTML files of every size), as notes in 100 folders.
// Restoring into an empty folder makes the safety backup an empty archive.
// Usage: bench_backup_bench [work folder [documents folder [pairs]]]   (a temporary work
// folder by default; a given one must be empty)

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "backup/create_backup.h"
#include "backup/restore.h"
#include "bench_support.h"
#include "steady_writer.h"

namespace stdfs = std::filesystem;
namespace bench = qmrx::bench;

namespace {

constexpr int kNotes = 10'000;
constexpr int kFolders = 100;
constexpr double kBackupTarget = 1.0;
constexpr double kRestoreTarget = 1.1;

const char* const kWords[] = {
    "the", "meeting", "notes", "project", "deadline", "review", "draft", "budget", "草稿", "會議", "待辦",
    "idea", "follow", "up", "with", "client", "report", "週報", "version", "2.0", "release", "bug", "fix",
    "todo", "done", "tomorrow", "morning", "筆記", "list", "call", "email", "summary", "plan", "next", "week",
    "design", "question", "answer", "data", "numbers", "12,345", "table", "chart", "remember", "buy", "milk"};

// Notes of 2 to 18 KB of word salad with line breaks and some numbers, about 100 MB in all.
std::uint64_t generate(const stdfs::path& root) {
  std::mt19937_64 random(20251214);
  std::uniform_int_distribution<int> size(2'000, 18'000);
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> number(0, 99'999);
  std::uint64_t total = 0;
  for (int f = 0; f < kFolders; ++f) stdfs::create_directories(root / fmt::format("Folder {:03}", f));
  for (int i = 0; i < kNotes; ++i) {
    const int target = size(random);
    std::string text;
    text.reserve(static_cast<std::size_t>(target) + 64);
    while (static_cast<int>(text.size()) < target) {
      text += kWords[word(random)];
      const int r = number(random);
      text += r % 11 == 0 ? "\n" : r % 17 == 0 ? fmt::format(" {} ", r) : " ";
    }
    const stdfs::path path = root / fmt::format("Folder {:03}", i % kFolders) / fmt::format("Note {:05}.txt", i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    ::close(fd);
    total += text.size();
  }
  return total;
}

// Up to kNotes regular files found below `source`, copied as notes into 100 folders.
std::uint64_t copy_documents(const stdfs::path& source, const stdfs::path& root) {
  std::uint64_t total = 0;
  int copied = 0;
  for (int f = 0; f < kFolders; ++f) stdfs::create_directories(root / fmt::format("Folder {:03}", f));
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(source, stdfs::directory_options::skip_permission_denied, ec);
       !ec && it != stdfs::recursive_directory_iterator() && copied < kNotes; it.increment(ec)) {
    if (it->is_symlink() || !it->is_regular_file()) continue;
    const stdfs::path to = root / fmt::format("Folder {:03}", copied % kFolders) / fmt::format("Doc {:05}.txt", copied);
    std::error_code copy_ec;
    if (!stdfs::copy_file(it->path(), to, copy_ec)) continue;
    total += stdfs::file_size(to);
    ++copied;
  }
  return total;
}

// Backup and restore of one corpus, each in pairs with its reference tool.
void measure(const stdfs::path& work, const stdfs::path& notes, std::size_t files, int pairs) {
  const stdfs::path backups = work / "Backups";
  const stdfs::path zip_out = work / "zip-out.zip";
  stdfs::path archive;
  const bench::Pairs backup = bench::alternate(
      pairs,
      [&] {
        bench::remove_and_flush(backups);
        qmrx::Result<qmrx::backup::CreatedBackup> made = qmrx::fail("not run");
        const bench::Timing timing = bench::time_run([&] { made = qmrx::backup::create_backup(notes, backups); });
        if (!made) {
          fmt::print(stderr, "backup failed: {}\n", made.error().to_string());
          std::exit(1);
        }
        archive = made->path;
        return timing;
      },
      [&] {
        bench::remove_and_flush(zip_out);
        return bench::run_program_timed(notes, {"zip", "-qr", "-6", zip_out.string(), "."});
      });
  bench::print_pairs("backup", "zip -qr -6", backup, kBackupTarget);
  fmt::print("  archive sizes: ours {:.1f} MB, zip {:.1f} MB\n", static_cast<double>(stdfs::file_size(archive)) / 1e6,
             static_cast<double>(stdfs::file_size(zip_out)) / 1e6);

  const stdfs::path target = work / "Restored";
  const stdfs::path safety = work / "Safety";
  bench::Series preview_part;
  const bench::Pairs restore = bench::alternate(
      pairs,
      [&] {
        bench::remove_and_flush(target);
        bench::remove_and_flush(safety);
        stdfs::create_directories(target);
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = bench::process_cpu_seconds();
        auto preview = qmrx::backup::preview_backup(archive, target);
        preview_part.add({bench::seconds_since(start), bench::process_cpu_seconds() - cpu_start});
        if (!preview) std::exit(1);
        auto report = qmrx::backup::restore_with_safety_backup(*preview, target, safety, false);
        const bench::Timing timing{bench::seconds_since(start), bench::process_cpu_seconds() - cpu_start};
        if (!report || report->written != files) {
          fmt::print(stderr, "restore failed\n");
          std::exit(1);
        }
        return timing;
      },
      [&] {
        bench::remove_and_flush(target);
        stdfs::create_directories(target);
        return bench::run_program_timed(target, {"unzip", "-o", "-q", archive.string()});
      });
  bench::print_pairs("preview and restore", "unzip -o -q", restore, kRestoreTarget);
  bench::print_series("of it the preview", preview_part);
  bench::remove_and_flush(target);
  bench::remove_and_flush(safety);
  bench::remove_and_flush(backups);
  bench::remove_and_flush(zip_out);
}

}  // namespace

int main(int argc, char** argv) {
  auto work = bench::BenchFolder::from_args(argc, argv, "qmrx-backup-bench");
  if (!work) return 1;
  const int pairs = bench::pairs_arg(argc, argv, 3);
  bench::print_heading(fmt::format("backup beside zip -qr -6, preview and restore beside unzip -o -q, {} pairs each, "
                                   "quiet and with a steady writer",
                                   pairs),
                       {{"backup beside zip -qr -6", kBackupTarget},
                        {"preview and restore beside unzip -o -q", kRestoreTarget}});
  const stdfs::path generated = work->root() / "Generated";
  std::uint64_t bytes = generate(generated);
  fmt::print("corpus: {} generated notes in {} folders, {:.1f} MB\n", kNotes, kFolders, static_cast<double>(bytes) / 1e6);
  bench::in_both_conditions(work->root(), [&] { measure(work->root(), generated, kNotes, pairs); });
  bench::remove_and_flush(generated);

  const stdfs::path documents = argc > 2 ? stdfs::path(argv[2]) : stdfs::path("/usr/share/doc");
  const stdfs::path copied = work->root() / "Documents";
  bytes = copy_documents(documents, copied);
  std::size_t files = 0;
  for (const auto& item : stdfs::recursive_directory_iterator(copied)) files += item.is_regular_file();
  fmt::print("corpus: {} files from {} in {} folders, {:.1f} MB\n", files, documents.string(), kFolders,
             static_cast<double>(bytes) / 1e6);
  bench::in_both_conditions(work->root(), [&] { measure(work->root(), copied, files, pairs); });
  bench::print_closing_load();
  return 0;
}
