// What the window costs while it only shows work being done, in the real runner and App:
//  - a folder search for a word with no hits, started from the window, from the start to
//    the frame that shows its end, in turn with `grep -rFi` of the same folder (warm cache),
//    the one that goes first changing from pair to pair;
//  - the processor seconds of the whole process for an unchanged sync pass against the fake
//    Google server (in this process) with the sync status window open.
// Needs a display:  xvfb-run -a -s "-screen 0 1400x900x24" bench/bench_window_drawing_bench
//                   [search notes=100000] [sync notes=2000] [pairs=9]
// Each part runs in a child process of its own (this program started again), so each
// window and its processor time stand alone; the child prints its own lines. The folders
// are made new in the temporary folder.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/search_start.h"
#include "bench_support.h"
#include "support/fake_google.h"
#include "support/memory_credential_store.h"
#include "sync/worker/worker_handle.h"
#include "ui/runner.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace qmrx;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr const char* kMissingWord = "qzxvjwkq";
constexpr double kSearchTarget = 1.0;      // times grep -rFi
constexpr double kPassTargetSeconds = 0.2;  // processor seconds of an unchanged pass

// `count` notes of about 1.5 KB of words in folders of 100.
void make_notes(const fs::path& notes, int count) {
  static const char* words[] = {"note", "meeting", "plan", "garden", "river", "window", "paper", "music",
                                "筆記", "會議", "計畫", "花園", "river", "light", "stone", "letter"};
  std::string text;
  for (int i = 0; i < count; ++i) {
    const fs::path folder = notes / ("folder" + std::to_string(i % 100));
    if (i < 100) fs::create_directories(folder);
    text.clear();
    for (int w = 0; text.size() < 1500; ++w) {
      text += words[(i * 7 + w * 13) % 16];
      text += (w % 12 == 11) ? '\n' : ' ';
    }
    std::ofstream(folder / ("note" + std::to_string(i) + ".txt"), std::ios::binary) << text;
  }
}

// The App in the real runner, with work handed to its UI thread between frames.
class ScriptedApp : public ui::RunnerApp {
 public:
  explicit ScriptedApp(std::unique_ptr<app::App> app) : app_(std::move(app)) {}
  app::App& app() { return *app_; }

  // Runs `job` on the UI thread at the start of the next frame, which it asks for.
  void post(std::function<void(app::App&, ui::Frame&)> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    app_->ui->request_repaint();
  }
  // Runs `check` after every frame until it returns true (on the UI thread).
  void watch(std::function<bool(app::App&)> check) {
    std::lock_guard lock(mutex_);
    watches_.push_back(std::move(check));
  }

  void update(ui::Frame& frame) override {
    std::deque<std::function<void(app::App&, ui::Frame&)>> jobs;
    {
      std::lock_guard lock(mutex_);
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) job(*app_, frame);
    app_->update(frame);
    std::lock_guard lock(mutex_);
    std::erase_if(watches_, [&](auto& check) { return check(*app_); });
    frames_.fetch_add(1);
  }
  void save() override { app_->save(); }
  void on_exit() override { app_->on_exit(); }
  bool threads_ended() const override { return app_->threads_ended(); }
  int frames() const { return frames_.load(); }

 private:
  std::unique_ptr<app::App> app_;
  std::mutex mutex_;
  std::deque<std::function<void(app::App&, ui::Frame&)>> jobs_;
  std::vector<std::function<bool(app::App&)>> watches_;
  std::atomic<int> frames_{0};
};

// Waits until `done` holds, looking every 5 ms; false after `limit`.
bool await(const std::function<bool()>& done, std::chrono::seconds limit = 600s) {
  const auto deadline = SteadyClock::now() + limit;
  while (!done()) {
    if (SteadyClock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Runs the window with the App on `data`, `script` on a thread of its own once the first
// frame is drawn; the window closes when the script returns.
int run_window(const fs::path& data, config::Settings settings,
               const std::function<void(ScriptedApp&)>& script) {
  ScriptedApp* scripted = nullptr;
  std::thread driver;
  ui::WindowOptions options;
  options.title = "bench";
  options.app_id = "bench";
  options.width = 1400;
  options.height = 900;
  options.persistence_file = data / "Internal" / "window_state.ron";
  auto create = [&](ui::CreationContext& creation) -> std::unique_ptr<ui::RunnerApp> {
    auto paths = config::Paths::from_dirs(data / "config.toml", data);
    paths.apply_notes_dir(settings.notes_dir);
    (void)paths.create_dirs();
    auto made = std::make_unique<ScriptedApp>(std::make_unique<app::App>(creation, paths, settings.clone()));
    scripted = made.get();
    driver = std::thread([&, scripted] {
      await([&] { return scripted->frames() > 0; });
      std::this_thread::sleep_for(1s);  // the first tree listing and the layout settle
      script(*scripted);
      scripted->post([](app::App&, ui::Frame& frame) { frame.close = true; });
    });
    return made;
  };
  auto result = ui::run_native(options, create);
  if (driver.joinable()) driver.join();
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().to_string().c_str());
    return 1;
  }
  return 0;
}

// The search of grep -rFi for the missing word in `notes`.
bench::Timing grep_search(const fs::path& notes, const std::string& output) {
  const auto timing = bench::run_search_program_timed({"grep", "-rFi", "--", kMissingWord, notes.string()}, output);
  if (!timing) {
    std::fprintf(stderr, "grep failed\n");
    std::exit(1);
  }
  return *timing;
}

// Child: searches `notes` for the missing word from the window, in turn with grep, `pairs`
// times each, and prints the two medians and the pairs' ratios.
int search_part(const fs::path& data, const fs::path& notes, int pairs) {
  config::Settings settings;
  settings.language = config::Language::en;
  settings.notes_dir = notes.string();
  bench::Pairs timed;
  const int status = run_window(data, std::move(settings), [&](ScriptedApp& scripted) {
    const auto ours = [&] {
      std::atomic<bool> ended{false};
      SteadyClock::time_point start;
      double cpu_start = 0;
      bench::Timing timing;
      scripted.post([&](app::App& app, ui::Frame&) {
        app.search.query = kMissingWord;
        cpu_start = bench::process_cpu_seconds();
        start = SteadyClock::now();
        app::start_search(app, app::SearchAction::Folder);
        scripted.watch([&](app::App& a) {
          if (a.search.running) return false;
          timing.wall = bench::seconds_since(start);
          ended.store(true);
          return true;
        });
      });
      await([&] { return ended.load(); });
      timing.cpu = bench::process_cpu_seconds() - cpu_start;
      // The window settles before the next run (its frames would count against grep's).
      std::this_thread::sleep_for(500ms);
      return timing;
    };
    const std::string output = (data / "grep-output.txt").string();
    (void)grep_search(notes, output);  // warms the cache
    timed = bench::alternate(pairs, ours, [&] { return grep_search(notes, output); });
  });
  if (timed.ours.size() == 0) return 1;
  bench::print_pairs("folder search from the window", "grep -rFi", timed, kSearchTarget);
  return status;
}

// Child: `count` notes uploaded to the fake Google server, then `runs` unchanged passes with
// the sync status window open; prints the medians of one pass (from Sync Now to a second
// after the pass; processor time of the whole process, the fake server's share included)
// and of the frames drawn meanwhile.
int sync_part(const fs::path& data, int count, int runs) {
  testing::FakeGoogle fake;
  ::setenv("QMRX_GOOGLE_TEST_BASE", fake.base_url().c_str(), 1);
  testing::MemoryCredentialStore store;
  store.token = fake.issue_refresh_token();
  make_notes(data / "Notes", count);

  config::Settings settings;
  settings.language = config::Language::en;
  settings.notes_dir = (data / "Notes").string();
  settings.google.client_id = std::string(testing::FakeGoogle::kClientId);
  bench::Series passes_timed;
  std::vector<double> frames;
  const int status = run_window(data, std::move(settings), [&](ScriptedApp& scripted) {
    // The App's worker gives way to one that holds the fake's token in memory.
    std::atomic<bool> started{false};
    std::atomic<int> passes{0};
    std::atomic<bool> in_pass{false};
    auto status_record = scripted.app().sync_status;
    scripted.post([&](app::App& app, ui::Frame&) {
      if (app.worker) app.worker->shutdown();
      sync::WorkerEnvironment environment;
      environment.credentials = &store;
      auto notify = app.ui->repaint_notifier();
      auto spawned = sync::spawn_sync_worker(app.paths.sync_db_file(), app.worker_settings(), app.file_lock,
                                             app.sync_status, [&, notify, status_record] {
                                               const bool syncing = status_record->state() == sync::SyncState::Syncing;
                                               if (in_pass.exchange(syncing) && !syncing) passes.fetch_add(1);
                                               notify();
                                             },
                                             environment);
      if (spawned) app.worker.emplace(std::move(*spawned));
      app.sync_window_open = true;
      started.store(true);
    });
    await([&] { return started.load(); });
    if (!await([&] { return passes.load() >= 1 && status_record->state() == sync::SyncState::Synced; })) {
      std::fprintf(stderr, "the first upload did not end\n");
      return;
    }
    std::this_thread::sleep_for(1s);
    for (int i = 0; i < runs; ++i) {
      const int passes_before = passes.load();
      const int frames_before = scripted.frames();
      passes_timed.add(bench::time_run([&] {
        scripted.post([](app::App& app, ui::Frame&) { app.send_to_worker(sync::WorkerCommand::SyncNow{}); });
        await([&] { return passes.load() > passes_before; });
        std::this_thread::sleep_for(1s);
      }));
      frames.push_back(scripted.frames() - frames_before);
    }
  });
  if (passes_timed.size() == 0) return 1;
  // The wall time holds the second waited after the pass; the target is on processor time.
  bench::print_series(fmt::format("unchanged pass of {} notes and 1 s after", count), passes_timed);
  fmt::print("  {:<34} no reference; target at most {:g} processor s: {}\n", "", kPassTargetSeconds,
             bench::verdict(passes_timed.cpu(), kPassTargetSeconds));
  fmt::print("  frames drawn meanwhile: median {:g}\n", bench::median(frames));
  return status;
}

// Runs this program with `args`; its standard output.
std::string run_self(const std::vector<std::string>& args) {
  std::string command = "'" + fs::read_symlink("/proc/self/exe").string() + "'";
  for (const auto& a : args) command += " '" + a + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  return pclose(pipe) == 0 ? out : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--search" && argc == 5) {
    return search_part(argv[2], argv[3], std::atoi(argv[4]));
  }
  if (argc > 1 && std::string_view(argv[1]) == "--sync" && argc == 5) {
    return sync_part(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "needs a display: run it under xvfb-run -a -s \"-screen 0 1400x900x24\"\n");
    return 1;
  }
  const int search_notes = bench::count_arg(argc, argv, 1, 100000);
  const int sync_notes = bench::count_arg(argc, argv, 2, 2000);
  const int pairs = bench::pairs_arg(argc, argv, 3);
  auto root = bench::make_temp_folder("qmrx-window-drawing");
  if (!root) return 1;
  bench::print_heading("the window while it shows work being done",
                       {{"a folder search from the window, against grep -rFi", kSearchTarget},
                        {"an unchanged pass with the status window open, processor seconds", kPassTargetSeconds, " s"}});

  const fs::path notes = *root / "search-notes";
  make_notes(notes, search_notes);
  fmt::print("{} notes, a word with no hit, {} pairs:\n", search_notes, pairs);
  const std::string searched = run_self({"--search", (*root / "search-data").string(), notes.string(), std::to_string(pairs)});
  if (searched.empty()) std::fprintf(stderr, "the search part failed\n");
  fmt::print("{}", searched);

  const std::string synced = run_self({"--sync", (*root / "sync-data").string(), std::to_string(sync_notes), std::to_string(pairs)});
  if (synced.empty()) std::fprintf(stderr, "the sync part failed\n");
  fmt::print("{}", synced);
  bench::print_closing_load();
  std::error_code ignored;
  fs::remove_all(*root, ignored);
  return 0;
}
