// Folder search timed in turn with `grep -rFi` (one thread by nature) and `rg -j1 -F -i` on
// the same corpus and keywords, both under a UTF-8 locale so they fold letter case as a
// Unicode-aware search must, and both writing their output to a file so they read every
// file. Each keyword is searched in 9 rounds (QMRX_SEARCH_PAIRS=n for more), the order of
// the three changing from round to round; each figure is the median of its rounds in wall
// and processor time, each ratio the median of the rounds' own ratios.
// Usage: bench_search_bench [corpus folder] [keyword...]
// A folder that already holds files is only read; an empty or missing one (or a temporary
// folder, without arguments) first receives a generated corpus of 10,000 notes (about
// 100 MB of mixed Traditional Chinese and ASCII). Without keywords a default list is timed.

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "notes/search.h"

namespace stdfs = std::filesystem;

namespace {

constexpr int kNotes = 10000;
constexpr int kFolders = 100;
constexpr std::size_t kNoteBytes = 10000;
constexpr double kTargetRatio = 1.0;

const char* const kHan[] = {"筆", "記", "資", "料", "夾", "檔", "案", "同", "步", "雲", "端", "備", "份", "還", "原",
                            "設", "定", "語", "言", "搜", "尋", "編", "輯", "儲", "存", "開", "啟", "關", "閉", "視",
                            "窗", "狀", "態", "錯", "誤", "訊", "息", "時", "間", "日", "期", "今", "天", "會", "議",
                            "計", "畫", "工", "作", "學", "習", "生", "活", "書", "寫", "讀", "說", "明", "問", "題"};
const char* const kWords[] = {"the", "note", "sync", "drive", "Folder", "backup", "plan", "Meeting", "todo", "list",
                              "idea", "draft", "review", "check", "update", "release", "version", "build", "test"};

// Each note: lines of mixed text, with "QuillMarrow" in varying letter case a few times
// and, in every 40th note, "記事本備忘" once.
void generate(const stdfs::path& root) {
  std::mt19937 random(7);
  const std::string variants[] = {"QuillMarrow", "QUILLMARROW", "quillmarrow"};
  for (int f = 0; f < kFolders; ++f) stdfs::create_directories(root / fmt::format("folder{:03}", f));
  for (int n = 0; n < kNotes; ++n) {
    std::string text;
    int hits = 0;
    while (text.size() < kNoteBytes) {
      std::string line;
      const int pieces = 8 + static_cast<int>(random() % 24);
      for (int p = 0; p < pieces; ++p) {
        if (random() % 2 == 0) {
          for (int c = 0; c < 1 + static_cast<int>(random() % 6); ++c) line += kHan[random() % std::size(kHan)];
        } else {
          line += kWords[random() % std::size(kWords)];
          line += ' ';
        }
      }
      if (hits < 3 && random() % 8 == 0) {
        line += variants[hits % 3];
        ++hits;
      }
      text += line;
      text += '\n';
    }
    if (n % 40 == 0) text += "記事本備忘\n";
    std::ofstream(root / fmt::format("folder{:03}", n % kFolders) / fmt::format("note{:05}.txt", n), std::ios::binary)
        << text;
  }
}

bool holds_files(const stdfs::path& root) {
  std::error_code error;
  return stdfs::is_directory(root, error) && !stdfs::is_empty(root, error);
}

struct OurRun {
  qmrx::bench::Timing timing;
  std::uint64_t total = 0;
  std::uint64_t files = 0;
  bool limit_reached = false;
};

OurRun run_ours(const stdfs::path& root, const std::string& word) {
  using namespace qmrx::notes;
  auto channel = qmrx::make_channel<SearchMsg>();
  OurRun out;
  out.timing = qmrx::bench::time_run([&] {
    run_search(SearchRequest{channel, word, SearchScope{SearchScope::Folder{root, {}}}, [] {},
                             std::make_shared<std::atomic<bool>>(false), 1, true});
  });
  while (auto msg = channel->try_recv()) {
    if (auto* done = std::get_if<SearchMsg::Done>(&msg->value)) {
      out.total = done->total;
      out.files = done->files_searched;
      out.limit_reached = done->limit_reached;
    }
  }
  return out;
}

std::string describe(const OurRun& run) {
  if (run.total == 0) return fmt::format("no hits in {} notes", run.files);
  if (run.limit_reached) return fmt::format("{} hits, the hit limit ended the walk after {} notes", run.total, run.files);
  return fmt::format("{} hits, all {} notes walked", run.total, run.files);
}

// The rounds a keyword is searched in: QMRX_SEARCH_PAIRS, never fewer than the shared least.
int rounds() {
  const char* given = std::getenv("QMRX_SEARCH_PAIRS");
  return std::max(qmrx::bench::kMinPairs, given ? std::atoi(given) : 0);
}

// Returns whether the keyword met the target (against grep, in processor time and in wall time).
bool compare(const stdfs::path& root, const std::string& word, const std::string& output) {
  using qmrx::bench::Series;
  // The three in turn, the one that goes first changing from round to round, so that load
  // from elsewhere on the machine falls on each alike.
  OurRun last;
  Series ours, grep, rg;
  bool have_rg = true;
  for (int round = 0; round < rounds(); ++round) {
    for (int step = 0; step < 3; ++step) {
      switch ((round + step) % 3) {
        case 0:
          last = run_ours(root, word);
          ours.add(last.timing);
          break;
        case 1:
          if (auto t = qmrx::bench::run_search_program_timed({"grep", "-rFi", "--", word, root.string()}, output)) {
            grep.add(*t);
          }
          break;
        default:
          if (!have_rg) break;
          if (auto t = qmrx::bench::run_search_program_timed({"rg", "-j1", "-F", "-i", "--", word, root.string()}, output)) {
            rg.add(*t);
          } else {
            have_rg = false;
          }
      }
    }
  }
  fmt::print("\"{}\" ({}):\n", word, describe(last));
  bool met = true;
  if (grep.size() == ours.size()) {
    const qmrx::bench::Pairs pairs{ours, grep};
    qmrx::bench::print_pairs("ours", "grep -rFi", pairs, kTargetRatio);
    met = pairs.wall_ratio() <= kTargetRatio && pairs.cpu_ratio() <= kTargetRatio;
  } else {
    qmrx::bench::print_alone("ours", ours);
    fmt::print("  grep -rFi failed\n");
  }
  if (rg.size() == ours.size()) {
    qmrx::bench::print_pairs("ours", "rg -j1 -F -i", {ours, rg}, kTargetRatio);
  } else {
    fmt::print("  rg -j1 -F -i not available\n");
  }
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  // A folder that holds files is only read; any other goes through the shared rule and
  // receives the generated corpus.
  const bool given_corpus = argc > 1 && holds_files(argv[1]);
  const auto folder = given_corpus ? std::nullopt : qmrx::bench::BenchFolder::from_args(argc, argv, "qmrx-search-bench");
  if (!given_corpus && !folder) return 1;
  const stdfs::path root = given_corpus ? stdfs::path(argv[1]) : folder->root();
  if (!holds_files(root)) {
    fmt::print("generating a corpus in {}\n", root.string());
    generate(root);
  }
  std::vector<std::string> words;
  for (int i = 2; i < argc; ++i) words.emplace_back(argv[i]);
  // Besides plain words: letters whose case forms differ in byte length ("ß" and "ẞ", "k"
  // and the Kelvin sign), a long s, a final sigma, the Turkish capital I with a dot, Cyrillic.
  if (words.empty()) {
    words = {"QuillMarrow", "記事本備忘", "zzzqqq", "backup", "work", "link", "café", "Straße", "\u212Aelvin",
             "\u017Fein", "λόγος", "\u0130stanbul", "привет"};
  }

  std::uintmax_t bytes = 0;
  std::uint64_t files = 0;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) {
      bytes += e.file_size();
      ++files;
    }
  }
  qmrx::bench::print_heading("folder search against grep -rFi and rg -j1 -F -i",
                              {{"each keyword against grep -rFi, wall and processor time", kTargetRatio}});
  fmt::print("corpus {}: {} files, {:.1f} MB; {} rounds a keyword\n", root.string(), files,
             static_cast<double>(bytes) / 1e6, rounds());
  const auto scratch = qmrx::bench::make_temp_folder("qmrx-search-bench-out");
  if (!scratch) return 1;
  const std::string output = (*scratch / "matches.txt").string();
  // Warm the page cache so every side reads from memory.
  run_ours(root, "zzzqqq");
  int missed = 0;
  for (const auto& word : words) missed += compare(root, word, output) ? 0 : 1;
  std::error_code ignored;
  stdfs::remove_all(*scratch, ignored);
  fmt::print("{} of {} keywords within {:.1f}x grep in both times\n", words.size() - static_cast<std::size_t>(missed),
             words.size(), kTargetRatio);
  qmrx::bench::print_closing_load();
  return 0;
}
