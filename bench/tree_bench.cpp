// The notes tree with one open folder of 1,000 and of 20,000 notes (written into a new
// temporary folder): the whole window's
// frame in the headless harness while the mouse wheel scrolls the tree one step a frame.
// Prints the median frame time of each (median of five runs of 200 frames) and their
// ratio; the tree draws only the rows in view, so the ratio stays near 1.

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "bench_frames.h"
#include "bench_support.h"
#include "ui/style.h"
#include "ui/ui_context.h"

namespace {

using namespace qmrx;

constexpr int kFrames = 200;
constexpr int kRuns = 5;

// The notes of the open folder, written into the bench's own new notes folder.
void write_folder(const std::filesystem::path& notes_dir, int notes) {
  const auto folder = notes_dir / "Big";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < notes; ++i) std::ofstream(folder / fmt::format("note {:05} 筆記.txt", i)) << "x";
}

// The window's frames in a headless context of their own.
class Frames {
 public:
  Frames() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 760);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    ui::apply_color_scheme(std::uint8_t{0});
  }
  ~Frames() { ImGui::DestroyContext(); }
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  ui::UiHandle ui() const { return ui_; }
  void step(app::App& app) {
    ui::activate_style(false);
    ui_->set_frame_time(time_);
    ImGui::NewFrame();
    ui::Frame frame;
    app.update(frame);
    ImGui::Render();
    bench::settle_textures();
    time_ += 1.0 / 60.0;
  }

 private:
  ui::UiHandle ui_ = std::make_shared<ui::UiContext>([] {});
  double time_ = 1.0;
};

// Median milliseconds of one frame, scrolling down and back up a step at a time.
double scroll_frames(Frames& frames, app::App& app) {
  std::vector<double> times;
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(150.0f, 400.0f);  // over the tree
  for (int frame = 0; frame < kFrames; ++frame) {
    io.AddMouseWheelEvent(0.0f, frame < kFrames / 2 ? -1.0f : 1.0f);
    const auto start = std::chrono::steady_clock::now();
    frames.step(app);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::ranges::sort(times);
  return times[times.size() / 2];
}

double measure(const std::filesystem::path& root, int notes) {
  Frames frames;
  config::Settings settings;
  settings.language = config::Language::en;
  auto paths = config::Paths::from_dirs(root / "config.toml", root);
  paths.apply_notes_dir(settings.notes_dir);
  (void)paths.create_dirs();
  ui::CreationContext creation{frames.ui()};
  auto app = std::make_unique<app::App>(creation, paths, std::move(settings));
  write_folder(app->paths.notes_dir, notes);
  app->refresh_tree();
  app->expanded_folders.insert("big");
  // Until the listing with the folder's notes is shown.
  const auto listed = [&] {
    return !app->tree.empty() && app->tree.front().children.size() == static_cast<std::size_t>(notes);
  };
  while (!listed()) {
    frames.step(*app);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int i = 0; i < 5; ++i) frames.step(*app);  // glyphs baked, sizes settled
  const double ms = bench::median_of(kRuns, [&] { return scroll_frames(frames, *app); });
  app->on_exit();
  return ms;
}

}  // namespace

int main() {
  const auto folder = bench::make_temp_folder("qmrx-tree-bench");
  if (!folder) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    return 1;
  }
  const double small = measure(*folder / "small", 1000);
  const double large = measure(*folder / "large", 20000);
  std::error_code ignored;
  std::filesystem::remove_all(*folder, ignored);
  std::printf("tree scroll, frame median (%d runs of %d frames): 1,000 notes %.3f ms, 20,000 notes %.3f ms, ratio %.2f\n",
              kRuns, kFrames, small, large, large / small);
  return 0;
}
