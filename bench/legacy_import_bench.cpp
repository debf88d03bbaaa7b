// The predecessor import (scan and copy together) of 20,000 old notes into a notes folder
// that already holds 20,000 other notes in the same folder, each run in turn with `cp -r`
// of the same old notes into an empty folder; processor time beside wall time, medians of
// the pairs, with the disk quiet and again with a steady writer of the bench's own beside
// it. Notes: 1 to 9 KB of generated text in one folder, the case where every new name is
// checked against the most names.
// Usage: bench_legacy_import_bench [work folder [notes [pairs]]]   (a temporary work folder
// by default; a given one must be empty)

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
#include "steady_writer.h"
#include "legacy/import_plan.h"
#include "legacy/import_run.h"

namespace stdfs = std::filesystem;
namespace bench = qmrx::bench;

namespace {

constexpr double kTarget = 3.0;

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
  auto work = bench::BenchFolder::from_args(argc, argv, "qmrx-legacy-bench");
  if (!work) return 1;
  const int count = bench::count_arg(argc, argv, 2, 20'000);
  const int pairs = bench::pairs_arg(argc, argv, 3);
  bench::print_heading(fmt::format("import of {} old notes beside {} existing ones, beside cp -r of the old notes, "
                                   "{} pairs, quiet and with a steady writer",
                                   count, count, pairs),
                       {{fmt::format("import of {} beside {} beside cp -r", count, count), kTarget}});
  const stdfs::path old_dir = work->root() / "Old";
  write_notes(old_dir / "Notepad", "Old note", count, 20261215);
  fmt::print("corpus: {} old notes in one folder, beside {} existing notes in one folder\n", count, count);

  const stdfs::path notes = work->root() / "Notes";
  const stdfs::path copy = work->root() / "Copy";
  const auto import_once = [&] {
    bench::remove_and_flush(notes);
    write_notes(notes, "Existing note", count, 7);
    ::sync();
    qmrx::legacy::LegacyImportReport report;
    const bench::Timing timing = bench::time_run([&] {
      auto plan = qmrx::legacy::plan_legacy_import(old_dir, notes);
      if (!plan) {
        fmt::print(stderr, "scan failed: {}\n", plan.error().to_string());
        std::exit(1);
      }
      report = qmrx::legacy::run_legacy_import(*plan, notes);
    });
    if (report.created != static_cast<std::uint64_t>(count) || !report.errors.empty()) {
      fmt::print(stderr, "import failed: {} created, {} errors\n", report.created, report.errors.size());
      std::exit(1);
    }
    return timing;
  };
  const auto copy_once = [&] {
    bench::remove_and_flush(copy);
    return bench::run_program_timed(work->root(), {"cp", "-r", (old_dir / "Notepad").string(), copy.string()});
  };
  bench::in_both_conditions(work->root(), [&] {
    bench::print_pairs("import (scan and copy)", "cp -r", bench::alternate(pairs, import_once, copy_once), kTarget);
  });
  bench::print_closing_load();
  return 0;
}
