// The predecessor import (scan and copy together) of 20,000 old notes into a notes folder
// that already holds 20,000 other notes in the same folder, timed against `cp -r` of the
// same old notes into an empty folder. Notes: 1 to 9 KB of generated text in one folder,
// the case where every new name is checked against the most names.
// Usage: bench_legacy_import_bench [work folder [notes]]   (a temporary work folder by
// default; a given one must be empty)

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "legacy/import_plan.h"
#include "legacy/import_run.h"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 3;

const char* const kWords[] = {"note",  "todo", "meeting", "草稿", "會議", "plan", "budget", "週報",
                              "draft", "idea", "筆記",    "list", "call", "done", "review", "email"};

void write_notes(const stdfs::path& folder, std::string_view prefix, int count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> size(1'000, 9'000);
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  stdfs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    std::string text;
    const int target = size(random);
    while (static_cast<int>(text.size()) < target) {
      text += kWords[word(random)];
      text += random() % 9 == 0 ? "\n" : " ";
    }
    const stdfs::path path = folder / fmt::format("{} {:05}.txt", prefix, i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    ::close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto work = qmrx::bench::BenchFolder::from_args(argc, argv, "qmrx-legacy-bench");
  if (!work) return 1;
  const int count = qmrx::bench::count_arg(argc, argv, 2, 20'000);
  const stdfs::path old_dir = work->root() / "Old";
  write_notes(old_dir / "Notepad", "Old note", count, 20261215);
  fmt::print("corpus: {} old notes in one folder, beside {} existing notes in one folder\n", count, count);

  const stdfs::path notes = work->root() / "Notes";
  const double ours = qmrx::bench::median_of(kRuns, [&] {
    std::error_code ec;
    stdfs::remove_all(notes, ec);
    write_notes(notes, "Existing note", count, 7);
    ::sync();
    const auto start = Clock::now();
    auto plan = qmrx::legacy::plan_legacy_import(old_dir, notes);
    if (!plan) {
      fmt::print(stderr, "scan failed: {}\n", plan.error().to_string());
      std::exit(1);
    }
    const auto report = qmrx::legacy::run_legacy_import(*plan, notes);
    const double took = qmrx::bench::seconds_since(start);
    if (report.created != static_cast<std::uint64_t>(count) || !report.errors.empty()) {
      fmt::print(stderr, "import failed: {} created, {} errors\n", report.created, report.errors.size());
      std::exit(1);
    }
    return took;
  });
  const stdfs::path copy = work->root() / "Copy";
  const double cp = qmrx::bench::median_of(kRuns, [&] {
    std::error_code ec;
    stdfs::remove_all(copy, ec);
    ::sync();
    return qmrx::bench::run_program(work->root(), {"cp", "-r", (old_dir / "Notepad").string(), copy.string()});
  });
  fmt::print("import: ours {:.3f} s (scan and copy), cp -r {:.3f} s: {:.2f}x (target <= 3x), median of {} runs\n", ours,
             cp, ours / cp, kRuns);
  return 0;
}
