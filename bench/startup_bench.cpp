// Time from process start to the first presented frame of the real program, with a notes
// folder of 10,000 notes (or as many as the second argument says, with Chinese folder and
// note names when the third is "cjk"), and the memory it uses then, beside the same figures of a bare
// GLFW window with an OpenGL context that draws one frame (this program started again with
// --bare-window), the two started in turn. Needs a display (run it under xvfb-run when
// there is none):  xvfb-run -a bench/bench_startup_bench [runs] [notes] [cjk]
//
// Both write "first frame presented" to standard error right after the first buffer swap;
// the bench reads it through a pipe, stops the clock at that line, then reads the process's
// peak resident memory. One tree scan of the same notes folder (median of as many scans as
// runs, warm cache) is printed beside: what a start with more notes may add at most.

#define GL_GLEXT_PROTOTYPES
#include <GLFW/glfw3.h>
#include <GL/glext.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "notes/tree.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quillmarrowex"; }

// `count` notes in folders of 100; with `cjk` the folders and notes have Chinese names.
void make_notes(const fs::path& notes, int count, bool cjk) {
  for (int i = 0; i < count; ++i) {
    const std::string folder_name = (cjk ? "資料夾" : "folder") + std::to_string(i % 100);
    const std::string note_name = (cjk ? "筆記" : "note") + std::to_string(i) + ".txt";
    const fs::path folder = notes / fs::path(std::u8string(folder_name.begin(), folder_name.end()));
    fs::create_directories(folder);
    std::ofstream(folder / fs::path(std::u8string(note_name.begin(), note_name.end())))
        << "Note " << i << "\n筆記內容 " << i << "\nsome text to make the file look like a note.\n";
  }
}

// A "Name:   123 kB" field of /proc/PID/status, in KiB.
long status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
  }
  return -1;
}

// The bare window: what any program with a GLFW window and an OpenGL context pays. It is
// made as ours is (the same context version and profile, hidden until shown, maximized as
// ours is on a first start, the same swap interval), so the two present frames of the same
// size the same way. It only clears its frame; with `draws` it also draws one textured,
// blended quad through a shader of its own, what any program that draws anything with
// OpenGL 3 pays (on a software renderer, compiling that shader is most of it). The targets
// are against the window that only clears; the drawing one is shown beside it.
GLuint compile(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

void draw_textured_quad() {
  const GLuint program = glCreateProgram();
  glAttachShader(program, compile(GL_VERTEX_SHADER, R"(#version 330 core
layout (location = 0) in vec2 position;
layout (location = 1) in vec2 uv;
layout (location = 2) in vec4 color;
out vec2 frag_uv;
out vec4 frag_color;
void main() { frag_uv = uv; frag_color = color; gl_Position = vec4(position, 0, 1); })"));
  glAttachShader(program, compile(GL_FRAGMENT_SHADER, R"(#version 330 core
in vec2 frag_uv;
in vec4 frag_color;
uniform sampler2D tex;
layout (location = 0) out vec4 out_color;
void main() { out_color = frag_color * texture(tex, frag_uv.st); })"));
  glLinkProgram(program);
  std::vector<unsigned char> pixels(512 * 128 * 4, 255);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  const float vertices[] = {-0.5f, -0.5f, 0, 0, 1, 1, 1, 1, 0.5f, -0.5f, 1, 0, 1, 1, 1, 1,
                            0.5f,  0.5f,  1, 1, 1, 1, 1, 1, -0.5f, 0.5f, 0, 1, 1, 1, 1, 1};
  const unsigned short indices[] = {0, 1, 2, 0, 2, 3};
  GLuint vao = 0, buffers[2] = {0, 0};
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STREAM_DRAW);
  for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8 * sizeof(float), nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(4 * sizeof(float)));
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(program);
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
}

int bare_window(bool draws) {
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_MAXIMIZED, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(1280, 760, "bare", nullptr, nullptr);
  if (!window) return 1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  glfwShowWindow(window);
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (draws) draw_textured_quad();
  glfwSwapBuffers(window);
  std::fputs("first frame presented\n", stderr);
  std::fflush(stderr);
  while (!glfwWindowShouldClose(window)) glfwWaitEvents();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}

struct Run {
  double ms = 0;
  double cpu = 0;
  long rss = 0;   // KiB at the first frame
  long peak = 0;  // KiB, the most resident memory up to the first frame
  long anon = 0;  // KiB resident at the first frame that no file backs
};

// Starts `path` with `args` and `data` as its data folder (none for the bare window).
std::optional<Run> run_once(const std::string& path, const std::vector<std::string>& args, const fs::path& data) {
  const auto start = std::chrono::steady_clock::now();
  auto program = qmrx::bench::ProgramRun::start(path, data, args);
  if (!program) return std::nullopt;
  std::optional<Run> result;
  if (program->await_line({"first frame presented"})) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const pid_t pid = program->pid();
    result = Run{std::chrono::duration<double, std::milli>(elapsed).count(), qmrx::bench::process_cpu_seconds(pid) * 1000.0,
                 status_kib(pid, "VmRSS:"), status_kib(pid, "VmHWM:"), status_kib(pid, "RssAnon:")};
  }
  program->signal(SIGTERM);
  program->end();
  return result;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median run by time, with the median peak memory of all runs.
Run median_run(std::vector<Run> results) {
  std::sort(results.begin(), results.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
  Run median = results[results.size() / 2];
  std::vector<long> peaks;
  for (const auto& r : results) peaks.push_back(r.peak);
  std::sort(peaks.begin(), peaks.end());
  median.peak = peaks[peaks.size() / 2];
  return median;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--bare-window") return bare_window(false);
  if (argc > 1 && std::string_view(argv[1]) == "--drawing-window") return bare_window(true);
  if (!std::getenv("DISPLAY")) {
    std::puts("startup_bench: no display; run it under xvfb-run");
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int count = argc > 2 ? std::max(0, std::atoi(argv[2])) : 10'000;
  const bool cjk = argc > 3 && std::string_view(argv[3]) == "cjk";
  const fs::path data = fs::temp_directory_path() / ("qmrx-startup-bench-" + std::to_string(getpid()));
  fs::remove_all(data);
  make_notes(data / "Notes", count, cjk);

  // In turn, so both see the same load of the machine.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // Another build of the program (QMRX_STARTUP_BASELINE=path), run in the same turns, to
  // compare two builds on a machine whose load drifts.
  const char* baseline_env = std::getenv("QMRX_STARTUP_BASELINE");
  const std::string baseline = baseline_env ? baseline_env : "";
  // The baseline starts in a data folder of its own: what one build saves at its close (the
  // window state) is not read by the other's next start.
  const fs::path baseline_data = data.string() + "-baseline";
  if (!baseline.empty()) {
    fs::remove_all(baseline_data);
    make_notes(baseline_data / "Notes", count, cjk);
  }
  std::vector<double> baseline_ratios;
  std::vector<Run> ours, bare, drawing, others;
  // Each of our runs against the bare run just before it: the ratio of a pair holds when the
  // load of a shared machine drifts between pairs.
  std::vector<double> time_ratios, peak_ratios;
  for (int i = 0; i < runs; ++i) {
    auto b = run_once(self, {"--bare-window"}, {});
    auto o = run_once(program().string(), {}, data);
    if (auto d = run_once(self, {"--drawing-window"}, {})) drawing.push_back(*d);
    if (!baseline.empty()) {
      if (auto other = run_once(baseline, {}, baseline_data)) {
        others.push_back(*other);
        if (o) baseline_ratios.push_back(o->ms / other->ms);
      }
    }
    if (b) bare.push_back(*b);
    if (o) ours.push_back(*o);
    if (b && o) {
      time_ratios.push_back(o->ms / b->ms);
      peak_ratios.push_back(static_cast<double>(o->peak) / static_cast<double>(b->peak));
    }
  }
  std::vector<double> scans;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    (void)qmrx::notes::scan_notes_tree(data / "Notes", data / "Notes", 0);
    scans.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  fs::remove_all(data);
  if (!baseline.empty()) fs::remove_all(baseline_data);
  if (ours.empty() || bare.empty()) {
    std::puts(ours.empty() ? "startup_bench: the program never presented a frame"
                           : "startup_bench: the bare window never presented a frame");
    return 1;
  }
  const Run o = median_run(ours);
  const Run b = median_run(bare);
  std::printf("bare GLFW window, first frame: median %.1f ms (%zu runs), peak resident %.1f MiB (%.1f MiB not file-backed)\n",
              b.ms, bare.size(), b.peak / 1024.0, b.anon / 1024.0);
  if (!drawing.empty()) {
    const Run d = median_run(drawing);
    std::printf("bare window drawing one textured quad, first frame: median %.1f ms (%zu runs), peak resident %.1f MiB "
                "(%.1f MiB not file-backed)\n",
                d.ms, drawing.size(), d.peak / 1024.0, d.anon / 1024.0);
  }
  std::printf("ours with %d notes (%s names), first frame: median %.1f ms (%zu runs), CPU time %.1f ms, peak resident "
              "%.1f MiB (%.1f MiB not file-backed)\n",
              count, cjk ? "Chinese" : "ASCII", o.ms, ours.size(), o.cpu, o.peak / 1024.0, o.anon / 1024.0);
  if (!others.empty()) {
    const Run r = median_run(others);
    std::printf("baseline build %s, first frame: median %.1f ms (%zu runs), peak resident %.1f MiB; ours against it, "
                "median of %zu pairs: first frame %.2fx\n",
                baseline.c_str(), r.ms, others.size(), r.peak / 1024.0, baseline_ratios.size(), median(baseline_ratios));
  }
  std::printf("one tree scan of the %d notes: median %.1f ms (%zu scans)\n", count, median(scans), scans.size());
  std::printf("against the bare window, median of %zu pairs: first frame %.2fx (target at most 1.4x), peak memory %.2fx "
              "(target at most 1.5x)\n",
              time_ratios.size(), median(time_ratios), median(peak_ratios));
  return 0;
}
