// The editor on a generated 10 MB note of Traditional Chinese and ASCII lines: 1,000
// headless frames while typing and scrolling, with word wrap on and off, then with the caret
// at the very start of the note, then pasting a few hundred kilobytes every few frames
// between typed ones, so the text outgrows its spare room several times. Prints the median
// and worst frame's wall and processor time (of the thread that draws) and the memory in use
// above the baseline before the note was opened (the heap plus the mappings of the note's
// and the editor's text). Each typing run is repeated and its figures are the medians of the
// repeats; the pasting run, which grows the note by about 10 MB, runs once. No reference:
// the targets are absolute.
//
//   bench_editor_bench [runs]

#include <imgui.h>
#include <imgui_internal.h>
#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_frames.h"
#include "bench_support.h"
#include "ui/editor_widget.h"
#include "ui/fonts.h"
#include "ui/text.h"
#include "util/gap_text.h"

namespace {

using namespace qmrx;

constexpr std::size_t kNoteBytes = 10'000'000;
constexpr int kFrames = 1000;
constexpr std::size_t kPasteBytes = 256 * 1024;
constexpr int kPasteEvery = 25;
constexpr double kFrameTargetMs = 16.0;
constexpr double kMemoryTarget = 3.0;

std::string generate_note(std::size_t bytes) {
  static const char* const chinese[] = {"臺灣", "繁體", "中文", "筆記", "編輯", "搜尋", "同步", "資料夾", "備份", "檔案", "雲端", "視窗"};
  static const char* const ascii[] = {"note", "editor", "sync", "folder", "backup", "quick", "brown", "fox", "lorem", "ipsum"};
  std::mt19937 random(42);
  std::string text;
  text.reserve(bytes + 512);
  while (text.size() < bytes) {
    const int words = 3 + static_cast<int>(random() % 40) + (random() % 20 == 0 ? 150 : 0);
    for (int w = 0; w < words; ++w) {
      if (random() % 2) {
        text += chinese[random() % std::size(chinese)];
      } else {
        text += ascii[random() % std::size(ascii)];
        text += ' ';
      }
    }
    text += '\n';
  }
  return text;
}

// Heap in use, counting the large blocks malloc maps on their own.
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Heap plus the mappings of both copies of the text (malloc does not see them).
std::size_t memory_in_use(ui::EditorField& field, const GapText& note) {
  return heap_in_use() + note.capacity() + field.editing().buffer().text().capacity();
}

// One run's frames, in seconds: the median and worst typing frame (after the first), the
// first, and the worst paste frame.
struct Figures {
  bench::Timing median;
  bench::Timing worst;
  bench::Timing first;
  bench::Timing worst_paste;
};

// How the caret moves between the typed characters.
enum class Caret { Jumps, AtStart };

struct Run {
  const char* name;
  bool wrap;
  Caret caret;
  bool pasting;  // every kPasteEvery-th frame pastes kPasteBytes instead of typing
};

Figures run(const Run& how, ui::EditorField& field, GapText& note, int frames = kFrames) {
  ImGuiIO& io = ImGui::GetIO();
  ui::EditorFieldStyle style;
  style.font = ui::font_families().monospace;
  style.font_size = 16.0f;
  style.word_wrap = how.wrap;
  style.gutter = 7.0f * 7 + 14;
  bench::Series typing;
  Figures figures;
  std::mt19937 random(7);
  if (how.caret == Caret::AtStart) field.set_selection({0, 0});
  for (int frame = 0; frame < frames; ++frame) {
    // Typing every frame, a wheel turn every third, a page jump now and then.
    const bool paste = how.pasting && frame % kPasteEvery == kPasteEvery - 1;
    if (paste) {
      io.AddKeyEvent(ImGuiMod_Ctrl, true);
      io.AddKeyEvent(ImGuiKey_V, true);
    } else {
      io.AddKeyEvent(ImGuiKey_V, false);
      io.AddKeyEvent(ImGuiMod_Ctrl, false);
      io.AddInputCharactersUTF8(frame % 2 ? "字" : "a");
    }
    if (frame % 3 == 0) io.AddMouseWheelEvent(0.0f, -3.0f);
    if (how.caret == Caret::Jumps && frame % 100 == 50) {
      const std::size_t to = note.size() / 4 * (random() % 4);  // a jump to a quarter of the note
      field.set_selection({to, to});
    }
    const bench::Timing took = bench::time_on_thread([&] {
      io.DeltaTime = 1.0f / 60.0f;
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(io.DisplaySize);
      ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::BeginChild("editor_scroll", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar);
      field.attach("bench.txt", note);
      if (frame == 0) field.request_focus();
      (void)field.show(note, true, style);
      ImGui::EndChild();
      ImGui::End();
      ImGui::Render();
      bench::settle_textures();
    });
    if (paste) {
      figures.worst_paste = {std::max(figures.worst_paste.wall, took.wall), std::max(figures.worst_paste.cpu, took.cpu)};
      continue;
    }
    typing.add(took);
  }
  figures.first = typing.runs.front();
  for (std::size_t i = 1; i < typing.runs.size(); ++i) {
    const bench::Timing& t = typing.runs[i];
    figures.worst = {std::max(figures.worst.wall, t.wall), std::max(figures.worst.cpu, t.cpu)};
  }
  figures.median = {typing.wall(), typing.cpu()};
  return figures;
}

// A mode's figures over its repeats: each the median of the repeats, but for the first
// frame, which is the first run's (the opening frame in the first mode).
struct ModeFigures {
  bench::Series median, worst, worst_paste;
  std::optional<bench::Timing> first;
  double worst_of_all_ms = 0;

  void add(const Figures& f) {
    median.add(f.median);
    worst.add(f.worst);
    worst_paste.add(f.worst_paste);
    if (!first) first = f.first;
    worst_of_all_ms = std::max(worst_of_all_ms, f.worst.wall * 1000.0);
  }
};

void report(const Run& how, const ModeFigures& figures, std::size_t note_size, std::size_t used,
            std::size_t file_size) {
  std::printf("%s (%zu run%s of %d frames):\n", how.name, figures.median.size(), figures.median.size() == 1 ? "" : "s",
              kFrames);
  std::printf("  first frame of the first run: wall %.2f ms, processor %.2f ms\n", figures.first->wall * 1000.0,
              figures.first->cpu * 1000.0);
  bench::print_alone("median typing frame", figures.median, kFrameTargetMs, 1000.0, "ms");
  bench::print_alone("worst typing frame (after the first)", figures.worst, kFrameTargetMs, 1000.0, "ms");
  if (how.pasting) bench::print_series("worst paste frame (no target)", figures.worst_paste, 1000.0, "ms");
  const double times_note = static_cast<double>(used) / static_cast<double>(note_size);
  std::printf("  worst typing frame of all runs %.2f ms; note now %zu bytes, memory above baseline %.1f MB (%.2f x the "
              "note as opened; %.2f x the note now, target at most %.1f x: %s)\n",
              figures.worst_of_all_ms, note_size, used / 1e6, static_cast<double>(used) / static_cast<double>(file_size),
              times_note, kMemoryTarget, std::string(bench::verdict(times_note, kMemoryTarget)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = bench::pairs_arg(argc, argv, 1);
  bench::print_heading(fmt::format("editor on a generated 10 MB note, {} runs of {} frames for each typing mode, one "
                                   "pasting run",
                                   runs, kFrames),
                       {{"median typing frame", kFrameTargetMs, " ms"},
                        {"worst typing frame over 1,000 frames (the opening frame apart)", kFrameTargetMs, " ms"},
                        {"memory in use above the baseline, over the note's size", kMemoryTarget}});
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 760);
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  const std::string face = ui::load_cjk_fonts();
  std::printf("CJK face: %s\n", face.empty() ? "(none found: default font)" : face.c_str());
  // The baseline is a program that has already shown a small note of the same kind, so the
  // glyphs in the font atlas are not counted as the note's memory.
  {
    GapText sample(generate_note(200'000));
    ui::EditorField warm(ImHashStr("warm_up"));
    run({"warm", true, Caret::Jumps, false}, warm, sample, 30);
    run({"warm", false, Caret::Jumps, false}, warm, sample, 30);
  }

  // What the pasting run pastes, on the clipboard before the baseline.
  ImGui::SetClipboardText(generate_note(kPasteBytes).substr(0, kPasteBytes).c_str());

  const std::size_t baseline = heap_in_use();
  GapText note;
  std::size_t file_size = 0;
  {
    const std::string generated = generate_note(kNoteBytes);
    file_size = generated.size();
    std::printf("note: %zu bytes, %zu lines\n", file_size, static_cast<std::size_t>(std::count(generated.begin(), generated.end(), '\n')));
    note.assign(generated);
  }
  ui::EditorField field(ImHashStr("qmrx_editor"));
  std::size_t peak = 0;
  const Run modes[] = {
      {"wrap on", true, Caret::Jumps, false},
      {"wrap off", false, Caret::Jumps, false},
      {"caret at start", true, Caret::AtStart, false},
      {"pasting at start", true, Caret::AtStart, true},
  };
  for (const Run& how : modes) {
    ModeFigures figures;
    for (int i = 0; i < (how.pasting ? 1 : runs); ++i) figures.add(run(how, field, note));
    const std::size_t used = memory_in_use(field, note) - baseline;
    if (!how.pasting) peak = std::max(peak, used);
    report(how, figures, note.size(), used, file_size);
  }
  std::printf("peak memory above baseline while typing: %.1f MB (%.2f x file)\n", peak / 1e6,
              static_cast<double>(peak) / static_cast<double>(file_size));
  ImGui::DestroyContext();
  bench::print_closing_load();
  return 0;
}
