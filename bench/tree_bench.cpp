// The notes tree with one open folder of 20,000 notes against the same with 1,000 notes,
// the reference: the whole window's frame in the headless harness while the mouse wheel
// scrolls the tree one step a frame. The two windows live side by side, each in a context
// of its own, and take turns: a run is 200 frames, its figure the median frame's wall and
// processor time; the median of the runs is printed with the ratio of each pair. The tree
// draws only the rows in view, so the ratio stays near 1.
//
//   bench_tree_bench [pairs]

#include <imgui.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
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
constexpr int kSmall = 1000;
constexpr int kLarge = 20000;

// The notes of the open folder, written into the bench's own new notes folder.
void write_folder(const std::filesystem::path& notes_dir, int notes) {
  const auto folder = notes_dir / "Big";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < notes; ++i) std::ofstream(folder / fmt::format("note {:05} 筆記.txt", i)) << "x";
}

// The window's frames in a headless context of their own, made current for each frame.
class Frames {
 public:
  Frames() : context_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 760);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    ui::apply_color_scheme(std::uint8_t{0});
  }
  ~Frames() { ImGui::DestroyContext(context_); }
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  ui::UiHandle ui() const { return ui_; }
  void make_current() { ImGui::SetCurrentContext(context_); }
  void step(app::App& app) {
    make_current();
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
  ImGuiContext* context_;
  ui::UiHandle ui_ = std::make_shared<ui::UiContext>([] {});
  double time_ = 1.0;
};

// A window with one open folder of `notes` notes.
struct Tree {
  int notes = 0;
  Frames frames;
  std::unique_ptr<app::App> app;
};

std::unique_ptr<Tree> open_tree(const std::filesystem::path& root, int notes) {
  auto tree = std::make_unique<Tree>();
  tree->notes = notes;
  config::Settings settings;
  settings.language = config::Language::en;
  auto paths = config::Paths::from_dirs(root / "config.toml", root);
  paths.apply_notes_dir(settings.notes_dir);
  (void)paths.create_dirs();
  ui::CreationContext creation{tree->frames.ui()};
  tree->app = std::make_unique<app::App>(creation, paths, std::move(settings));
  write_folder(tree->app->paths.notes_dir, notes);
  tree->app->refresh_tree();
  tree->app->expanded_folders.insert("big");
  return tree;
}

// Until the listing with the folder's notes is shown (it comes from a background task),
// then a few frames more: glyphs baked, sizes settled.
void settle(Tree& tree) {
  const auto listed = [&] {
    return !tree.app->tree.empty() && tree.app->tree.front().children.size() == static_cast<std::size_t>(tree.notes);
  };
  while (!listed()) {
    tree.frames.step(*tree.app);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int i = 0; i < 5; ++i) tree.frames.step(*tree.app);
}

// One run: the median frame's wall and processor seconds (of this thread, which draws),
// scrolling down and back up a step at a time.
bench::Timing scroll_frames(Tree& tree) {
  bench::Series frames;
  tree.frames.make_current();
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(150.0f, 400.0f);  // over the tree
  for (int frame = 0; frame < kFrames; ++frame) {
    tree.frames.make_current();
    io.AddMouseWheelEvent(0.0f, frame < kFrames / 2 ? -1.0f : 1.0f);
    frames.add(bench::time_on_thread([&] { tree.frames.step(*tree.app); }));
  }
  return {frames.wall(), frames.cpu()};
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = bench::pairs_arg(argc, argv, 1);
  const auto folder = bench::make_temp_folder("qmrx-tree-bench");
  if (!folder) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    return 1;
  }
  bench::print_heading(
      fmt::format("tree scroll with an open folder of {} notes against {} (the reference), {} pairs of runs of {} "
                  "frames, a run's figure its median frame",
                  kLarge, kSmall, pairs, kFrames),
      {{"a frame does not grow with the rows of the open folder (ratio near 1)", std::nullopt}});
  {
    auto small = open_tree(*folder / "small", kSmall);
    auto large = open_tree(*folder / "large", kLarge);
    settle(*small);
    settle(*large);
    const bench::Pairs result =
        bench::alternate(pairs, [&] { return scroll_frames(*large); }, [&] { return scroll_frames(*small); });
    bench::print_pairs(fmt::format("frame, {} notes", kLarge), fmt::format("frame, {} notes", kSmall), result,
                       std::nullopt, 1000.0, "ms");
    for (Tree* tree : {small.get(), large.get()}) {
      tree->frames.make_current();
      tree->app->on_exit();
      tree->app.reset();
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(*folder, ignored);
  bench::print_closing_load();
  return 0;
}
