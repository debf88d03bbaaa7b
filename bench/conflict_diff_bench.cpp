// The conflicts window's work on one pair: the diff of the note with its copy (a row click)
// and the starting merge text ("Merge manually"), for two notes of about 1 MB and 20,000
// lines that differ in 1% of their lines (changed, removed and added lines spread over the
// whole note). Target: both together under 100 ms.
// Usage: bench_conflict_diff_bench

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "sync/apply/conflict_diff.h"
#include "ui/conflicts_window_state.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLines = 20000;
constexpr double kDifferingShare = 0.01;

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

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const Pair pair = make_pair_of_notes();
  std::size_t differing = 0;
  for (const auto& line : qmrx::sync::line_diff(pair.mine, pair.theirs)) {
    differing += line.kind != qmrx::sync::DiffLineKind::Same ? 1 : 0;
  }
  fmt::print("notes: {} and {} bytes, {} lines, {} differing diff lines\n", pair.mine.size(), pair.theirs.size(),
             kLines, differing);

  double worst = 0.0;
  auto timed = [&](auto&& f) {
    return qmrx::bench::median_of(15, [&] {
      const auto start = Clock::now();
      f();
      const double ms = millis_since(start);
      worst = std::max(worst, ms);
      return ms;
    });
  };
  std::size_t sink = 0;
  const double diff_ms = timed([&] { sink += qmrx::ui::diff_view_lines(pair.mine, pair.theirs).size(); });
  const double merge_ms = timed([&] {
    sink += qmrx::sync::conflict_diff_lines(pair.mine, pair.theirs, "This device", "Other version").size();
  });
  worst = 0.0;
  const double both_ms = timed([&] {
    sink += qmrx::ui::diff_view_lines(pair.mine, pair.theirs).size();
    sink += qmrx::sync::conflict_diff_lines(pair.mine, pair.theirs, "This device", "Other version").size();
  });
  fmt::print("diff view lines (row click): median {:.1f} ms\n", diff_ms);
  fmt::print("merge text (Merge manually): median {:.1f} ms\n", merge_ms);
  fmt::print("both: median {:.1f} ms, worst {:.1f} ms (target < 100 ms) {}\n", both_ms, worst,
             both_ms < 100.0 ? "OK" : "OVER");

  // Two notes with nothing in common: the worst case of a line diff.
  std::mt19937 random(11);
  std::string other;
  while (other.size() < pair.mine.size()) other += random_line(random) + "x";
  worst = 0.0;
  const double unrelated_ms = timed([&] {
    sink += qmrx::ui::diff_view_lines(pair.mine, other).size();
    sink += qmrx::sync::conflict_diff_lines(pair.mine, other, "This device", "Other version").size();
  });
  fmt::print("two unrelated 1 MB notes, both: median {:.1f} ms, worst {:.1f} ms\n", unrelated_ms, worst);

  // The same lines in another order: every line is shared, so nothing is left out before
  // Myers runs.
  std::vector<std::string_view> lines = qmrx::sync::split_lines(pair.mine);
  std::shuffle(lines.begin(), lines.end(), random);
  std::string shuffled;
  for (auto line : lines) shuffled += line;
  worst = 0.0;
  const double shuffled_ms = qmrx::bench::median_of(3, [&] {
    const auto start = Clock::now();
    sink += qmrx::ui::diff_view_lines(pair.mine, shuffled).size();
    return millis_since(start);
  });
  fmt::print("the same 1 MB note with its lines shuffled, diff alone: median {:.1f} ms\n", shuffled_ms);
  return sink != 0 && both_ms < 100.0 ? 0 : 1;
}
