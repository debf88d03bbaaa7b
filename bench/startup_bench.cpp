// Time from process start to the first presented frame of the real program, with a notes
// folder of 10,000 notes (or as many as the second argument says, with Chinese folder and
// note names when the third is "cjk"), and the memory it uses then, beside the same figures of a bare
// GLFW window with an OpenGL context that draws one frame (this program started again with
// --bare-window), the two started in turn. Needs a display (run it under xvfb-run when
// there is none):  xvfb-run -a bench/bench_startup_bench [runs] [notes] [cjk]
//
// Both write "first frame presented (processor N ms)" to standard error right after the first
// buffer swap, N being the process's processor time then (every thread); the bench reads it
// through a pipe, stops the clock at that line, reads the process's peak resident memory,
// and reads its resident memory again 6 s later, when what a start does after its first frame
// is done. The runs go in turn, the one that goes first changing from round to round; at
// least 9 rounds. One tree scan of the same notes folder (median of as many scans as rounds,
// warm cache) is printed beside: what a start with more notes may add at most.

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
#include <thread>
#include <vector>

#include "bench_support.h"
#include "notes/tree.h"
#include "program_run.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

namespace bench = qmrx::bench;
using namespace std::chrono_literals;

constexpr double kFrameTarget = 1.4;   // times the bare window's, wall and processor time
constexpr double kMemoryTarget = 1.5;  // times the bare window's peak resident memory
constexpr auto kSettled = 6s;          // after the first frame, for the settled memory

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
  std::fprintf(stderr, "first frame presented (processor %.1f ms)\n", bench::process_cpu_seconds() * 1000.0);
  std::fflush(stderr);
  while (!glfwWindowShouldClose(window)) glfwWaitEvents();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}

struct Run {
  bench::Timing timing;  // to the first frame, in seconds
  long peak = 0;         // KiB, the most resident memory up to the first frame
  long anon = 0;         // KiB resident at the first frame that no file backs
  long settled = 0;      // KiB resident 6 s after the first frame
};

// The processor time the program's line gives, in seconds; a build that does not say it
// is read from /proc (in clock ticks, and a little later than the swap).
double processor_seconds(const std::string& line, pid_t pid) {
  const auto at = line.find("(processor ");
  if (at != std::string::npos) return std::atof(line.c_str() + at + 11) / 1000.0;
  return qmrx::bench::process_cpu_seconds(pid);
}

// Starts `path` with `args` and `data` as its data folder (none for the bare window).
std::optional<Run> run_once(const std::string& path, const std::vector<std::string>& args, const fs::path& data) {
  const auto start = std::chrono::steady_clock::now();
  auto program = qmrx::bench::ProgramRun::start(path, data, args);
  if (!program) return std::nullopt;
  std::optional<Run> result;
  if (program->await_line({"first frame presented"})) {
    const double wall = bench::seconds_since(start);
    const pid_t pid = program->pid();
    result = Run{{wall, processor_seconds(program->last_line(), pid)}, status_kib(pid, "VmHWM:"),
                 status_kib(pid, "RssAnon:")};
    // Not a test: the bench only lets the program run on as a user would.
    std::this_thread::sleep_for(kSettled);
    result->settled = status_kib(pid, "VmRSS:");
  }
  program->signal(SIGTERM);
  program->end();
  return result;
}

// The runs of one program over the rounds.
struct Runs {
  bench::Series times;
  std::vector<double> peaks, anons, settled;
  void add(const Run& run) {
    times.add(run.timing);
    peaks.push_back(static_cast<double>(run.peak));
    anons.push_back(static_cast<double>(run.anon));
    settled.push_back(static_cast<double>(run.settled));
  }
};

// One program's memory, medians in MiB.
void print_memory(std::string_view name, const Runs& runs) {
  fmt::print("  {:<34} peak resident {:.1f} MiB ({:.1f} MiB not file-backed), {:.1f} MiB resident {} s after\n", name,
             bench::median(runs.peaks) / 1024.0, bench::median(runs.anons) / 1024.0,
             bench::median(runs.settled) / 1024.0, kSettled.count());
}

// The median over the rounds of each round's own ratio of `a` to `b`.
double median_ratio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) ratios.push_back(a[i] / b[i]);
  return ratios.empty() ? 0.0 : bench::median(std::move(ratios));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--bare-window") return bare_window(false);
  if (argc > 1 && std::string_view(argv[1]) == "--drawing-window") return bare_window(true);
  if (!std::getenv("DISPLAY")) {
    std::puts("startup_bench: no display; run it under xvfb-run");
    return 0;
  }
  const int rounds = bench::pairs_arg(argc, argv, 1);
  const int count = argc > 2 ? std::max(0, std::atoi(argv[2])) : 10'000;
  const bool cjk = argc > 3 && std::string_view(argv[3]) == "cjk";
  bench::print_heading(fmt::format("start-up to the first presented frame with {} notes ({} names)", count,
                                   cjk ? "Chinese" : "ASCII"),
                       {{"first frame against the bare window, wall and processor time", kFrameTarget},
                        {"peak memory at the first frame against the bare window", kMemoryTarget}});
  const fs::path data = fs::temp_directory_path() / ("qmrx-startup-bench-" + std::to_string(getpid()));
  fs::remove_all(data);
  make_notes(data / "Notes", count, cjk);

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // Another build of the program (QMRX_STARTUP_BASELINE=path), run in the same rounds, to
  // compare two builds on a machine whose load drifts. It starts in a data folder of its own:
  // what one build saves at its close (the window state) is not read by the other's next start.
  const char* baseline_env = std::getenv("QMRX_STARTUP_BASELINE");
  const std::string baseline = baseline_env ? baseline_env : "";
  const fs::path baseline_data = data.string() + "-baseline";
  if (!baseline.empty()) {
    fs::remove_all(baseline_data);
    make_notes(baseline_data / "Notes", count, cjk);
  }
  struct Contender {
    std::string name;
    std::string path;
    std::vector<std::string> args;
    fs::path data;
    Runs runs;
  };
  std::vector<Contender> contenders = {{"ours", program().string(), {}, data, {}},
                                       {"bare GLFW window", self, {"--bare-window"}, {}, {}},
                                       {"bare window drawing a textured quad", self, {"--drawing-window"}, {}, {}}};
  if (!baseline.empty()) contenders.push_back({"baseline build", baseline, {}, baseline_data, {}});
  // A round counts only when every program in it presented a frame, so the ratios stay pairs.
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::optional<Run>> got(contenders.size());
    for (std::size_t step = 0; step < contenders.size(); ++step) {
      const std::size_t k = (static_cast<std::size_t>(round) + step) % contenders.size();
      got[k] = run_once(contenders[k].path, contenders[k].args, contenders[k].data);
    }
    if (std::ranges::all_of(got, [](const auto& run) { return run.has_value(); })) {
      for (std::size_t k = 0; k < contenders.size(); ++k) contenders[k].runs.add(*got[k]);
    } else {
      fmt::print("round {}: a program presented no frame; the round is left out\n", round + 1);
    }
  }
  bench::Series scans;
  for (int i = 0; i < rounds; ++i) {
    scans.add(bench::time_on_thread([&] { (void)qmrx::notes::scan_notes_tree(data / "Notes", data / "Notes", 0); }));
  }
  fs::remove_all(data);
  if (!baseline.empty()) fs::remove_all(baseline_data);
  const Runs& ours = contenders[0].runs;
  const Runs& bare = contenders[1].runs;
  if (ours.times.size() == 0) {
    std::puts("startup_bench: no round in which every program presented a frame");
    return 1;
  }
  fmt::print("to the first presented frame, {} rounds:\n", ours.times.size());
  bench::print_pairs("ours", "bare GLFW window", {ours.times, bare.times}, kFrameTarget, 1000.0, "ms");
  bench::print_series("bare window drawing a textured quad", contenders[2].runs.times, 1000.0, "ms");
  if (!baseline.empty()) {
    bench::print_pairs("ours", "baseline build " + baseline, {ours.times, contenders[3].runs.times}, std::nullopt,
                       1000.0, "ms");
  }
  fmt::print("memory:\n");
  for (const Contender& contender : contenders) print_memory(contender.name, contender.runs);
  const double peak_ratio = median_ratio(ours.peaks, bare.peaks);
  fmt::print("  {:<34} peak {:.2f}x ({}), {} s after {:.2f}x (median of the rounds' ratios)\n", "ours against the bare window",
             peak_ratio, bench::verdict(peak_ratio, kMemoryTarget), kSettled.count(),
             median_ratio(ours.settled, bare.settled));
  bench::print_alone(fmt::format("one tree scan of the {} notes", count), scans, std::nullopt, 1000.0, "ms");
  bench::print_closing_load();
  return 0;
}
