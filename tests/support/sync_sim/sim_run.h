#pragma once
// One seed's run of the sync simulation: the devices, the fake Drive, the model of what every
// user did, and the bookkeeping every step shares. Its parts live apart, one file each:
//   sim_scenario.cpp        a seed's run from its first step to its checks
//   sim_device_steps.cpp    a user's changes in a device's notes folder
//   sim_drive_steps.cpp     a third party's changes on Drive
//   sim_history.cpp         what a step made or deleted, told to the model
//   sim_moves.cpp           what a step moved or renamed, told to the model
//   sim_folder_history.cpp  what a step did to folders, told to the model
//   sim_faults.cpp          request failures for the next pass
//   sim_passes.cpp          a device's pass, run in this process
//   sim_unrecorded_writes.cpp  versions a pass put on Drive without recording them
//   sim_root_folder.cpp     the root folder the devices sync with, trashed, doubled, restored
//   sim_theme_steps.cpp     each theme's own step
//   sim_race_steps.cpp      changes that land inside a pass, between its look and its write
//   sim_large_deletion.cpp  the large-deletion guard, probed
//   sim_restarts.cpp        a device started again without its notes
//   sim_kills.cpp           passes run in a child process and killed half-way
//   sim_first_syncs.cpp     devices set up with the same notes, and a note made again unseen
//   sim_observe.cpp         what the simulation sees between steps: copies, labels, removals
//   sim_settle.cpp          the settle after the last step
//   sim_checks.cpp          the checks after the settle

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_google.h"
#include "support/sync_sim/sim_device.h"
#include "support/sync_sim/sim_drive_view.h"
#include "support/sync_sim/sim_oracle.h"
#include "support/sync_sim/sim_removals.h"
#include "support/sync_sim/sim_scenario.h"
#include "support/sync_sim/sim_statement_hook.h"
#include "support/sync_sim/sim_step_stream.h"
#include "support/sync_sim/sim_themes.h"
#include "support/sync_sim/sim_trees.h"
#include "sync/plan/plan_item.h"
#include "util/fs.h"

namespace qmrx::sync {
struct DriveSession;
}

namespace qmrx::testing::sim {

inline const std::vector<std::string> kNoteStems = {"alpha", "Alpha", "beta", "日記", "Ünïcode", "notes", "a b", "todo"};
inline const std::vector<std::string> kFolderNames = {"Work", "work", "家", "Archive", "x y"};
inline const std::vector<std::string> kWords = {"plain", "café", "straße", "日本語のメモ", "emoji 🙂", "line\r\nwith crlf"};

// What `sim-runner pass` takes for the file system's rename support.
std::string_view rename_support_name(::qmrx::fs::RenameSupport support);

class Scenario {
 public:
  explicit Scenario(const ScenarioOptions& options);
  ~Scenario();
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  ScenarioResult run();

 private:
  // --- randomness and the record of steps
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  template <class T>
  const T& pick_of(const std::vector<T>& items) {
    return items[pick(items.size())];
  }
  SimDevice& any_device() { return *devices_[pick(devices_.size())]; }
  std::size_t device_index(const SimDevice& device) const;
  // A side is a device's index, or Drive's after the devices.
  std::size_t drive_side() const { return devices_.size(); }
  std::string new_content();
  std::string new_over_size_content();
  void log(std::string text) { steps_.push_back(std::move(text)); }
  void reach(const std::string& what) { ++reached_[what]; }
  void random_step();

  // --- a user's changes in a device's notes folder (sim_device_steps.cpp)
  // The notes folder as a local step found it, and how the user acts on it.
  struct LocalChange {
    SimDevice& device;
    Tree tree;
    std::vector<std::string> files;
    std::vector<std::string> folders;  // "" for the notes folder itself first
    bool through_manager = false;
    // Files, then folders other than the notes folder itself.
    std::vector<std::string> items() const;
    const char* how() const;
  };
  void local_step(SimDevice& device);
  void local_create(const LocalChange& change);
  void local_edit(const LocalChange& change);
  void local_rename(const LocalChange& change);
  void local_move(const LocalChange& change);
  void local_delete(const LocalChange& change);
  void local_new_folder(const LocalChange& change);
  bool edit_note(SimDevice& device, const Tree& tree, const std::string& path, bool through_manager, bool big);

  // --- a third party's changes on Drive (sim_drive_steps.cpp)
  void drive_step();
  void drive_step(const std::string& root_id, bool names_only = false);
  void drive_edit(const DriveView& view);
  void drive_create(const DriveView& view);
  void drive_rename(const std::string& root_id, const DriveView& view);
  void drive_move(const std::string& root_id, const DriveView& view);
  void drive_trash(const DriveView& view);
  void trash_on_drive(const DriveView& view, const std::vector<DriveItem>& tops);
  void drive_delete_for_good(const DriveView& view);
  void note_made_on_drive(const DriveItem& folder);
  void edit_on_drive(const std::string& id, const std::string& path, const std::string& old,
                     const std::vector<DriveItem>& items = {});
  void drive_twin_step(const std::string& root);
  void drive_oddity_step(const std::string& root);

  // --- what a step made or deleted, told to the model (sim_history.cpp)
  void superseded(const std::optional<std::string>& content);
  void trashed_on_drive(const std::string& content);
  void deleted_for_good(const std::string& content);
  void note_made(std::size_t side, const std::string& path, const std::string& content);
  void made_at(std::size_t side, const std::string& path, const std::string& content);
  void item_deleted(std::size_t side, const Tree& tree, const std::string& path, bool mark_superseded = true);
  bool unsettled_first_sync_twin(const std::string& content);
  static bool linked(SimDevice& device, const std::string& path);
  bool creation_left_trashed_with(SimDevice& device, const std::string& path, const std::string& content);

  // --- what a step moved or renamed, told to the model (sim_moves.cpp)
  void item_moved(std::size_t side, const Tree& tree, const std::string& from, const std::string& to, bool unseen);
  bool moved_before_first_sync(std::size_t side, const Tree& tree, const std::string& from, const std::string& to);
  void copies_follow_their_upload(std::size_t side, const Tree& tree, const std::string& from, const std::string& to);
  void folder_moved(std::size_t side, const Tree& tree, const std::string& from, const std::string& to, bool unseen);
  void notes_left_behind(std::size_t side, const Tree& tree, const std::string& from, const std::string& to);
  void deletions_follow_folder(std::size_t side, const Tree& tree, const std::string& from, const std::string& to);
  void left_unseen(std::size_t side, const Tree& tree, const std::string& from, const std::string& to);
  void arrived_where_deleted(std::size_t side, const Tree& tree, const std::string& from, const std::string& to);
  void moved_while_passes_run(const std::string& from, const std::string& to);

  // --- what a step did to folders, told to the model (sim_folder_history.cpp)
  void folder_made(std::size_t side, const std::string& path);
  bool awaits_deletion_elsewhere(std::size_t side, const std::string& path) const;
  bool drive_holds_folder(const std::string& path);
  void may_follow_folder_left(std::size_t side, const std::string& path);
  void link_to_folder_arrived(std::size_t side, const std::string& path);
  bool folder_on_drive(int made_by, int made_at) const;
  ContentOracle::FolderReach folder_reach(std::size_t side, int made_by, int made_at) const;
  bool maker_passing(int made_by, int made_at) const;

  // --- request failures for the next pass (sim_faults.cpp)
  struct Target {
    const char* method;
    const char* prefix;
  };
  // Only pairs that some request of a pass matches.
  static constexpr Target kWrites[] = {
      {"POST", "/drive/v3/files"}, {"PATCH", "/drive/v3/files"}, {"POST", "/upload"}, {"PATCH", "/upload"}};
  static constexpr Target kReads[] = {
      {"GET", "/drive/v3/files"}, {"GET", "/drive/v3/changes"}, {"POST", "/token"}, {"", "/"}};
  void inject_faults();

  // --- a device's pass (sim_passes.cpp)
  bool offline(const SimDevice& device) const { return offline_left_ > 0 && &device == offline_device_; }
  void sign_in_again(SimDevice& device);
  // How the user answers the large-deletion question when a pass asks it.
  enum class Answer { AtRandom, NotNow, Allow };
  void pass(SimDevice& device, bool settling, bool nested = false, Answer answer = Answer::AtRandom);
  void run_pass(SimDevice& device);
  // Marks `device`'s pass as running for as long as it lives.
  struct Passing {
    Passing(Scenario& scenario, const SimDevice& device) : running(scenario.passing_) {
      running.emplace_back(scenario.device_index(device), scenario.oracle_.tick());
    }
    ~Passing() { running.pop_back(); }
    Passing(const Passing&) = delete;
    Passing& operator=(const Passing&) = delete;
    std::vector<std::pair<std::size_t, int>>& running;
  };
  void pass_ended(const SimDevice& device);
  void trace_trees();

  // --- versions a pass put on Drive without recording them (sim_unrecorded_writes.cpp)
  // An unrecorded write edited over on Drive by something that does not tag its uploads.
  struct UntaggedEditOver {
    const SimDevice* device;
    std::string file_id;
    std::string content;
  };
  void edited_over_unseen(const std::string& file_id, const std::string& content);
  void open_versions_whose_tags_are_gone(const SimDevice& device);
  void note_unrecorded_writes(const SimDevice& device, const std::set<std::string>& before, bool finished);

  // --- the root folder (sim_root_folder.cpp)
  static std::optional<std::string> stored_root(SimDevice& device);
  std::optional<std::string> drive_root();
  void left_trashed_root(SimDevice& device, const std::optional<std::string>& root_before, const Tree& before);
  bool carries_into_new_root(SimDevice& device);
  void link_carried_folders(SimDevice& device);
  bool second_root_step();
  bool restored_root_step();

  // --- each theme's own step; false when it has none now (sim_theme_steps.cpp)
  bool theme_step();
  bool mid_pass_local_step();
  bool mid_pass_drive_step();
  bool overlapping_passes_step();
  bool drive_trouble_step();
  bool revoked_token_step();
  bool offline_step();

  // --- changes that land inside a pass (sim_race_steps.cpp)
  bool cross_race_guard(SimDevice& device, const sync::PlanItem& item);
  bool download_raced();
  bool names_added_during_writes();
  std::optional<StatementHook> name_race_during_write(SimDevice& device, sync::DriveSession& session,
                                                      const sync::PlanItem& item);

  // --- the large-deletion guard (sim_large_deletion.cpp)
  void large_tree_step();
  bool guard_probe();
  bool receiving_guard_probe();

  // --- a device started again (sim_restarts.cpp)
  bool in_step(SimDevice& device);
  void start_program(SimDevice& device);
  std::vector<std::string> notes_left_out_of_copy(const Tree& tree);
  bool restart_without_notes();

  // --- killed passes (sim_kills.cpp)
  // Where a killed pass dies instead of around a random one of its first requests: once Drive
  // has carried out the first request of this kind, before the reply reaches the pass.
  struct KillAt {
    Target request;
    const char* when;  // for the steps: "as Drive receives a new note"
  };
  bool killed_pass(SimDevice& device, std::optional<KillAt> at = std::nullopt);
  bool killed_at_upload();

  // --- devices set up alike, and a note made again unseen (sim_first_syncs.cpp)
  void same_notes_first_syncs();
  bool made_again_unseen();

  // --- what the simulation sees between steps (sim_observe.cpp)
  // Brackets one of the simulation's own steps: what left a place before it went with the
  // engine, what leaves during it goes with the user or a third party.
  class OwnStep {
   public:
    explicit OwnStep(Scenario& scenario);
    ~OwnStep();
    OwnStep(const OwnStep&) = delete;
    OwnStep& operator=(const OwnStep&) = delete;

   private:
    Scenario& scenario_;
  };
  std::vector<RemovalLedger::Contents> place_contents();
  std::vector<RemovalLedger::Contents> trash_contents();
  std::vector<std::string> place_names() const;
  void engine_looked();
  void label_drive_versions();
  void tag_drive_copies(const std::string& root);
  std::vector<std::string> device_names() const;
  void observe();

  // --- the settle (sim_settle.cpp)
  void settle();
  std::string snapshot();

  // --- the checks, none of them through the engine's code (sim_checks.cpp)
  // The failure lines found so far, one per line.
  struct Failures {
    std::string text;
    void operator()(const std::string& line);
  };
  std::string check();
  void check_end_states(Failures& fail);
  void check_drive(const std::string& root, Failures& fail);
  void check_trees_agree(const std::vector<Tree>& comparable, bool with_drive, Failures& fail);
  void check_versions(const std::vector<Tree>& trees, const std::vector<Tree>& comparable, Failures& fail);
  void check_removals(const std::vector<Tree>& trees, Failures& fail);
  void check_nothing_beside(Failures& fail);
  void fail_orphans(Failures& fail);

  ScenarioOptions options_;
  std::mt19937_64 rng_;
  // Variants added to a step after seeds were found with it: drawn apart from `rng_`, so that
  // a seed that does not take one keeps its steps.
  std::mt19937_64 later_variants_;
  // The kinds of step added since, each from a stream of its own (see ScenarioOptions).
  StepStream receiving_guard_probes_;
  StepStream numbered_names_;
  StepStream altered_downloads_;
  StepStream statement_kills_;
  StepStream yield_crossings_;
  StepStream trash_crossings_;
  std::filesystem::path base_;
  FakeGoogle fake_;
  std::vector<std::unique_ptr<SimDevice>> devices_;
  ContentOracle oracle_;
  RemovalLedger ledger_;
  // Per side, the versions the simulation deleted at each place (lower-cased).
  std::vector<std::map<std::string, std::set<std::string>>> deleted_at_;
  std::vector<std::set<std::string>> folders_deleted_at_;
  // Per device, the versions its files hold since its last pass at the place of a note it
  // deleted there (a file moved there behind the program's back, say): the engine takes each
  // for that note edited, so a deletion for good of the version's own Drive file meanwhile
  // does not reach it, and Drive keeps nothing that would tell the device otherwise.
  std::vector<std::set<std::string>> taken_over_;
  // Per side, where each note moved behind the program's back since its last pass went, and
  // its version then, by the place it left (lower-cased).
  std::vector<std::map<std::string, std::set<std::pair<std::string, std::string>>>> moved_unseen_;
  // Drive folders a device deleted whose deletion reaches Drive with its next finished pass:
  // the device's index and the folder's place (lower-cased).
  std::set<std::pair<std::size_t, std::string>> deletions_on_their_way_;
  // Per device, when each of its passes ended, in the oracle's order of events.
  std::vector<std::vector<int>> pass_ends_;
  std::vector<std::pair<std::size_t, int>> passing_;  // device, start: passes running, nested last
  // A folder moved (to `to`) or deleted (none) on a side, `at` in the oracle's order of events.
  struct FolderLeft {
    std::size_t side;
    std::string from;
    std::optional<std::string> to;
    int at = 0;
  };
  std::vector<FolderLeft> folders_left_;
  int own_step_depth_ = 0;
  // Versions an edit wrote over (not a deletion): nothing keeps those in a trash.
  std::set<std::string> edited_over_;
  std::map<std::string, int> reached_;
  std::vector<std::string> known_faults_;
  // Faults seen during the steps (the large-deletion guard's), reported with the checks.
  std::vector<std::string> step_faults_;
  // The next pass of a race theme changes the other side of the note an item writes.
  bool race_armed_ = false;
  // Another program names a note in the folder of the next write of a note from Drive.
  bool name_race_armed_ = false;
  std::set<std::string> replaced_outside_trash_;
  // The versions the root folder held at the last look: a device may keep any of them as a
  // conflict copy until it has seen them deleted.
  std::set<std::string> drive_before_;
  std::map<const SimDevice*, std::set<std::string>> unrecorded_writes_;
  std::vector<UntaggedEditOver> untagged_edits_over_;
  Theme theme_ = Theme::Plain;
  std::vector<std::string> folder_names_;
  int mid_pass_changes_ = 0;
  SimDevice* offline_device_ = nullptr;
  int offline_left_ = 0;
  std::uint64_t content_counter_ = 0;
  std::vector<std::string> steps_;
  std::string settled_error_;
  bool trace_ = std::getenv("QMRX_SIM_TRACE") != nullptr;
  int killed_passes_ = 0;
  int finished_child_passes_ = 0;
  ::qmrx::fs::RenameSupport rename_support_ = ::qmrx::fs::RenameSupport::Full;
  // Texts every device was set up with: until each device has finished a pass, one that has
  // not may send its copy of a text deleted or edited over elsewhere.
  std::set<std::string> shared_;
  // Each device and a text it was set up with at first sync.
  std::set<std::pair<std::size_t, std::string>> set_up_with_;
  std::set<const SimDevice*> first_synced_;
  // The root folder the user trashed on Drive, and whether it came back.
  std::optional<std::string> trashed_root_;
  bool restored_root_ = false;
  int trashed_at_ = 0;  // in the oracle's order of events
  // Devices that left the trashed root folder by a pass that did not end well, and have had
  // no pass that did since: the folders they merge into the new one may not be there yet.
  std::set<std::size_t> carrying_;
};

}  // namespace qmrx::testing::sim
