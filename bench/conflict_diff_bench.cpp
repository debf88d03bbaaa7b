// The conflicts window's work on one pair: the diff of the note with its copy (a row click)
// and the starting merge text ("Merge manually"), for two notes of about 1 MB and 20,000
// lines that differ in 1% of their lines (changed, removed and added lines spread over the
// whole note). Each figure the median of its runs, processor time beside wall time; no
// reference: the target is absolute. Target: both together under 100 ms.
// Usage: bench_conflict_diff_bench [runs]

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "sync/apply/conflict_diff.h"
#include "ui/conflicts_window_state.h"

namespace {

constexpr int kLines = 20000;
constexpr double kDifferingShare = 0.01;
constexpr double kTargetMs = 100.0;

const char* const kWords[] = {"the", "note", "sync", "drive", "Folder", "backup", "plan", "Meeting", "todo", "list",
                              "idea", "draft", "review", "check", "update", "筆記", "同步", "雲端", "備份", "會議"};

std::string random_line(std::mt19937& random) {
  std::string line;
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  while (line.size() < 50) {
    line += kWords[word(random)];
    line += ' ';
  }
  line += '\n';
  return line;
}

struct Pair {
  std::string mine;
  std::string theirs;
};

// The other version: 1% of the lines differ, a third each replaced, removed and added.
Pair make_pair_of_notes() {
  std::mt19937 random(7);
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; ++i) lines.push_back(random_line(random));
  Pair pair;
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  for (const auto& line : lines) {
    pair.mine += line;
    if (chance(random) >= kDifferingShare) {
      pair.theirs += line;
      continue;
    }
    switch (random() % 3) {
      case 0: pair.theirs += random_line(random); break;
      case 1: break;
      default: pair.theirs += line + random_line(random); break;
    }
  }
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  namespace bench = qmrx::bench;
  const int runs = bench::pairs_arg(argc, argv, 1, 15);
  bench::print_heading(fmt::format("the conflicts window's diff and merge text of two 1 MB notes, median of {} runs",
                                   runs),
                       {{"diff view lines and merge text together", kTargetMs, " ms"}});
  const Pair pair = make_pair_of_notes();
  std::size_t differing = 0;
  for (const auto& line : qmrx::sync::line_diff(pair.mine, pair.theirs)) {
    differing += line.kind != qmrx::sync::DiffLineKind::Same ? 1 : 0;
  }
  fmt::print("notes: {} and {} bytes, {} lines, {} differing diff lines\n", pair.mine.size(), pair.theirs.size(),
             kLines, differing);

  const auto timed = [&](int count, auto&& f) {
    bench::Series series;
    for (int i = 0; i < count; ++i) series.add(bench::time_on_thread(f));
    return series;
  };
  const auto worst_ms = [](const bench::Series& series) {
    const auto walls = series.pick(&bench::Timing::wall);
    return *std::ranges::max_element(walls) * 1000.0;
  };
  std::size_t sink = 0;
  const auto diff = timed(runs, [&] { sink += qmrx::ui::diff_view_lines(pair.mine, pair.theirs).size(); });
  const auto merge = timed(runs, [&] {
    sink += qmrx::sync::conflict_diff_lines(pair.mine, pair.theirs, "This device", "Other version").size();
  });
  const auto both = timed(runs, [&] {
    sink += qmrx::ui::diff_view_lines(pair.mine, pair.theirs).size();
    sink += qmrx::sync::conflict_diff_lines(pair.mine, pair.theirs, "This device", "Other version").size();
  });
  bench::print_series("diff view lines (row click)", diff, 1000.0, "ms");
  bench::print_series("merge text (Merge manually)", merge, 1000.0, "ms");
  bench::print_alone("both", both, kTargetMs, 1000.0, "ms");
  fmt::print("  worst of both: {:.1f} ms\n", worst_ms(both));

  // Two notes with nothing in common: the worst case of a line diff.
  std::mt19937 random(11);
  std::string other;
  while (other.size() < pair.mine.size()) other += random_line(random) + "x";
  const auto unrelated = timed(bench::kMinPairs, [&] {
    sink += qmrx::ui::diff_view_lines(pair.mine, other).size();
    sink += qmrx::sync::conflict_diff_lines(pair.mine, other, "This device", "Other version").size();
  });
  bench::print_series("two unrelated 1 MB notes, both", unrelated, 1000.0, "ms");
  fmt::print("  worst: {:.1f} ms\n", worst_ms(unrelated));

  // The same lines in another order: every line is shared, so nothing is left out before
  // Myers runs.
  std::vector<std::string_view> lines = qmrx::sync::split_lines(pair.mine);
  std::shuffle(lines.begin(), lines.end(), random);
  std::string shuffled;
  for (auto line : lines) shuffled += line;
  const auto shuffled_diff =
      timed(bench::kMinPairs, [&] { sink += qmrx::ui::diff_view_lines(pair.mine, shuffled).size(); });
  bench::print_series("lines shuffled, diff alone", shuffled_diff, 1000.0, "ms");
  bench::print_closing_load();
  return sink != 0 && both.wall() < kTargetMs / 1000.0 ? 0 : 1;
}
