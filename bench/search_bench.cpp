// Folder search over a generated corpus of 10,000 notes (about 100 MB of mixed Traditional
// Chinese and ASCII), timed side by side with `rg -j1 -F -i` on the same corpus and word.
// Usage: bench_search_bench [corpus folder]   (a temporary folder by default)

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "notes/search.h"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kNotes = 10000;
constexpr int kFolders = 100;
constexpr std::size_t kNoteBytes = 10000;

const char* const kHan[] = {"筆", "記", "資", "料", "夾", "檔", "案", "同", "步", "雲", "端", "備", "份", "還", "原",
                            "設", "定", "語", "言", "搜", "尋", "編", "輯", "儲", "存", "開", "啟", "關", "閉", "視",
                            "窗", "狀", "態", "錯", "誤", "訊", "息", "時", "間", "日", "期", "今", "天", "會", "議",
                            "計", "畫", "工", "作", "學", "習", "生", "活", "書", "寫", "讀", "說", "明", "問", "題"};
const char* const kWords[] = {"the", "note", "sync", "drive", "Folder", "backup", "plan", "Meeting", "todo", "list",
                              "idea", "draft", "review", "check", "update", "release", "version", "build", "test"};

// Each note: lines of mixed text, with `word` in varying letter case a few times and, in
// every 40th note, `rare` once.
void generate(const stdfs::path& root, const std::string& word, const std::string& rare) {
  std::mt19937 random(7);
  const std::string variants[] = {word, "QUILLMARROW", "quillmarrow"};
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
    if (n % 40 == 0) text += rare + "\n";
    std::ofstream(root / fmt::format("folder{:03}", n % kFolders) / fmt::format("note{:05}.txt", n), std::ios::binary)
        << text;
  }
}

struct OurRun {
  double seconds;
  std::uint64_t total;
  std::uint64_t files;
  bool limit_reached;
};

OurRun run_ours(const stdfs::path& root, const std::string& word) {
  using namespace qmrx::notes;
  auto channel = qmrx::make_channel<SearchMsg>();
  const auto start = Clock::now();
  run_search(SearchRequest{channel, word, SearchScope{SearchScope::Folder{root, {}}}, [] {},
                           std::make_shared<std::atomic<bool>>(false), 1, true});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  OurRun out{seconds, 0, 0, false};
  while (auto msg = channel->try_recv()) {
    if (auto* done = std::get_if<SearchMsg::Done>(&msg->value)) {
      out.total = done->total;
      out.files = done->files_searched;
      out.limit_reached = done->limit_reached;
    }
  }
  return out;
}

double run_command(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
  return seconds;
}

void compare(const stdfs::path& root, const std::string& word, const char* what) {
  OurRun last{};
  const double ours = qmrx::bench::median_of(5, [&] {
    last = run_ours(root, word);
    return last.seconds;
  });
  const double rg = qmrx::bench::median_of(5, [&] { return run_command({"rg", "-j1", "-F", "-i", word, root.string()}); });
  fmt::print("{} \"{}\": ours {:.3f} s ({} hits, {} files searched{}), rg -j1 -F -i {}", what, word, ours, last.total,
             last.files, last.limit_reached ? ", stopped at the hit limit" : "",
             rg < 0 ? std::string("not available") : fmt::format("{:.3f} s, ratio {:.2f}x", rg, ours / rg));
  fmt::print("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = qmrx::bench::BenchFolder::from_args(argc, argv, "qmrx-search-bench");
  if (!folder) return 1;
  const stdfs::path& root = folder->root();
  const std::string word = "QuillMarrow";
  const std::string rare = "記事本備忘";
  if (!stdfs::exists(root / "folder000")) {
    fmt::print("generating corpus in {}\n", root.string());
    generate(root, word, rare);
  }
  std::uintmax_t bytes = 0;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) bytes += e.file_size();
  }
  fmt::print("corpus: {} notes, {:.1f} MB\n", kNotes, static_cast<double>(bytes) / 1e6);
  // Warm the page cache so both sides read from memory.
  run_ours(root, rare);
  compare(root, word, "a few hits per note (the 10,000-hit limit ends the walk early)");
  compare(root, rare, "one note in 40, whole corpus walked");
  compare(root, "zzzqqq", "no hits, whole corpus walked");
  return 0;
}
