#include "support/sync_sim/sim_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace qmrx::testing::sim {
namespace fs = std::filesystem;

// True when the pass was killed, false when it ended first.
bool Scenario::killed_pass(SimDevice& device, std::optional<KillAt> at) {
  if (device.worker().status.status->clone().state == sync::SyncState::AuthRequired) sign_in_again(device);
  const auto root_before = stored_root(device);
  const Tree tree_before = trashed_root_ ? local_tree(device.setup().notes_dir) : Tree{};
  const bool carrying = carries_into_new_root(device);
  if (carrying) link_carried_folders(device);
  device.close();
  const auto& setup = device.setup();
  const std::string runner = options_.pass_runner.string();
  std::vector<std::string> args = {runner,
                                   "pass",
                                   setup.notes_dir.string(),
                                   setup.data_dir.string(),
                                   setup.device_name,
                                   setup.base_url,
                                   setup.refresh_token,
                                   std::string(rename_support_name(rename_support_))};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Only this pass's requests are counted; the log is not needed otherwise.
  fake_.clear_requests();
  open_versions_whose_tags_are_gone(device);
  const auto before = drive_contents(fake_);
  std::atomic<pid_t> struck_pid{0};
  std::atomic<bool> struck{false};
  if (at) {
    FailureScript script;
    script.afterwards = [&struck_pid, &struck] {
      if (const pid_t child = struck_pid.load(); child > 0) {
        struck = true;
        kill(child, SIGKILL);
      }
    };
    fake_.fail(at->request.method, at->request.prefix, script, 1);
  }
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid, runner.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start the pass runner " + runner);
  struck_pid = pid;

  // Kill it when a random one of its first requests reaches Drive, at once (the crash
  // lands around that request and its bookkeeping) or a moment later (in the local work
  // that follows it). Most passes make only a few requests, so the count stays small.
  const std::size_t after = 1 + pick(chance(0.7) ? 3 : 10);
  const auto extra = std::chrono::microseconds(chance(0.5) ? 0 : pick(5000));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  bool exited = false;
  std::optional<std::chrono::steady_clock::time_point> kill_at;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    if (!at && !kill_at && fake_.requests().size() >= after) kill_at = std::chrono::steady_clock::now() + extra;
    if (kill_at && std::chrono::steady_clock::now() >= *kill_at) break;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // The kill may come from the fake server's thread: no reply goes to the pass after it.
  struck_pid = 0;
  const bool killed = !exited || struck;
  log(fmt::format("{}: pass {} after {} requests", setup.device_name,
                  !killed ? "ended by itself" : at ? fmt::format("killed {}", at->when) : "killed",
                  fake_.requests().size()));
  ++(killed ? killed_passes_ : finished_child_passes_);
  note_unrecorded_writes(device, before, false);
  fake_.clear_failures();
  device.open();
  left_trashed_root(device, root_before, tree_before);
  if (carrying) link_carried_folders(device);
  pass_ended(device);
  observe();
  engine_looked();
  return killed;
}

// A new note here, then a pass killed as Drive receives its first new note (Drive makes it,
// the pass never hears back); a note Drive got so is then deleted or edited here, and after
// an edit, often a second pass is killed once it has recovered the upload and the note is
// deleted or edited again. Drive holds this device's own upload: what changed since
// changed here, and nowhere else.
bool Scenario::killed_at_upload() {
  if (options_.pass_runner.empty()) return false;
  auto& device = any_device();
  if (offline(device)) return false;
  const auto& notes = device.setup().notes_dir;
  {
    OwnStep own(*this);
    std::vector<std::string> folders{""};
    for (const auto& [path, content] : local_tree(notes)) {
      if (!content) folders.push_back(path);
    }
    const auto folder = pick_of(folders);
    const auto note = join(folder, pick_of(kNoteStems) + ".txt");
    if (taken(notes / folder, name_of(note))) return false;
    const auto content = new_content();
    write_file(notes / note, content);
    note_made(device_index(device), note, content);
    log(fmt::format("{}: create {} behind the program's back (n{})", device.setup().device_name, note,
                    content_counter_));
  }
  if (!killed_pass(device, KillAt{{"POST", "/upload"}, "as Drive receives a new note"})) return true;
  std::vector<std::string> sent;
  const auto& unrecorded = unrecorded_writes_[&device];
  Tree tree = local_tree(notes);
  for (const auto& [path, content] : tree) {
    if (content && unrecorded.contains(*content)) sent.push_back(path);
  }
  if (sent.empty()) return true;
  reach("pass killed as Drive received a new note");
  const auto path = pick_of(sent);
  const auto change = [&] {
    OwnStep own(*this);
    tree = local_tree(notes);
    if (!tree.contains(path) || !tree.at(path)) return;
    if (chance(0.6)) {
      if (chance(0.6) ? !device.manager().delete_item(path, chance(0.3)) : !fs::remove(notes / path)) return;
      item_deleted(device_index(device), tree, path);
      log(fmt::format("{}: delete {}", device.setup().device_name, path));
    } else {
      edit_note(device, tree, path, chance(0.6), false);
    }
  };
  change();
  if (!local_tree(notes).contains(path) || chance(0.3)) return true;
  if (killed_pass(device, KillAt{{"GET", "/drive/v3/changes"}, "as it asks for Drive's changes"})) {
    reach("pass killed after recovering an upload");
  }
  change();
  return true;
}

}  // namespace qmrx::testing::sim
