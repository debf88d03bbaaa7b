#include "ui/runner.h"

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "notes/files.h"
#include "ui/fonts.h"
#include "ui/glyph_memo.h"
#include "ui/late_modifiers.h"
#include "ui/pointer_entry.h"
#include "ui/present_gate.h"
#include "ui/runner_frame_signals.h"
#include "ui/runner_schedule.h"
#include "ui/style.h"
#include "ui/window_state.h"
#include "util/log.h"

#include <spdlog/spdlog.h>

namespace qmrx::ui {

namespace {

std::shared_ptr<spdlog::logger> startup_log() { return log::get(log::target::startup); }

// Processor time of the whole process so far, every thread included: what the start-up bench
// holds the first frame to, read at the swap itself rather than when the bench gets to it.
double process_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void glfw_error(int code, const char* description) {
  // The description comes from GLFW, never used as a format string.
  startup_log()->warn("GLFW error {}: {}", code, description ? description : "");
}

std::optional<WindowState> read_window_state(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.empty() || !std::filesystem::exists(file, ec)) return std::nullopt;
  auto bytes = notes::read_file_bytes(file);
  if (!bytes) {
    startup_log()->warn("cannot read window state {}: {}", file.string(), bytes.error().to_string());
    return std::nullopt;
  }
  auto state = parse_window_state(*bytes);
  if (!state) {
    startup_log()->warn("ignoring broken window state {}: {}", file.string(), state.error().to_string());
    return std::nullopt;
  }
  return std::move(*state);
}

class Window {
 public:
  Window(const WindowOptions& options, const std::optional<WindowState>& saved) : options_(options) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    const bool maximized = options.maximized || (saved && saved->maximized);
    glfwWindowHint(GLFW_MAXIMIZED, maximized ? GLFW_TRUE : GLFW_FALSE);
    int width = options.width;
    int height = options.height;
    if (saved) {
      width = std::max(saved->width, options.min_width);
      height = std::max(saved->height, options.min_height);
    }
    window_ = glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr);
    if (!window_) return;
    glfwSetWindowSizeLimits(window_, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (saved && saved->x && saved->y) glfwSetWindowPos(window_, *saved->x, *saved->y);
    std::vector<GLFWimage> images;
    for (const auto& icon : options.icons) {
      images.push_back(GLFWimage{icon.width, icon.height, const_cast<unsigned char*>(icon.rgba.data())});
    }
    if (!images.empty()) glfwSetWindowIcon(window_, static_cast<int>(images.size()), images.data());
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(1);
    glfwShowWindow(window_);
    remember_geometry();
  }
  ~Window() {
    if (window_) glfwDestroyWindow(window_);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  GLFWwindow* get() const { return window_; }

  // The last geometry while the window was neither maximized nor minimized, so a maximized
  // window restores to the size it had before.
  void remember_geometry() {
    if (glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) || glfwGetWindowAttrib(window_, GLFW_ICONIFIED)) return;
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window_, &x, &y);
    glfwGetWindowSize(window_, &w, &h);
    if (w > 0 && h > 0) {
      state_.x = x;
      state_.y = y;
      state_.width = w;
      state_.height = h;
    }
  }

  // What the window-state file is to hold now; taken before the window is hidden.
  WindowState state_to_save() {
    WindowState state = state_;
    state.maximized = glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) != 0;
    state.fullscreen = glfwGetWindowMonitor(window_) != nullptr;
    if (state.width <= 0 || state.height <= 0) {
      state.width = options_.width;
      state.height = options_.height;
    }
    std::size_t size = 0;
    const char* ini = ImGui::SaveIniSettingsToMemory(&size);
    state.ui_memory.assign(ini, size);
    return state;
  }

  void save_state() { write_state(state_to_save()); }

  void write_state(const WindowState& state) const {
    if (options_.persistence_file.empty()) return;
    if (auto written = notes::atomic_write(options_.persistence_file, window_state_to_text(state)); !written) {
      startup_log()->warn("cannot save window state: {}", written.error().to_string());
    }
  }

 private:
  const WindowOptions& options_;
  GLFWwindow* window_ = nullptr;
  WindowState state_;
};

// Whether other threads may wake the UI thread through GLFW.
std::atomic<bool> g_glfw_ready{false};

// SIGTERM and SIGINT (a logout, Ctrl+C in a terminal) ask the window to close like its close
// button, so the settings and the window state are saved, but without any question: the
// application keeps unsaved edits itself. The signals are taken by a thread of their own;
// the frame loop sees the request after the wake-up. A second signal ends the program at
// once, keeping the edits the same way when the frame loop lets go of the application.
std::atomic<bool> g_close_signalled{false};
std::atomic<int> g_close_signals{0};
// Held by the frame loop while it runs application code; `g_app` is set only while the
// application can still be reached.
std::timed_mutex g_app_mutex;
RunnerApp* g_app = nullptr;

// Ends the process without static destructors or any other teardown, the logs flushed.
[[noreturn]] void end_process_now() {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::_Exit(0);
}

[[noreturn]] void end_at_once() {
  std::unique_lock lock(g_app_mutex, std::defer_lock);
  // A frame stuck in a long task cannot be entered safely; its edits stay where they are.
  if (lock.try_lock_for(std::chrono::seconds(2)) && g_app != nullptr) g_app->keep_edits_on_signal();
  end_process_now();
}

// Whether the program has put text on the clipboard, which only GLFW's teardown hands over to
// the desktop's clipboard manager.
bool g_clipboard_offered = false;
void (*g_set_clipboard)(ImGuiContext*, const char*) = nullptr;

void note_clipboard_offers() {
  ImGuiPlatformIO& platform = ImGui::GetPlatformIO();
  g_set_clipboard = platform.Platform_SetClipboardTextFn;
  platform.Platform_SetClipboardTextFn = [](ImGuiContext* context, const char* text) {
    g_clipboard_offered = true;
    if (g_set_clipboard) g_set_clipboard(context, text);
  };
}

// Window-system events that reach no ImGui input (a resize, an expose, the close button):
// each wants a frame. Set by GLFW callbacks on the UI thread.
bool g_window_event = false;

void note_window_event(GLFWwindow*) { g_window_event = true; }
void note_window_event(GLFWwindow* window, int, int) { note_window_event(window); }
void note_window_event(GLFWwindow* window, int) { note_window_event(window); }
void note_window_event(GLFWwindow* window, float, float) { note_window_event(window); }

void watch_window_events(GLFWwindow* window) {
  glfwSetWindowRefreshCallback(window, note_window_event);
  glfwSetWindowCloseCallback(window, note_window_event);
  glfwSetFramebufferSizeCallback(window, note_window_event);
  glfwSetWindowPosCallback(window, note_window_event);
  glfwSetWindowIconifyCallback(window, note_window_event);
  glfwSetWindowMaximizeCallback(window, note_window_event);
  glfwSetWindowContentScaleCallback(window, note_window_event);
}

class CloseOnSignal {
 public:
  CloseOnSignal() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGUSR2);  // wakes the thread at shutdown
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    thread_ = std::thread([this] {
      while (true) {
        int signal = 0;
        if (sigwait(&signals_, &signal) != 0) continue;
        if (signal == SIGUSR2 && stopping_.load()) return;
        if (signal == SIGTERM || signal == SIGINT) {
          if (g_close_signals.fetch_add(1) > 0) end_at_once();
          g_close_signalled.store(true);
          if (g_glfw_ready.load()) glfwPostEmptyEvent();
        }
      }
    });
  }
  ~CloseOnSignal() {
    stopping_.store(true);
    pthread_kill(thread_.native_handle(), SIGUSR2);
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  CloseOnSignal(const CloseOnSignal&) = delete;
  CloseOnSignal& operator=(const CloseOnSignal&) = delete;

 private:
  sigset_t signals_;
  sigset_t previous_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

struct GlfwSession {
  bool ok = false;
  GlfwSession() {
    glfwSetErrorCallback(glfw_error);
    ok = glfwInit() == GLFW_TRUE;
    g_glfw_ready.store(ok);
  }
  ~GlfwSession() {
    g_glfw_ready.store(false);
    if (ok) glfwTerminate();
  }
};

struct ImGuiSession {
  ImGuiSession() { ImGui::CreateContext(); }
  ~ImGuiSession() { ImGui::DestroyContext(); }
};

void draw_frame(GLFWwindow* window, UiContext& ui, RunnerApp& app, Frame& frame, PresentGate& gate,
                LateModifiers& late_modifiers) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  activate_style(ui.dark_style());
  ui.set_frame_time(ui.seconds_since_start());
  late_modifiers.hold_back();
  ImGui::NewFrame();
  late_modifiers.put_back();
  app.update(frame);
  ImGui::Render();
  if (!gate.should_present(*ImGui::GetDrawData(), input_waiting())) return;
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  glClearColor(clear.x, clear.y, clear.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);
}

}  // namespace

Result<void> run_native(const WindowOptions& options, const CreateApp& create_app) {
  // Before any other thread starts, so every thread inherits the blocked signals.
  CloseOnSignal close_on_signal;

  const auto saved = read_window_state(options.persistence_file);
  ImGuiSession imgui;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the UI memory lives in the window-state file
  io.ConfigInputTextCursorBlink = false;
  register_glyph_memo();
  if (saved && !saved->ui_memory.empty()) {
    ImGui::LoadIniSettingsFromMemory(saved->ui_memory.data(), saved->ui_memory.size());
  }

  // Neither the font atlas (the search for its faces and the glyphs the last start's first
  // frame drew) nor the application object needs the window system: both are made on one
  // thread of their own while GLFW starts and the window and its OpenGL context are created,
  // which is most of the wait for the first frame (the application's first look over a large
  // notes folder included). One thread, not one for each: a thread that allocates takes memory
  // of its own from the allocator, which costs the start more than the work it would overlap.
  // The UI thread touches no ImGui state until the join. A repaint asked for before GLFW is
  // up wakes nothing; the first frames are drawn anyway.
  auto ui = std::make_shared<UiContext>([] {
    if (g_glfw_ready.load()) glfwPostEmptyEvent();
  });
  std::unique_ptr<RunnerApp> app;
  std::exception_ptr app_failure;
  std::thread builder([&] {
    try {
      preload_fonts();
      bake_remembered_glyphs();
      CreationContext creation{ui};
      app = create_app(creation);
    } catch (...) {
      app_failure = std::current_exception();
    }
  });
  GlfwSession glfw;
  std::optional<Window> window;
  if (glfw.ok) window.emplace(options, saved);
  builder.join();
  if (app_failure) std::rethrow_exception(app_failure);
  // Without a window the application ends as at a close: its worker is stopped, not dropped.
  auto give_up = [&](const char* message) -> Result<void> {
    app->on_exit();
    app.reset();
    return fail(Error(message));
  };
  if (!glfw.ok) return give_up("cannot initialise the windowing system (GLFW)");
  if (!window->get()) return give_up("cannot create the window with an OpenGL 3.3 context");
  if (!ImGui_ImplGlfw_InitForOpenGL(window->get(), true)) return give_up("cannot set up ImGui for GLFW");
  if (!ImGui_ImplOpenGL3_Init("#version 330")) {
    ImGui_ImplGlfw_Shutdown();
    return give_up("cannot set up ImGui's OpenGL 3 renderer");
  }

  follow_pointer_entries(window->get());
  watch_window_events(window->get());
  note_clipboard_offers();

  using Clock = UiContext::Clock;
  auto next_save = Clock::now() + options.auto_save_interval;
  DrawSchedule schedule;
  schedule.input(Clock::now());  // the first frames
  auto take_request = [&] {
    if (auto requested = ui->take_repaint_deadline()) schedule.request(*requested);
  };
  bool first_frame = true;
  PresentGate gate;
  LateModifiers late_modifiers;

  std::unique_lock app_lock(g_app_mutex);
  g_app = app.get();
  while (true) {
    app_lock.unlock();
    take_request();
    const auto wake_at = std::min(schedule.next(), next_save);
    const double timeout = std::chrono::duration<double>(wake_at - Clock::now()).count();
    if (timeout > 0) {
      glfwWaitEventsTimeout(timeout);
    } else {
      glfwPollEvents();
    }
    app_lock.lock();
    take_request();
    const auto woke = Clock::now();
    const bool window_event = std::exchange(g_window_event, false);
    if (window_event) gate.window_changed();
    if (window_event || input_waiting() || g_close_signalled.load()) schedule.input(woke);

    if (schedule.due(woke)) {
      Frame frame;
      if (g_close_signalled.exchange(false)) {
        glfwSetWindowShouldClose(window->get(), GLFW_TRUE);
        frame.close_signalled = true;
      }
      frame.close_requested = glfwWindowShouldClose(window->get()) != 0;
      const auto frame_started = Clock::now();
      draw_frame(window->get(), *ui, *app, frame, gate, late_modifiers);
      FrameSignals signals = read_frame_signals();
      const auto drawn_at = Clock::now();
      // A key's next repeat counts from the frame's start, which the toolkit's clock took.
      if (signals.key_repeat_in) {
        const std::chrono::duration<double> left = *signals.key_repeat_in - (drawn_at - frame_started);
        signals.key_repeat_in = std::max(left, std::chrono::duration<double>::zero());
      }
      schedule.drawn(drawn_at, signals);
      if (first_frame) {
        first_frame = false;
        startup_log()->debug("first frame presented (processor {:.1f} ms)", process_cpu_ms());
        remember_drawn_glyphs(*ImGui::GetDrawData());
        app->window_shown();
      }
      if (frame.title) glfwSetWindowTitle(window->get(), frame.title->c_str());
      window->remember_geometry();

      if (frame.close_signalled) break;
      if (frame.close_requested) {
        if (!frame.cancel_close) break;
        glfwSetWindowShouldClose(window->get(), GLFW_FALSE);
      }
      if (frame.close) {
        glfwSetWindowShouldClose(window->get(), GLFW_TRUE);
        schedule.input(Clock::now());
      }
    }
    if (Clock::now() >= next_save) {
      app->save();
      window->save_state();
      next_save = Clock::now() + options.auto_save_interval;
    }
  }

  // The window goes at once; the saving and the wait for the application's threads happen
  // behind it.
  const WindowState last_state = window->state_to_save();
  glfwHideWindow(window->get());
  startup_log()->debug("window hidden");
  app->save();
  window->write_state(last_state);
  // Shutting down can wait on the sync worker; a second signal then ends at once.
  g_app = nullptr;
  app_lock.unlock();
  app->on_exit();
  // A thread still running may use what the teardown and the static destructors free.
  if (!app->threads_ended()) {
    startup_log()->info("ending with a background thread still running");
    end_process_now();
  }
  if (options.end_process_at_exit && !g_clipboard_offered) end_process_now();
  app.reset();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  return {};
}

}  // namespace qmrx::ui
