#include "support/sync_sim/sim_scenario.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <cstdlib>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/startup_note.h"
#include "notes/paths.h"
#include "support/fake_google.h"
#include "support/sync_sim/sim_device.h"
#include "support/sync_sim/sim_oracle.h"
#include "support/sync_sim/sim_removals.h"
#include "support/sync_sim/sim_statement_hook.h"
#include "sync/db/records.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "sync/plan/plan_item.h"
#include "sync/worker/worker_pass.h"
#include "util/fs.h"
#include "util/hash.h"
#include "util/rename_race.h"
#include "util/time.h"

extern char** environ;

namespace qmrx::testing::sim {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRootFolderName = "Quillmarrowex";
constexpr std::string_view kFolderMime = "application/vnd.google-apps.folder";

const std::vector<std::string> kNoteStems = {"alpha", "Alpha", "beta", "日記", "Ünïcode", "notes", "a b", "todo"};
const std::vector<std::string> kFolderNames = {"Work", "work", "家", "Archive", "x y"};
const std::vector<std::string> kWords = {"plain", "café", "straße", "日本語のメモ", "emoji 🙂", "line\r\nwith crlf"};

// The kinds of trouble a seed leans on; each seed takes one, so each has its own share.
enum class Theme {
  Plain,
  MidPassLocal,       // the user changes notes between the applier's items
  MidPassDrive,       // Drive changes between a pass's requests
  OverlappingPasses,  // another device's pass runs while a request of this one is on its way
  ThirdDevice,
  LargeTree,      // enough notes that deleting a folder asks for permission
  OverSize,       // notes over the size limit
  DriveTwins,     // siblings with the same name, or names differing in letter case only, on Drive
  DriveOddities,  // untrashed items, folders deleted for good, second parents
  RevokedToken,   // the refresh token withdrawn
  OfflineDevice,  // one device cannot reach Drive for many passes
  SecondRoot,     // a second root folder made between a device's search and its create
  // Chosen from a second random stream, so that the seeds of the themes above keep their steps.
  RestartWithoutNotes,  // a device started with its notes folder emptied, gone, or not mounted
  SameNotes,            // devices set up with the same notes, their first syncs overlapping
  RestoredRoot,         // the root folder trashed on Drive, and taken back once a new one was made
  MadeAgainUnseen,      // a note made again with the name and text of one another device deleted
  NoReplaceRefused,     // notes folders on a file system that refuses no-replace renames
  // Chosen by a further draw of the second stream, so that the seeds of the themes above keep
  // their steps unless it picks one of these.
  NameAddedDuringWrite,  // another program names a note in a folder while the pass writes there
  KilledAtUpload,        // a pass killed as Drive receives a new note, that note then changed here
  Count,
};
constexpr std::size_t kFirstThemes = static_cast<std::size_t>(Theme::RestartWithoutNotes);
constexpr std::size_t kStartUpThemes = static_cast<std::size_t>(Theme::NameAddedDuringWrite);

constexpr const char* kThemeNames[] = {
    "plain",         "mid-pass local change", "mid-pass Drive change", "overlapping passes",
    "third device",  "large tree",            "notes over the size limit", "twins on Drive",
    "Drive oddities", "revoked token",        "offline device",        "second root folder",
    "restart without notes",               "same notes at first sync",
    "old root restored",                   "made again after an unseen deletion",
    "no-replace renames refused",          "name added during a write",
    "killed at an upload"};
static_assert(std::size(kThemeNames) == static_cast<std::size_t>(Theme::Count));

// The seed's theme: the first draw of its own stream picks one of the first themes, then a
// stream of its own may put one of the start-up themes in its place, and its next draw one of
// the newest.
Theme choose_theme(const ScenarioOptions& options, std::mt19937_64& rng) {
  using Themes = ScenarioOptions::Themes;
  const auto first = static_cast<Theme>(std::uniform_int_distribution<std::size_t>(0, kFirstThemes - 1)(rng));
  if (options.themes == Themes::First) return first;
  std::mt19937_64 later(options.seed ^ 0x9e3779b97f4a7c15ULL);
  const auto roll = std::uniform_int_distribution<std::size_t>(0, kStartUpThemes - 1)(later);
  const auto start_up = roll < kFirstThemes ? first : static_cast<Theme>(roll);
  if (options.themes == Themes::StartUp) return start_up;
  const auto newest = std::uniform_int_distribution<std::size_t>(0, static_cast<std::size_t>(Theme::Count) - 1)(later);
  return newest < kStartUpThemes ? start_up : static_cast<Theme>(newest);
}

// What `sim-runner pass` takes for the file system's rename support, and back.
constexpr std::pair<::qmrx::fs::RenameSupport, std::string_view> kRenameSupportNames[] = {
    {::qmrx::fs::RenameSupport::Full, "full"},
    {::qmrx::fs::RenameSupport::NoFlags, "no-flags"},
    {::qmrx::fs::RenameSupport::NoFlagsNoLinks, "no-links"}};

std::string_view rename_support_name(::qmrx::fs::RenameSupport support) {
  for (const auto& [value, name] : kRenameSupportNames) {
    if (value == support) return name;
  }
  return "full";
}

// Contents over the devices' size limit start so, for whoever reads a failing seed's files.
constexpr std::string_view kOverSizeMark = "oversize ";

bool over_size(const std::optional<std::string>& content) {
  return content && content->size() > kSimMaxFileBytes;
}

// The comparable part of each tree: every path that is over the size limit in any of them
// goes, as those notes stay where they were written; so does, on the side holding such a
// note, a note from Drive that waits beside it at a numbered name of its place that no other
// tree holds.
std::vector<Tree> without_over_size(std::vector<Tree> trees) {
  std::set<std::string> skipped;
  std::map<std::string, int> trees_holding;  // lower-cased path -> how many trees hold it
  for (const auto& tree : trees) {
    for (const auto& [path, content] : tree) {
      if (over_size(content)) skipped.insert(notes::lowercase_text(path));
      ++trees_holding[notes::lowercase_text(path)];
    }
  }
  for (auto& tree : trees) {
    std::set<std::string> held;
    for (const auto& [path, content] : tree) {
      if (over_size(content)) held.insert(place_key(path));
    }
    std::erase_if(tree, [&](const auto& item) {
      const auto path = notes::lowercase_text(item.first);
      const bool waits_beside = item.second && held.contains(place_key(item.first)) && trees_holding[path] == 1;
      return skipped.contains(path) || waits_beside;
    });
  }
  return trees;
}

std::string shown(const std::optional<std::string>& content) {
  if (!content) return "<folder>";
  return content->size() > 100 ? content->substr(0, 100) + "..." : *content;
}

std::string lower(std::string_view text) { return notes::lowercase_text(text); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

bool within(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder + "/");
}

// The name with the letter case of each ASCII letter turned over: "Alpha.txt", "aLPHA.TXT".
std::string case_swapped(std::string name) {
  for (auto& c : name) {
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
  }
  return name;
}

// Every file and folder below `root`, by relative path; links and other kinds are left out.
// What the window shows: the program's own temporary files are no one's to edit, and a
// pass's recovery removes what a killed pass left.
Tree local_tree(const fs::path& root) {
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto rel = fs::relative(it->path(), root).generic_string();
    if (notes::any_component_ignored(rel)) continue;
    const auto status = it->symlink_status();
    if (fs::is_directory(status)) {
      tree[rel] = std::nullopt;
    } else if (fs::is_regular_file(status)) {
      tree[rel] = read_file(it->path());
    }
  }
  return tree;
}

std::string describe_tree_difference(const Tree& a, const Tree& b, std::string_view a_name, std::string_view b_name) {
  std::string out;
  for (const auto& [path, content] : a) {
    const auto it = b.find(path);
    if (it == b.end()) {
      out += fmt::format("\n    {} only in {}", path, a_name);
    } else if (it->second != content) {
      out += fmt::format("\n    {} differs ({}: {:?}, {}: {:?})", path, a_name, shown(content), b_name,
                         shown(it->second));
    }
  }
  for (const auto& [path, content] : b) {
    if (!a.contains(path)) out += fmt::format("\n    {} only in {}", path, b_name);
  }
  return out;
}

class Scenario {
 public:
  explicit Scenario(const ScenarioOptions& options)
      : options_(options), rng_(options.seed), later_variants_(options.seed ^ 0xc2b2ae3d27d4eb4fULL) {
    theme_ = choose_theme(options, rng_);
    std::string pattern = (fs::temp_directory_path() / "qmrx-sim-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make the simulation folder");
    base_ = pattern;
    fs::create_directories(base_ / "outside");
    write_file(base_ / "outside" / "keep.txt", "nothing may touch this\n");
    fake_.set_account("sim@example.com", "Simulated User");
    const bool three = theme_ == Theme::ThirdDevice || (theme_ == Theme::SameNotes && chance(0.4));
    const std::vector<std::string> names =
        three ? std::vector<std::string>{"A", "B", "C"} : std::vector<std::string>{"A", "B"};
    if (theme_ == Theme::NoReplaceRefused) {
      // Hard links mostly; without them a name is checked free right before a plain rename.
      rename_support_ = chance(0.7) ? ::qmrx::fs::RenameSupport::NoFlags : ::qmrx::fs::RenameSupport::NoFlagsNoLinks;
      ::qmrx::fs::set_rename_support(rename_support_);
    }
    for (const auto& name : names) {
      DeviceSetup setup;
      setup.notes_dir = base_ / name / "notes";
      setup.data_dir = base_ / name / "data";
      setup.device_name = "Device " + name;
      setup.base_url = fake_.base_url();
      setup.refresh_token = fake_.issue_refresh_token();
      devices_.emplace_back(std::make_unique<SimDevice>(std::move(setup)));
      folder_names_.push_back(name);
    }
  }

  ~Scenario() {
    ::qmrx::fs::set_rename_support(::qmrx::fs::RenameSupport::Full);
    ::qmrx::fs::set_rename_race({});
    devices_.clear();
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  ScenarioResult run() {
    ScenarioResult result;
    result.theme = kThemeNames[static_cast<std::size_t>(theme_)];
    try {
      if (theme_ == Theme::SameNotes) same_notes_first_syncs();
      for (int step = 0; step < options_.steps; ++step) random_step();
      settle();
      result.failure = check();
    } catch (const std::exception& e) {
      result.failure = std::string("exception: ") + e.what();
    }
    result.passed = result.failure.empty();
    result.steps = std::move(steps_);
    result.killed_passes = killed_passes_;
    result.finished_child_passes = finished_child_passes_;
    result.reached = std::move(reached_);
    result.known_faults = std::move(known_faults_);
    return result;
  }

 private:
  // --- randomness
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  template <class T>
  const T& pick_of(const std::vector<T>& items) {
    return items[pick(items.size())];
  }
  SimDevice& any_device() { return *devices_[pick(devices_.size())]; }

  std::string new_content() {
    std::string content = fmt::format("s{} n{} {}", options_.seed, ++content_counter_, pick_of(kWords));
    if (chance(0.8)) content += "\n";
    oracle_.written(content);
    return content;
  }

  // A content over the size limit: it stays where it was written.
  std::string new_over_size_content() {
    std::string content = fmt::format("{}s{} n{} ", kOverSizeMark, options_.seed, ++content_counter_);
    content.resize(kSimMaxFileBytes + 1 + pick(1000), 'x');
    oracle_.written(content);
    return content;
  }

  // An edit or a deletion anywhere but in Drive's trash: the version stays replaced even
  // when a copy of it comes out of Drive's trash, as the note's tracking may still carry the
  // change over it (an edit made on the version, a new note made at its path before a sync).
  void superseded(const std::optional<std::string>& content) {
    if (!content) return;
    if (shared_.contains(*content)) return oracle_.left_open(*content);
    oracle_.replaced(*content);
    replaced_outside_trash_.insert(*content);
  }

  void trashed_on_drive(const std::string& content) {
    if (shared_.contains(content)) return oracle_.left_open(content);
    oracle_.replaced(content);
  }

  // A pass that was killed or ended on a failure may have written a version to Drive that
  // its device never recorded; to the device that version is still its own edit, which the
  // reconcile rules keep over a deletion on Drive. Drive keeps nothing of an item deleted
  // for good that would tell the device otherwise, so until the device finishes a pass,
  // such a deletion may or may not come back. (A copy in Drive's trash still tells.)
  // So may a version a device holds where it takes a deleted note's place (see taken_over_).
  void deleted_for_good(const std::string& content) {
    for (const auto& [device, versions] : unrecorded_writes_) {
      if (versions.contains(content)) return oracle_.left_open(content);
    }
    for (const auto& versions : taken_over_) {
      if (versions.contains(content)) return oracle_.left_open(content);
    }
    superseded(content);
  }

  // Whether two files below folders that are not in Drive's trash hold `content` (see
  // held_besides).
  bool uploaded_twice(const std::string& content) {
    const auto in_trash = [&](const FakeFile& file) {
      std::set<std::string> seen;
      for (auto parents = file.parents; !parents.empty() && seen.insert(parents.front()).second;) {
        const auto parent = fake_.file(parents.front());
        if (!parent) return false;
        if (parent->trashed) return true;
        parents = parent->parents;
      }
      return false;
    };
    return std::ranges::count_if(fake_.files(), [&](const FakeFile& file) {
             return !file.trashed && !file.is_folder() && file.content == content && !in_trash(file);
           }) > 1;
  }

  // A text several devices were set up with that Drive still holds twice: their first syncs'
  // uploads, not settled yet. A side takes the other upload for a copy of its note only when
  // Drive made it before the side agreed on its own note, so a deletion of the note here may
  // not reach that copy, which then stays as the note.
  bool unsettled_first_sync_twin(const std::string& content) {
    const auto sides = std::ranges::count_if(set_up_with_, [&](const auto& set_up) { return set_up.second == content; });
    return sides > 1 && uploaded_twice(content);
  }

  std::set<std::string> drive_contents() {
    std::set<std::string> contents;
    for (const auto& file : fake_.files()) {
      if (!file.trashed && !file.is_folder()) contents.insert(file.content);
    }
    return contents;
  }

  // An unrecorded write edited over on Drive by something that does not tag its uploads:
  // its device learns that the write got there only from the tags the write left on the
  // file. Once an upload over the edit or a deletion for good has wiped them, the version
  // is to that device its own edit still, which the reconcile rules keep against Drive's
  // change, so it may or may not come back.
  struct UntaggedEditOver {
    const SimDevice* device;
    std::string file_id;
    std::string content;
  };

  void edited_over_unseen(const std::string& file_id, const std::string& content) {
    for (const auto& [device, versions] : unrecorded_writes_) {
      if (versions.contains(content)) untagged_edits_over_.push_back({device, file_id, content});
    }
  }

  // Before a pass of `device`: the versions whose tags are gone by now.
  void open_versions_whose_tags_are_gone(const SimDevice& device) {
    for (const auto& edit : untagged_edits_over_) {
      if (edit.device != &device) continue;
      const auto file = fake_.file(edit.file_id);
      const auto tag = [&]() -> std::string {
        if (!file) return {};
        const auto it = file->app_properties.find(std::string(sync::google_drive::kContentMd5Property));
        return it == file->app_properties.end() ? std::string() : it->second;
      };
      if (tag() != md5_hex(edit.content)) oracle_.left_open(edit.content);
    }
  }

  // `before`: Drive's contents when the pass started.
  void note_unrecorded_writes(const SimDevice& device, const std::set<std::string>& before, bool finished) {
    auto& versions = unrecorded_writes_[&device];
    if (finished) {
      std::erase_if(untagged_edits_over_, [&](const UntaggedEditOver& edit) { return edit.device == &device; });
      return versions.clear();
    }
    const auto now = drive_contents();
    for (const auto& [path, content] : local_tree(device.setup().notes_dir)) {
      if (content && !before.contains(*content) && now.contains(*content)) versions.insert(*content);
    }
  }

  void log(std::string text) { steps_.push_back(std::move(text)); }

  // --- the devices' own changes
  void local_step(SimDevice& device) {
    OwnStep own(*this);
    const auto& notes = device.setup().notes_dir;
    const Tree tree = local_tree(notes);
    std::vector<std::string> files, folders{""};
    for (const auto& [path, content] : tree) (content ? files : folders).push_back(path);
    const bool through_manager = chance(0.6);
    const char* how = through_manager ? "in the window" : "behind the program's back";
    auto& manager = device.manager();
    const auto name = device.setup().device_name;
    const auto side = device_index(device);

    switch (pick(8)) {
      case 0:
      case 1: {  // a new note
        const auto folder = pick_of(folders);
        const auto note = pick_of(kNoteStems) + ".txt";
        const auto content = theme_ == Theme::OverSize && chance(0.3) ? new_over_size_content() : new_content();
        if (through_manager) {
          auto created = manager.create_note(folder.empty() ? std::nullopt : std::optional<std::string_view>(folder), note);
          if (!created) return superseded(content);
          if (!manager.write_note(*created, content, false)) {
            // The window made the note empty; the empty note is no one's version.
            superseded(content);
          } else {
            note_made(side, *created, content);
          }
          log(fmt::format("{}: create {} {} (n{})", name, *created, how, content_counter_));
        } else {
          if (taken(notes / folder, note)) return superseded(content);
          write_file(notes / join(folder, note), content);
          note_made(side, join(folder, note), content);
          log(fmt::format("{}: create {} {} (n{})", name, join(folder, note), how, content_counter_));
        }
        return;
      }
      case 2:
      case 3: {  // an edit
        if (files.empty()) return;
        const auto path = pick_of(files);
        edit_note(device, tree, path, through_manager, theme_ == Theme::OverSize && chance(0.3));
        return;
      }
      case 4: {  // a rename, sometimes of letter case only
        std::vector<std::string> items = files;
        items.insert(items.end(), folders.begin() + 1, folders.end());
        if (items.empty()) return;
        const auto path = pick_of(items);
        const bool is_file = tree.at(path).has_value();
        std::string new_name;
        if (chance(0.4)) {
          new_name = case_swapped(name_of(path));
          if (new_name == name_of(path)) return;
        } else {
          new_name = is_file ? pick_of(kNoteStems) + ".txt" : pick_of(kFolderNames);
        }
        const auto to = join(parent_of(path), new_name);
        if (through_manager) {
          if (!manager.rename(path, new_name)) return;
        } else {
          const bool case_only = lower(new_name) == lower(name_of(path));
          // Another editor's rename does not replace a file either.
          if (case_only ? fs::exists(notes / to) : taken(notes / parent_of(path), new_name)) return;
          fs::rename(notes / path, notes / to);
        }
        item_moved(side, tree, path, to, !through_manager);
        log(fmt::format("{}: rename {} to {} {}", name, path, new_name, how));
        return;
      }
      case 5: {  // a move
        std::vector<std::string> items = files;
        items.insert(items.end(), folders.begin() + 1, folders.end());
        if (items.empty()) return;
        const auto path = pick_of(items);
        const auto target = pick_of(folders);
        if (within(target, path) || parent_of(path) == target) return;
        if (through_manager) {
          auto moved = manager.move_item(path, target.empty() ? std::nullopt : std::optional<std::string_view>(target));
          if (!moved) return;
        } else {
          if (taken(notes / target, name_of(path))) return;
          fs::rename(notes / path, notes / join(target, name_of(path)));
        }
        item_moved(side, tree, path, join(target, name_of(path)), !through_manager);
        log(fmt::format("{}: move {} into '{}' {}", name, path, target, how));
        return;
      }
      case 6: {  // a deletion
        std::vector<std::string> items = files;
        items.insert(items.end(), folders.begin() + 1, folders.end());
        if (items.empty()) return;
        const auto path = pick_of(items);
        if (through_manager) {
          // Into the program's trash folder, or the system trash.
          if (!manager.delete_item(path, chance(0.3))) return;
        } else {
          fs::remove_all(notes / path);
        }
        item_deleted(side, tree, path);
        log(fmt::format("{}: delete {} {}", name, path, how));
        return;
      }
      default: {  // a new folder
        const auto parent = pick_of(folders);
        const auto folder = pick_of(kFolderNames);
        if (through_manager) {
          auto created =
              manager.create_folder(parent.empty() ? std::nullopt : std::optional<std::string_view>(parent), folder);
          if (!created) return;
          folder_made(side, *created);
          log(fmt::format("{}: new folder {} {}", name, *created, how));
        } else {
          if (taken(notes / parent, folder)) return;
          fs::create_directory(notes / join(parent, folder));
          folder_made(side, join(parent, folder));
          log(fmt::format("{}: new folder {} {}", name, join(parent, folder), how));
        }
        return;
      }
    }
  }

  // An edit of the note at `path` in `tree`, the device's notes folder as it is now;
  // false when the window's save failed.
  bool edit_note(SimDevice& device, const Tree& tree, const std::string& path, bool through_manager, bool big) {
    const auto content = big ? new_over_size_content() : new_content();
    if (through_manager) {
      // The window keeps the old text when its save fails.
      if (!device.manager().write_note(path, content, false)) {
        superseded(content);
        return false;
      }
    } else {
      write_file(device.setup().notes_dir / path, content);
    }
    const auto& old = *tree.at(path);
    // A version too large to sync replaces the old one here only: elsewhere it stays.
    if (big) {
      oracle_.left_open(old);
    } else {
      superseded(old);
    }
    oracle_.edited(path, old, content);
    edited_over_.insert(old);
    log(fmt::format("{}: edit {} {} (n{})", device.setup().device_name, path,
                    through_manager ? "in the window" : "behind the program's back", content_counter_));
    return true;
  }

  // --- what the simulation did, for the oracle; `side` is a device's index, or Drive's
  // after the devices. A note made at the place of one deleted on the same side before a
  // sync may be taken by the engine for an edit of the deleted one, which then replaces
  // the deleted version elsewhere as an edit would: that version is no longer owed a trash.
  std::size_t drive_side() const { return devices_.size(); }

  void note_made(std::size_t side, const std::string& path, const std::string& content) {
    oracle_.created(path, content);
    made_at(side, path, content);
  }

  // The note holding `content` now at `path`: the engine may take it for the deleted note
  // that was there, and follow that note's places.
  void made_at(std::size_t side, const std::string& path, const std::string& content) {
    deleted_at_.resize(devices_.size() + 1);
    const auto it = deleted_at_[side].find(lower(path));
    if (it == deleted_at_[side].end()) return;
    edited_over_.insert(it->second.begin(), it->second.end());
    oracle_.taken_for(path, content, it->second);
    if (side < devices_.size()) {
      taken_over_.resize(devices_.size());
      taken_over_[side].insert(content);
    }
    // The file that left this place unseen since the side's last pass is then a new note to
    // the engine, which no edit or deletion made elsewhere meanwhile reaches.
    moved_unseen_.resize(devices_.size() + 1);
    if (const auto left = moved_unseen_[side].find(lower(path)); left != moved_unseen_[side].end()) {
      for (const auto& [to, version] : left->second) oracle_.kept_as_new(to, version);
    }
  }

  // Everything at or below `path` in `tree` deleted (the versions' own states are the
  // caller's: a trash on Drive is not a deletion elsewhere).
  // A folder made where one was deleted on the same side before a sync may be taken for it.
  // A folder another device made where a device deleted a Drive folder that its passes have
  // not yet trashed there (the deletion waits for permission, say) may be linked to that
  // Drive folder by its maker's pass, and go with it when the deletion arrives. So may one
  // made where Drive holds a folder that another side has moved away or deleted since: it
  // may then go where that move takes it, or go.
  // So may one made where the side's database still tracks a folder: a pass killed after it
  // carried out Drive's deletion of that folder, before recording it.
  void folder_made(std::size_t side, const std::string& path) {
    folders_deleted_at_.resize(devices_.size() + 1);
    const bool still_tracked = side < devices_.size() && linked(*devices_[side], path) &&
                               names_alike(devices_[side]->setup().notes_dir / fs::path(path).parent_path(),
                                           fs::path(path).filename().string()) == 1;
    const bool required =
        !folders_deleted_at_[side].contains(lower(path)) && !awaits_deletion_elsewhere(side, path) && !still_tracked;
    oracle_.folder_made(path, required, static_cast<int>(side));
    may_follow_folder_left(side, path);
    link_to_folder_arrived(side, path);
  }

  // Whether `path` lies in a Drive folder another side deleted, whose deletion is still on
  // its way.
  bool awaits_deletion_elsewhere(std::size_t side, const std::string& path) const {
    return std::ranges::any_of(deletions_on_their_way_, [&](const auto& deletion) {
      return deletion.first != side && side != drive_side() && within(lower(path), deletion.second);
    });
  }

  // Whether the root folder the devices sync with holds a folder at `path` (in any letter case).
  bool drive_holds_folder(const std::string& path) {
    const auto root = drive_root();
    if (!root) return false;
    return std::ranges::any_of(drive_items(*root),
                               [&](const DriveItem& item) { return item.folder && lower(item.path) == lower(path); });
  }

  // The folder last made or moved to `path` on `side`, where Drive holds a folder that another
  // side has moved away or deleted since, may be linked to that folder: it may go where that
  // move takes it, with what it holds, or go.
  void may_follow_folder_left(std::size_t side, const std::string& path) {
    const auto left_elsewhere = [&](const FolderLeft& change) {
      return change.side != side && lower(change.from) == lower(path);
    };
    if (std::ranges::none_of(folders_left_, left_elsewhere)) return;
    if (!drive_holds_folder(path)) return;
    for (const auto& change : folders_left_) {
      if (!left_elsewhere(change)) continue;
      if (change.to) {
        oracle_.folder_may_follow(path, *change.to);
      } else {
        oracle_.folder_left_open(path);
      }
    }
  }

  // The folder made on device `side` at `path`, where Drive holds a folder that another side
  // moved or renamed onto that name after the device's last pass, is linked to that folder by
  // the device's next pass: it goes with it when it is deleted under an earlier name.
  void link_to_folder_arrived(std::size_t side, const std::string& path) {
    if (side >= devices_.size()) return;
    const int last_pass = side < pass_ends_.size() && !pass_ends_[side].empty() ? pass_ends_[side].back() : 0;
    const auto arrived_unseen = [&](const FolderLeft& change) {
      return change.side != side && change.to && lower(*change.to) == lower(path) && change.at > last_pass;
    };
    if (std::ranges::none_of(folders_left_, arrived_unseen)) return;
    if (!drive_holds_folder(path)) return;
    for (const auto& change : folders_left_) {
      if (arrived_unseen(change)) oracle_.folder_linked(path, change.from);
    }
  }

  // Whether the folder `made_by` made at `made_at` is on Drive: made there, or taken there by
  // a pass of its maker that ended since. On Drive it is the one folder of its place that
  // every side links to.
  bool folder_on_drive(int made_by, int made_at) const {
    const auto maker = static_cast<std::size_t>(made_by);
    if (maker == drive_side()) return true;
    return maker < pass_ends_.size() &&
           std::ranges::any_of(pass_ends_[maker], [&](int end) { return end > made_at; });
  }

  // What a deletion on `side` does to a folder `made_by` made at `made_at`: it reaches the
  // side's own folders and those on Drive; a device's deletion reaches Drive with its next
  // pass only.
  ContentOracle::FolderReach folder_reach(std::size_t side, int made_by, int made_at) const {
    using Reach = ContentOracle::FolderReach;
    if (folder_on_drive(made_by, made_at)) return side == drive_side() ? Reach::Deleted : Reach::DeletedLater;
    if (side == drive_side() && maker_passing(made_by, made_at)) return Reach::Maybe;
    return side == static_cast<std::size_t>(made_by) ? Reach::Deleted : Reach::Unknown;
  }

  // A note Drive moved from `from` to `to` while passes run: a running pass's side that renamed
  // it in its folder sends that name alone, which Drive gives the note where it is by then.
  void moved_while_passes_run(const std::string& from, const std::string& to) {
    for (const auto& [side, start] : passing_) {
      if (side >= devices_.size()) continue;
      for (const auto& [path, content] : local_tree(devices_[side]->setup().notes_dir)) {
        if (content) oracle_.renamed_while_moved(from, to, path);
      }
    }
  }

  // Whether a pass of `made_by` that started after `made_at` is running now (a change on Drive
  // made while it runs): it may have taken the folder there already.
  bool maker_passing(int made_by, int made_at) const {
    return std::ranges::any_of(passing_, [&](const auto& running) {
      return running.first == static_cast<std::size_t>(made_by) && running.second > made_at;
    });
  }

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

  void pass_ended(const SimDevice& device) {
    pass_ends_.resize(devices_.size());
    pass_ends_[device_index(device)].push_back(oracle_.tick());
    moved_unseen_.resize(devices_.size() + 1);
    moved_unseen_[device_index(device)].clear();
    taken_over_.resize(devices_.size());
    taken_over_[device_index(device)].clear();
    oracle_.pass_ended(device.setup().device_name);
  }

  void item_deleted(std::size_t side, const Tree& tree, const std::string& path, bool mark_superseded = true) {
    deleted_at_.resize(devices_.size() + 1);
    folders_deleted_at_.resize(devices_.size() + 1);
    for (const auto& [inner, content] : tree) {
      if (!within(inner, path)) continue;
      if (!content) {
        oracle_.folder_deleted(inner, [&](int made_by, int made_at) {
          const auto reach = folder_reach(side, made_by, made_at);
          if (reach == ContentOracle::FolderReach::DeletedLater) deletions_on_their_way_.emplace(side, lower(inner));
          return reach;
        });
        folders_deleted_at_[side].insert(lower(inner));
        folders_left_.push_back({side, inner, std::nullopt, oracle_.tick()});
        continue;
      }
      if (mark_superseded && unsettled_first_sync_twin(*content)) {
        oracle_.left_open(*content);
      } else if (mark_superseded) {
        superseded(content);
      }
      oracle_.deleted(inner, *content);
      deleted_at_[side][lower(inner)].insert(*content);
    }
  }

  // Whether `tree` holds a conflict copy of the note at `path` with its very `content`.
  static bool copy_seen(const Tree& tree, const std::string& path, const std::string& content) {
    return std::ranges::any_of(tree, [&](const auto& item) {
      return item.second == content && is_conflict_copy_name(item.first) &&
             place_key(note_path_of_copy(item.first)) == place_key(path);
    });
  }

  void item_moved(std::size_t side, const Tree& tree, const std::string& from, const std::string& to, bool unseen) {
    // A device that has not synced yet moves only its own copy of a text every device was
    // set up with: a note of its own from then on. A folder holding such copies that it moves
    // goes up from the new place as a folder of its own, with everything in it, beside the one
    // the others sync at the old place. A note or folder its first pass, killed or cut short
    // half-way, linked already moves as any synced one: the next pass sends the folder's move,
    // which takes Drive's files in it along.
    if (side < devices_.size() && !first_synced_.contains(devices_[side].get())) {
      const auto shared_within = [&](const auto& item) {
        return item.second && within(item.first, from) && shared_.contains(*item.second);
      };
      if (const auto it = tree.find(from); it != tree.end() && it->second) {
        if (shared_.contains(*it->second) && !linked(*devices_[side], from)) return oracle_.created(to, *it->second);
      } else if (!linked(*devices_[side], from) && std::ranges::any_of(tree, shared_within)) {
        oracle_.folders_moved_as_new(static_cast<int>(side), from);
        for (const auto& [inner, content] : tree) {
          if (!within(inner, from)) continue;
          const auto moved = to + inner.substr(from.size());
          content ? note_made(side, moved, *content) : folder_made(side, moved);
        }
        return;
      }
    }
    // A folder another device made where this one arrives, not on Drive yet, is linked to it
    // by its maker's next pass, as any two folders of one place meeting there for the first time.
    oracle_.moved(from, to, tree, unseen, [&](int made_by, int made_at) {
      const auto maker = static_cast<std::size_t>(made_by);
      return maker != side && maker != drive_side() && !folder_on_drive(made_by, made_at);
    });
    // The device's own upload of a text it was set up with, or any later upload of its own,
    // may have yielded its name as a conflict copy it has not seen yet, or may do so before
    // the device's next pass.
    for (const auto& [inner, content] : tree) {
      if (!content || !within(inner, from) || side >= devices_.size()) continue;
      if (set_up_with_.contains({side, *content}) || !copy_seen(tree, inner, *content)) {
        oracle_.copy_follows(inner, to + inner.substr(from.size()), devices_[side]->setup().device_name);
      }
    }
    if (const auto it = tree.find(from); it != tree.end() && !it->second) {
      // Moved unseen, it arrives as a new folder, which its side's next pass may link to a
      // Drive folder of that place.
      if (unseen && side < devices_.size()) may_follow_folder_left(side, to);
      // Moved where another device deleted a Drive folder whose deletion is still on its way,
      // it may be linked to that folder and go with it, as a folder made there may.
      if (side < devices_.size() && awaits_deletion_elsewhere(side, to)) {
        for (const auto& [inner, content] : tree) {
          if (!content && within(inner, from)) oracle_.folder_left_open(to + inner.substr(from.size()));
        }
      }
      folders_left_.push_back({side, from, to, oracle_.tick()});
    }
    // A device that has not synced yet still holds its copy of such a text at the old place:
    // when the move reaches Drive before that device's first sync, the copy is a note of its
    // own. So is the other file of a text Drive holds twice (the uploads of two devices whose
    // first syncs overlapped): each device follows its own, and once one of them left the
    // place they share, neither is the other's duplicate. Of a text Drive holds twice, the
    // file moved keeps it too, as a note of its own: an edit a device made to its own file of
    // the two, not yet sent, took the version from the note they shared.
    for (const auto& [inner, content] : tree) {
      if (!content || !within(inner, from)) continue;
      const bool twice = uploaded_twice(*content);
      if (shared_.contains(*content) || twice) oracle_.created(inner, *content, true);
      if (twice) oracle_.created(to + inner.substr(from.size()), *content);
    }
    // So is a text Drive holds twice at the place a device's note leaves that its own file
    // does not hold yet: another device's first sync sent that text over the item this device
    // follows, beside a third device's upload of it.
    if (side < devices_.size()) {
      if (const auto root = drive_root()) {
        for (const auto& item : drive_items(*root)) {
          if (!item.folder && within(lower(item.path), lower(from)) && uploaded_twice(item.content)) {
            oracle_.created(item.path, item.content);
          }
        }
      }
    }
    // A note a device deleted in a folder before a sync keeps its record there, which
    // follows the folder's move: a note made at the moved place may be taken for it as at
    // the old one.
    if (const auto it = tree.find(from); side < devices_.size() && it != tree.end() && !it->second) {
      deleted_at_.resize(devices_.size() + 1);
      const auto old_place = lower(from);
      std::map<std::string, std::set<std::string>> followed;
      for (const auto& [place, versions] : deleted_at_[side]) {
        if (within(place, old_place)) followed.emplace(lower(to) + place.substr(old_place.size()), versions);
      }
      for (const auto& [place, versions] : followed) deleted_at_[side][place].insert(versions.begin(), versions.end());
    }
    // A note made where one left unseen may be taken for an edit of it, as for one deleted,
    // and a folder for that folder.
    if (unseen) {
      deleted_at_.resize(devices_.size() + 1);
      folders_deleted_at_.resize(devices_.size() + 1);
      moved_unseen_.resize(devices_.size() + 1);
      for (const auto& [inner, content] : tree) {
        if (!within(inner, from)) continue;
        if (content) {
          deleted_at_[side][lower(inner)].insert(*content);
          moved_unseen_[side][lower(inner)].emplace(to + inner.substr(from.size()), *content);
        } else {
          folders_deleted_at_[side].insert(lower(inner));
        }
      }
    }
    folders_deleted_at_.resize(devices_.size() + 1);
    for (const auto& [inner, content] : tree) {
      if (!within(inner, from)) continue;
      const auto moved = to + inner.substr(from.size());
      if (content) {
        // Renamed in letter case only, the note is the one that left there: taken for itself,
        // it would take the places of every other holder of its version (a conflict copy of it).
        if (lower(moved) != lower(inner)) made_at(side, moved, *content);
      } else if (folders_deleted_at_[side].contains(lower(moved))) {
        // A folder moved where one was deleted, as one made there; taken for that one, it and
        // what it holds go wherever that one went.
        oracle_.folder_left_open(moved);
        oracle_.folder_taken_for(moved);
      }
    }
  }

  // How many items of `folder` take `name` in any letter case.
  static int names_alike(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    const auto wanted = lower(name);
    int alike = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec)) alike += lower(entry.path().filename().string()) == wanted;
    return alike;
  }

  static bool taken(const fs::path& folder, const std::string& name) { return names_alike(folder, name) > 0; }

  // Whether `device`'s database links the note or folder at `path` to a Drive item.
  static bool linked(SimDevice& device, const std::string& path) {
    if (!device.is_open()) return false;
    auto* db = device.worker().database();
    if (!db) return false;
    const auto entry = db->entry_by_local_path(path);
    return entry && *entry;
  }

  // Whether a killed pass of `device` left the creation of the note at `path` for its next
  // pass to recover, and the Drive file of that creation holds `content`, in the trash: the
  // recovery takes a note there holding that very text for agreed with Drive's file, so the
  // deletion reaches it.
  bool creation_left_trashed_with(SimDevice& device, const std::string& path, const std::string& content) {
    if (!device.is_open()) return false;
    auto* db = device.worker().database();
    if (!db) return false;
    const auto ops = db->pending_ops();
    if (!ops) return false;
    const auto create_file = sync::pending_op_kind_text(sync::PendingOpKind::CreateFile);
    return std::ranges::any_of(*ops, [&](const sync::PendingOp& op) {
      if (op.kind != create_file || !op.uid || lower(op.path) != lower(path)) return false;
      return std::ranges::any_of(fake_.files(), [&](const FakeFile& file) {
        const auto uid = file.app_properties.find(std::string(sync::google_drive::kUidProperty));
        return file.trashed && file.content == content && uid != file.app_properties.end() && uid->second == *op.uid;
      });
    });
  }

  // --- Drive as the devices see it
  // The root folder `device` syncs with, as its database records it.
  static std::optional<std::string> stored_root(SimDevice& device) {
    if (!device.is_open()) return std::nullopt;
    auto db = device.worker().database();
    if (!db) return std::nullopt;
    if (auto id = db->meta_get(sync::meta_key::root_folder_id); id && *id && !(*id)->empty()) return **id;
    return std::nullopt;
  }

  // The folder the devices sync with, as the first device that found or made it records it;
  // not the one the user trashed, which the devices leave (and which a third party no longer
  // works in), unless it came back and no device syncs with another.
  std::optional<std::string> drive_root() {
    std::optional<std::string> left;
    for (auto& device : devices_) {
      const auto id = stored_root(*device);
      if (id && id != trashed_root_) return id;
      if (id && restored_root_) left = id;
    }
    return left;
  }

  // A device that leaves the root folder the user trashed merges its notes into the new one
  // as on a first sync, so a note deleted or edited there since comes back from it (an
  // edited one as a conflict pair). `before`: its notes folder when its pass began.
  void left_trashed_root(SimDevice& device, const std::optional<std::string>& root_before, const Tree& before) {
    if (!trashed_root_ || root_before != trashed_root_ || stored_root(device) == trashed_root_) return;
    for (const auto& [path, content] : before) {
      if (content) oracle_.left_open(*content);
    }
    carrying_.insert(device_index(device));
    reach("device merged into the new root folder");
  }

  // Whether `device` may hold folders it has not sent to the root folder made in place of the
  // one the user trashed: it still syncs with that one, or left it by a pass that did not end
  // well and has had no such pass since.
  bool carries_into_new_root(SimDevice& device) {
    if (!trashed_root_) return false;
    return carrying_.contains(device_index(device)) || stored_root(device) == trashed_root_;
  }

  // The pass of `device` that merges its folders into the new root folder links each one to
  // the Drive folder of its place there, as on a first sync. When another side moved or renamed
  // that one onto the place since the trash, the device's folder is known by that one's earlier
  // names from then on, and goes with it when it is deleted under one of them.
  void link_carried_folders(SimDevice& device) {
    const auto side = device_index(device);
    const auto root = drive_root();
    if (!root || root == trashed_root_) return;
    const auto here = local_tree(device.setup().notes_dir);
    const auto held_here = [&](const std::string& path) {
      return std::ranges::any_of(here, [&](const auto& item) { return !item.second && lower(item.first) == lower(path); });
    };
    const auto arrived = [&](const FolderLeft& change, const std::string& path) {
      return change.side != side && change.to && lower(*change.to) == lower(path) && change.at > trashed_at_ &&
             folder_on_drive(static_cast<int>(change.side), change.at);
    };
    for (const auto& item : drive_items(*root)) {
      if (!item.folder || !held_here(item.path)) continue;
      for (const auto& change : folders_left_) {
        if (arrived(change, item.path)) oracle_.carried_folder_linked(item.path, change.from);
      }
    }
  }

  struct DriveItem {
    std::string id;
    std::string path;
    bool folder = false;
    std::string content;
  };

  // Every item below the root folder that is not in the trash, by path; an item whose parent
  // chain does not reach the root is left out.
  std::vector<DriveItem> drive_items(const std::string& root) {
    std::map<std::string, FakeFile> files;
    for (auto& file : fake_.files()) files.emplace(file.id, std::move(file));
    std::vector<DriveItem> items;
    for (const auto& [id, file] : files) {
      if (file.trashed) continue;
      std::string path = file.name;
      std::string parent = file.parents.empty() ? std::string() : file.parents.front();
      bool reaches = false;
      for (int depth = 0; depth < 64 && !parent.empty(); ++depth) {
        if (parent == root) {
          reaches = true;
          break;
        }
        const auto it = files.find(parent);
        if (it == files.end() || it->second.trashed || it->second.parents.empty()) break;
        path = it->second.name + "/" + path;
        parent = it->second.parents.front();
      }
      if (reaches) items.push_back({id, path, file.is_folder(), file.content});
    }
    std::sort(items.begin(), items.end(), [](const DriveItem& a, const DriveItem& b) { return a.path < b.path; });
    return items;
  }

  // A third party's new note under one of the simulation's names in a Drive folder, unless
  // the folder holds that name already.
  void note_made_on_drive(const std::string& root, const DriveItem& folder) {
    const auto name = pick_of(kNoteStems) + ".txt";
    if (drive_sibling_taken(root, folder.id, name)) return;
    const auto content = new_content();
    fake_.add_file(name, folder.id, content);
    note_made(drive_side(), join(folder.path, name), content);
    log(fmt::format("Drive: create {} (n{})", join(folder.path, name), content_counter_));
  }

  bool drive_sibling_taken(const std::string& root, const std::string& parent_id, const std::string& name) {
    const auto wanted = lower(name);
    for (const auto& file : fake_.files()) {
      if (file.trashed || file.parents.empty() || file.parents.front() != parent_id) continue;
      if (lower(file.name) == wanted) return true;
    }
    (void)root;
    return false;
  }

  // --- a third party's changes on Drive
  void drive_step() {
    if (const auto root = drive_root()) drive_step(*root);
  }

  // Every Drive item below the root, files and folders apart; the root leads the folders.
  struct DriveView {
    std::vector<DriveItem> items, files, folders;
  };
  DriveView drive_view(const std::string& root) {
    DriveView view;
    view.items = drive_items(root);
    view.folders.push_back({root, "", true, ""});
    for (const auto& item : view.items) (item.folder ? view.folders : view.files).push_back(item);
    return view;
  }

  // Also run from the fake server's thread while a pass waits for a request: it touches
  // nothing but Drive, the oracle and the log.
  // `names_only`: no content changes, for a change that lands while a write is on its way
  // (Drive has no conditional write, so no client could keep a version replaced then).
  void drive_step(const std::string& root_id, bool names_only = false) {
    OwnStep own(*this);
    const std::optional<std::string> root = root_id;
    auto [items, files, folders] = drive_view(root_id);

    switch (names_only ? 2 + pick(3) : pick(7)) {
      case 0:
      case 1: {  // an edit
        if (files.empty()) return;
        const auto& file = pick_of(files);
        edit_on_drive(file.id, file.path, file.content, items);
        return;
      }
      case 2: {  // a new note or folder
        const auto& folder = pick_of(folders);
        if (chance(0.7)) {
          note_made_on_drive(*root, folder);
        } else {
          const auto name = pick_of(kFolderNames);
          if (drive_sibling_taken(*root, folder.id, name)) return;
          fake_.add_folder(name, folder.id);
          folder_made(drive_side(), join(folder.path, name));
          log(fmt::format("Drive: new folder {}", join(folder.path, name)));
        }
        return;
      }
      case 3: {  // a rename
        std::vector<DriveItem> all = files;
        all.insert(all.end(), folders.begin() + 1, folders.end());
        if (all.empty()) return;
        const auto& item = pick_of(all);
        const auto name = item.folder ? pick_of(kFolderNames) : pick_of(kNoteStems) + ".txt";
        const auto parent = fake_.file(item.id)->parents.front();
        if (drive_sibling_taken(*root, parent, name)) return;
        const Tree before = drive_tree(root_id);
        fake_.rename(item.id, name);
        item_moved(drive_side(), before, item.path, join(parent_of(item.path), name), false);
        log(fmt::format("Drive: rename {} to {}", item.path, name));
        return;
      }
      case 4: {  // a move
        std::vector<DriveItem> all = files;
        all.insert(all.end(), folders.begin() + 1, folders.end());
        if (all.empty()) return;
        const auto& item = pick_of(all);
        const auto& target = pick_of(folders);
        if (target.id == fake_.file(item.id)->parents.front()) return;
        if (drive_sibling_taken(*root, target.id, name_of(item.path))) return;
        const Tree before = drive_tree(root_id);
        // Drive refuses a move that would put a folder inside itself.
        if (!fake_.move(item.id, target.id)) return;
        item_moved(drive_side(), before, item.path, join(target.path, name_of(item.path)), false);
        if (!item.folder) moved_while_passes_run(item.path, join(target.path, name_of(item.path)));
        log(fmt::format("Drive: move {} into '{}'", item.path, target.path));
        return;
      }
      case 5: {  // into Drive's trash; a folder takes everything below it along, as on Drive
        std::vector<DriveItem> all = files;
        all.insert(all.end(), folders.begin() + 1, folders.end());
        if (all.empty()) return;
        const auto& item = pick_of(all);
        // Below the item by Drive's parents, not by path: an item of the same name beside it
        // (a note a device uploaded beside a folder it could not put there, say) stays.
        const auto below = ids_at_or_below(items, item.id);
        const auto trashed = [&](const DriveItem& inner) { return below.contains(inner.id); };
        const Tree before = tree_of(items, trashed);
        for (const auto& inner : items) {
          if (!trashed(inner)) continue;
          fake_.trash(inner.id);
          if (inner.folder) continue;
          if (held_besides(items, inner.content, trashed)) {
            oracle_.left_open(inner.content);
            oracle_.copy_lost_beside_twins(inner.path, inner.content, twins_of(items, inner.content, trashed));
          } else {
            trashed_on_drive(inner.content);
          }
        }
        item_deleted(drive_side(), before, item.path, false);
        log(fmt::format("Drive: trash {}", item.path));
        return;
      }
      default: {  // gone for good
        if (files.empty()) return;
        const auto& file = pick_of(files);
        const auto removed = [&](const DriveItem& f) { return f.id == file.id; };
        if (held_besides(items, file.content, removed)) {
          oracle_.left_open(file.content);
          oracle_.copy_lost_beside_twins(file.path, file.content, twins_of(items, file.content, removed));
        } else {
          deleted_for_good(file.content);
        }
        item_deleted(drive_side(), {{file.path, file.content}}, file.path, false);
        fake_.remove(file.id);
        log(fmt::format("Drive: delete {} for good", file.path));
        return;
      }
    }
  }

  // The ids of `items` that are `top` or lie below it by their parents.
  std::set<std::string> ids_at_or_below(const std::vector<DriveItem>& items, const std::string& top) {
    std::set<std::string> ids;
    for (const auto& item : items) {
      std::string at = item.id;
      for (int depth = 0; depth < 64 && !at.empty(); ++depth) {
        if (at == top) {
          ids.insert(item.id);
          break;
        }
        const auto file = fake_.file(at);
        if (!file || file->parents.empty()) break;
        at = file->parents.front();
      }
    }
    return ids;
  }

  // Drive may hold one version in two files: the uploads of two devices whose first syncs
  // overlapped, until a pass of each has met the other's, or a device's own copy of a text
  // every device was set up with, which its first sync uploads beside the note that moved
  // away from its place. What a third party does to one of them (those `acted` on) leaves
  // the version in the other, which the engine keeps as a note.
  static bool held_besides(const std::vector<DriveItem>& items, const std::string& content,
                           const std::function<bool(const DriveItem&)>& acted) {
    return std::ranges::any_of(
        items, [&](const DriveItem& item) { return !item.folder && item.content == content && !acted(item); });
  }

  // The places of the files of `items` other than those `acted` on that hold `content`.
  static std::vector<std::string> twins_of(const std::vector<DriveItem>& items, const std::string& content,
                                           const std::function<bool(const DriveItem&)>& acted) {
    std::vector<std::string> places;
    for (const auto& item : items) {
      if (!item.folder && item.content == content && !acted(item)) places.push_back(item.path);
    }
    return places;
  }

  // A third party's edit of the Drive file `id` that holds `old`; `items`: what the root
  // folder holds, when known.
  void edit_on_drive(const std::string& id, const std::string& path, const std::string& old,
                     const std::vector<DriveItem>& items = {}) {
    std::string content;
    if (theme_ == Theme::OverSize && chance(0.3)) {
      oracle_.left_open(old);
      content = new_over_size_content();
    } else {
      if (held_besides(items, old, [&](const DriveItem& f) { return f.id == id; })) {
        oracle_.left_open(old);
      } else {
        superseded(old);
      }
      edited_over_unseen(id, old);
      content = new_content();
    }
    fake_.set_content(id, content);
    oracle_.edited(path, old, content);
    edited_over_.insert(old);
    log(fmt::format("Drive: edit {} (n{})", path, content_counter_));
  }

  // Drive allows two siblings of one name, and names that differ in letter case only.
  void drive_twin_step(const std::string& root) {
    OwnStep own(*this);
    auto [items, files, folders] = drive_view(root);
    std::vector<DriveItem> all = files;
    all.insert(all.end(), folders.begin() + 1, folders.end());
    if (all.empty()) return;
    const auto& item = pick_of(all);
    std::string name = name_of(item.path);
    if (chance(0.5)) {
      for (auto& c : name) c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
    }
    const auto parent = fake_.file(item.id)->parents.front();
    if (item.folder) {
      fake_.add_folder(name, parent);
      folder_made(drive_side(), join(parent_of(item.path), name));
      log(fmt::format("Drive: new folder {} beside {}", join(parent_of(item.path), name), item.path));
    } else {
      const auto content = new_content();
      fake_.add_file(name, parent, content);
      note_made(drive_side(), join(parent_of(item.path), name), content);
      log(fmt::format("Drive: create {} beside {} (n{})", join(parent_of(item.path), name), item.path,
                      content_counter_));
    }
  }

  // An item taken out of Drive's trash, a folder deleted for good, an item given a second parent.
  void drive_oddity_step(const std::string& root) {
    OwnStep own(*this);
    auto [items, files, folders] = drive_view(root);
    switch (pick(3)) {
      case 0: {  // untrash a file whose folder is still there
        std::set<std::string> live_folders;
        for (const auto& folder : folders) live_folders.insert(folder.id);
        std::vector<FakeFile> trashed;
        for (auto& file : fake_.files()) {
          if (file.trashed && !file.is_folder() && !file.parents.empty() && live_folders.contains(file.parents.front())) {
            trashed.push_back(std::move(file));
          }
        }
        if (trashed.empty()) return;
        const auto& file = pick_of(trashed);
        for (const auto& live : files) {
          const auto other = fake_.file(live.id);
          if (other && other->parents == file.parents && lower(other->name) == lower(file.name)) {
            const auto device = other->app_properties.find(std::string(sync::google_drive::kDeviceProperty));
            oracle_.may_yield(live.path, device == other->app_properties.end() ? "cloud" : device->second);
          }
        }
        fake_.untrash(file.id);
        if (replaced_outside_trash_.contains(file.content)) {
          oracle_.left_open(file.content);
        } else {
          oracle_.restored(file.content);
        }
        // Its first parent deleted for good since, the file comes back in its second one.
        for (const auto& back : drive_items(root)) {
          if (back.id == file.id) oracle_.back_at(back.path, file.content);
        }
        log(fmt::format("Drive: untrash {} ({})", file.name, content_tag(file.content)));
        return;
      }
      case 1: {  // a folder and everything in it deleted for good
        if (folders.size() < 2) return;
        const auto& folder = folders[1 + pick(folders.size() - 1)];
        item_deleted(drive_side(), drive_tree(root), folder.path, false);
        for (const auto& inner : items) {
          if (!within(inner.path, folder.path)) continue;
          if (!inner.folder) deleted_for_good(inner.content);
          fake_.remove(inner.id);
        }
        log(fmt::format("Drive: delete folder {} for good", folder.path));
        return;
      }
      default: {  // a second parent
        std::vector<DriveItem> all = files;
        all.insert(all.end(), folders.begin() + 1, folders.end());
        if (all.empty()) return;
        const auto& item = pick_of(all);
        const auto& target = pick_of(folders);
        if (!target.path.empty() && within(target.path, item.path)) return;
        if (target.id == fake_.file(item.id)->parents.front()) return;
        fake_.add_parent(item.id, target.id);
        log(fmt::format("Drive: {} also in '{}'", item.path, target.path));
        return;
      }
    }
  }

  // --- faults for the next pass
  struct Target {
    const char* method;
    const char* prefix;
  };
  // Only pairs that some request of a pass matches.
  static constexpr Target kWrites[] = {
      {"POST", "/drive/v3/files"}, {"PATCH", "/drive/v3/files"}, {"POST", "/upload"}, {"PATCH", "/upload"}};
  static constexpr Target kReads[] = {
      {"GET", "/drive/v3/files"}, {"GET", "/drive/v3/changes"}, {"POST", "/token"}, {"", "/"}};

  void inject_faults() {
    FailureScript script;
    std::string description;
    int times = 1 + static_cast<int>(pick(3));
    // A write carried out whose reply is lost matters most: those aim at writes mostly.
    double at_writes = 0.5;
    switch (pick(7)) {
      case 0:
        script.status = 429;
        script.retry_after = "1";
        description = "429 with Retry-After";
        break;
      case 1:
        script.status = chance(0.5) ? 500 : 503;
        times = 1 + static_cast<int>(pick(7));  // past the client's five attempts now and then
        description = fmt::format("{}", script.status);
        break;
      case 2:
        script.drop_connection = true;
        description = "dropped connection";
        break;
      case 3:
        fake_.expire_access_tokens();
        log("fault: access tokens expired");
        return;
      case 4:
        fake_.expire_page_tokens();
        log("fault: change page tokens expired");
        return;
      case 5:
        // Carried out on Drive, but the reply never arrives.
        script.drop_reply = true;
        description = "lost reply";
        at_writes = 0.85;
        break;
      default:
        // Carried out, and the reply breaks off half-way.
        script.truncate_body = true;
        description = "reply cut short";
        at_writes = 0.75;
        break;
    }
    const Target target = chance(at_writes) ? kWrites[pick(std::size(kWrites))] : kReads[pick(std::size(kReads))];
    // Fail a request a little later in the pass, not always the first.
    script.after = static_cast<int>(pick(6));
    fake_.fail(target.method, target.prefix, script, times);
    log(fmt::format("fault: {} x{} on {} {} after {}", description, times, *target.method ? target.method : "any",
                    target.prefix, script.after));
  }

  // --- passes
  bool offline(const SimDevice& device) const { return offline_left_ > 0 && &device == offline_device_; }

  void sign_in_again(SimDevice& device) {
    device.sign_in_again(fake_.issue_refresh_token());
    log(fmt::format("{}: signs in again", device.setup().device_name));
  }

  // How the user answers the large-deletion question when a pass asks it.
  enum class Answer { AtRandom, NotNow, Allow };

  // `nested`: run from the fake server's thread while another device's request waits; the
  // failures set for that pass stay.
  void pass(SimDevice& device, bool settling, bool nested = false, Answer answer = Answer::AtRandom) {
    if (device.worker().status.status->clone().state == sync::SyncState::AuthRequired) sign_in_again(device);
    auto& worker = device.worker();
    const bool cut_off = !settling && offline(device);
    if (cut_off) {
      // A fault set for this pass that lets its first requests through would let them reach
      // Drive: an offline device reaches nothing.
      if (!nested) fake_.clear_failures();
      FailureScript unreachable;
      unreachable.drop_connection = true;
      fake_.fail("", "/", unreachable, 1'000'000);
    }
    open_versions_whose_tags_are_gone(device);
    // A pass run during another's request may take a version that pass's push put on Drive
    // only until a later item of its own: name it as Drive names it now.
    if (nested) label_drive_versions();
    const auto before = drive_contents();
    const auto root_before = stored_root(device);
    const Tree tree_before = trashed_root_ ? local_tree(device.setup().notes_dir) : Tree{};
    const bool carrying = carries_into_new_root(device);
    if (carrying) link_carried_folders(device);
    const Passing passing(*this, device);
    run_pass(device);
    if (!nested) fake_.clear_failures();
    const auto status = worker.status.status->clone();
    if (status.state == sync::SyncState::NeedsConfirmation &&
        (answer == Answer::Allow || (answer == Answer::AtRandom && (settling || chance(0.6))))) {
      worker.allow_deletion = true;
      log(fmt::format("{}: large deletion confirmed", device.setup().device_name));
      run_pass(device);
    }
    const auto end = worker.status.status->clone().state;
    const bool finished = end == sync::SyncState::Synced || end == sync::SyncState::Conflict;
    left_trashed_root(device, root_before, tree_before);
    if (carrying) link_carried_folders(device);
    if (finished) carrying_.erase(device_index(device));
    note_unrecorded_writes(device, before, finished);
    if (finished) std::erase_if(deletions_on_their_way_, [&](const auto& d) { return d.first == device_index(device); });
    if (finished && !shared_.empty()) {
      first_synced_.insert(&device);
      if (first_synced_.size() == devices_.size()) shared_.clear();
    }
    // A pass that reached no server took nothing to Drive.
    if (!cut_off) pass_ended(device);
    observe();
    engine_looked();
  }

  // Every applied item may be preceded by the user's change (`mid_pass_changes_`). With
  // QMRX_SIM_TRACE set, every applied item, the outcome and the trees after the pass join
  // the steps, for following a failing seed.
  void run_pass(SimDevice& device) {
    auto& worker = device.worker();
    sync::sync_pass(worker, [this, &device](sync::DriveSession& session, const std::string& root,
                                            const sync::PlanItem& item, sync::SyncStats& stats) {
      if (race_armed_ && chance(0.7) && cross_race_guard(device, item)) race_armed_ = false;
      if (mid_pass_changes_ > 0 && chance(0.4)) {
        --mid_pass_changes_;
        log(fmt::format("  before {} {:?}:", sync::plan_action_name(item.action), item.path));
        // What the pass made so far is what the user acts on: a conflict copy renamed now
        // is still a conflict's side.
        observe();
        local_step(device);
      }
      const auto name_race = name_race_during_write(device, session, item);
      auto result = sync::apply_action(session, root, item, stats);
      if (name_race) name_race->rethrow();
      if (trace_) {
        log(fmt::format("    {} {:?}{} -> {}", sync::plan_action_name(item.action), item.path,
                        item.conflict ? fmt::format(" ({})", sync::conflict_kind_text(*item.conflict)) : "",
                        result ? (*result == sync::ApplyOutcome::Applied ? "applied" : "nothing to do")
                               : sync::sync_error_message(config::Language::en, result.error())));
      }
      return result;
    });
    if (!trace_) return;
    const auto status = worker.status.status->clone();
    log(fmt::format("    state {}{}", static_cast<int>(status.state),
                    status.last_error ? " (" + *status.last_error + ")" : ""));
    trace_trees();
  }

  // A change to the other side of the note this item writes, made after its plan: only the
  // applier's own look just before the write keeps it. The pull must not write over an edit
  // made here since; the push and the trash must not go over an edit made on Drive since.
  bool cross_race_guard(SimDevice& device, const sync::PlanItem& item) {
    const auto before = [&] { log(fmt::format("  before {} {:?}:", sync::plan_action_name(item.action), item.path)); };
    if (theme_ == Theme::MidPassLocal && item.action == sync::PlanAction::PullContent) {
      const Tree tree = local_tree(device.setup().notes_dir);
      const auto it = tree.find(item.path);
      if (it == tree.end() || !it->second) return false;
      before();
      observe();
      OwnStep own(*this);
      if (edit_note(device, tree, item.path, chance(0.6), false)) reach("pull guard crossed");
      return true;
    }
    const bool drive_write = item.action == sync::PlanAction::PushContent || item.action == sync::PlanAction::TrashRemote;
    if (theme_ == Theme::MidPassDrive && drive_write && item.remote_id && !item.is_folder) {
      const auto file = fake_.file(*item.remote_id);
      if (!file || file->trashed || file->is_folder()) return false;
      before();
      OwnStep own(*this);
      edit_on_drive(file->id, item.path, file->content);
      reach(item.action == sync::PlanAction::PushContent ? "push guard crossed" : "trash guard crossed");
      return true;
    }
    return false;
  }

  // --- the seed's own trouble; false when it has no step of its own now
  bool theme_step() {
    switch (theme_) {
      case Theme::MidPassLocal: {
        auto& device = any_device();
        mid_pass_changes_ = 1 + static_cast<int>(pick(2));
        // Mostly after an edit on Drive, so that the pass has a note to pull.
        if (const auto root = drive_root(); root && chance(0.6)) {
          OwnStep own(*this);
          const auto files = drive_view(*root).files;
          if (!files.empty()) {
            const auto& file = pick_of(files);
            edit_on_drive(file.id, file.path, file.content);
          }
        }
        race_armed_ = true;
        log(fmt::format("{}: pass, changed while it runs", device.setup().device_name));
        pass(device, false);
        mid_pass_changes_ = 0;
        race_armed_ = false;
        return true;
      }
      case Theme::MidPassDrive: {
        const auto root = drive_root();
        if (!root) return false;
        auto& device = any_device();
        FailureScript script;
        script.after = static_cast<int>(pick(8));
        const bool at_write = chance(0.6);
        script.meanwhile = [this, root = *root, at_write] {
          log("  while a request is on its way:");
          drive_step(root, at_write);
        };
        const Target target = at_write ? kWrites[pick(std::size(kWrites))] : Target{"GET", "/drive/v3/"};
        fake_.fail(target.method, target.prefix, script, 1 + static_cast<int>(pick(2)));
        if (options_.faults && chance(0.35)) inject_faults();
        // Mostly after an edit here, so that the pass has a note to push.
        if (chance(0.6)) {
          OwnStep own(*this);
          const Tree tree = local_tree(device.setup().notes_dir);
          std::vector<std::string> files;
          for (const auto& [path, content] : tree) {
            if (content) files.push_back(path);
          }
          if (!files.empty()) edit_note(device, tree, pick_of(files), chance(0.6), false);
        }
        race_armed_ = true;
        log(fmt::format("{}: pass, Drive changed while it runs", device.setup().device_name));
        pass(device, false);
        race_armed_ = false;
        return true;
      }
      case Theme::OverlappingPasses: {
        auto& device = any_device();
        auto& other = *devices_[(device_index(device) + 1 + pick(devices_.size() - 1)) % devices_.size()];
        FailureScript script;
        script.after = static_cast<int>(pick(10));
        script.meanwhile = [this, &other] {
          log(fmt::format("  while a request is on its way: {}: pass", other.setup().device_name));
          pass(other, false, true);
        };
        const Target target = chance(0.6) ? kWrites[pick(std::size(kWrites))] : Target{"", "/"};
        fake_.fail(target.method, target.prefix, script, 1);
        if (options_.faults && chance(0.35)) inject_faults();
        log(fmt::format("{}: pass, overlapped", device.setup().device_name));
        pass(device, false);
        return true;
      }
      case Theme::LargeTree:
        large_tree_step();
        return true;
      case Theme::DriveTwins:
      case Theme::DriveOddities: {
        const auto root = drive_root();
        if (!root) return false;
        theme_ == Theme::DriveTwins ? drive_twin_step(*root) : drive_oddity_step(*root);
        return true;
      }
      case Theme::RevokedToken: {
        auto& device = any_device();
        fake_.revoke_refresh_token(device.setup().refresh_token);
        log(fmt::format("{}: refresh token revoked", device.setup().device_name));
        return true;
      }
      case Theme::OfflineDevice:
        if (offline_left_ > 0) return false;
        offline_device_ = &any_device();
        offline_left_ = 8 + static_cast<int>(pick(20));
        log(fmt::format("{}: offline for {} steps", offline_device_->setup().device_name, offline_left_));
        return true;
      case Theme::SecondRoot: {
        if (drive_root()) return false;
        auto& device = any_device();
        auto& other = *devices_[(device_index(device) + 1) % devices_.size()];
        FailureScript script;
        // Between the search for the root and the create: another device's first pass, or a
        // create that Drive carried out after the pass that sent it was killed.
        if (chance(0.5)) {
          script.meanwhile = [this, &other] {
            log(fmt::format("  while the root folder is being made: {}: pass", other.setup().device_name));
            pass(other, false, true);
          };
        } else {
          // Made by the program elsewhere (marked), sometimes stamped before this one.
          const bool older = chance(0.5);
          script.meanwhile = [this, older] {
            log(fmt::format("  while the root folder is being made: another one appears{}",
                            older ? ", stamped earlier" : ""));
            const auto id = fake_.add_folder(std::string(kRootFolderName), std::nullopt, {{"qmrxRoot", "1"}});
            if (older) {
              // Received a moment before this pass's own create, as a killed pass's can be.
              const auto made = parse_rfc3339(fake_.file(id)->created_time);
              std::string earlier = rfc3339_utc(*made - std::chrono::seconds(5));
              earlier.insert(earlier.size() - 1, ".000");
              fake_.set_created_time(id, earlier);
            }
          };
        }
        fake_.fail("POST", "/drive/v3/files", script, 1);
        log(fmt::format("{}: pass", device.setup().device_name));
        pass(device, false);
        return true;
      }
      case Theme::RestartWithoutNotes:
        return restart_without_notes();
      case Theme::RestoredRoot:
        return restored_root_step();
      case Theme::MadeAgainUnseen:
        return made_again_unseen();
      case Theme::NoReplaceRefused:
        return download_raced();
      case Theme::NameAddedDuringWrite:
        return names_added_during_writes();
      case Theme::KilledAtUpload:
        return killed_at_upload();
      default:
        return false;
    }
  }

  // --- the later themes' steps
  // A pass of `device` that ends in step with Drive: synced, nothing pending, its notes
  // folder and Drive alike, with at least one note; false otherwise.
  bool in_step(SimDevice& device) {
    log(fmt::format("{}: pass", device.setup().device_name));
    pass(device, false);
    const auto status = device.worker().status.status->clone();
    const auto root = drive_root();
    if ((status.state != sync::SyncState::Synced && status.state != sync::SyncState::Conflict) ||
        status.pending_count != 0 || !root) {
      return false;
    }
    const Tree tree = local_tree(device.setup().notes_dir);
    return tree == drive_tree(*root) &&
           std::ranges::any_of(tree, [](const auto& item) { return item.second.has_value(); });
  }

  // The program started as the window starts it: the notes manager (which makes a missing
  // notes folder), then the note the window opens, which writes the Todo note into a folder
  // without one, then the worker's passes.
  void start_program(SimDevice& device) {
    device.open();
    const auto todo = device.setup().notes_dir / notes::kTodoNote;
    const bool had_todo = taken(device.setup().notes_dir, std::string(notes::kTodoNote));
    if (!app::startup_note(device.manager(), config::Settings{}, device.setup().notes_dir)) {
      throw std::runtime_error("the start-up note could not be written");
    }
    if (had_todo || read_file(todo) != notes::kTodoContent) return;
    // The placeholder is no one's version: Drive's Todo may take its place.
    oracle_.written(std::string(notes::kTodoContent));
    oracle_.left_open(std::string(notes::kTodoContent));
    note_made(device_index(device), std::string(notes::kTodoNote), std::string(notes::kTodoContent));
    reach("Todo placeholder written at start");
    log(fmt::format("{}: starts, writes the Todo note", device.setup().device_name));
  }

  // Top-level synced notes a copy of the notes folder may leave out, so that a note still
  // counted as there stays: never the Todo note, which the start would write again, and never
  // every note other than it. Empty when no such choice exists.
  std::vector<std::string> notes_left_out_of_copy(const Tree& tree) {
    std::vector<std::string> top_level;
    int others = 0;
    for (const auto& [path, content] : tree) {
      if (!content || lower(fs::path(path).filename().string()) == lower(notes::kTodoNote)) continue;
      ++others;
      if (path.find('/') == std::string::npos) top_level.push_back(path);
    }
    const int most = std::min<int>(static_cast<int>(top_level.size()), others - 1);
    if (most < 1) return {};
    std::ranges::shuffle(top_level, later_variants_);
    top_level.resize(1 + std::uniform_int_distribution<int>(0, most - 1)(later_variants_));
    return top_level;
  }

  // A device in step with Drive is closed, its notes folder emptied, removed, unmounted or
  // replaced by a copy missing some notes, and started again: its passes must ask before
  // anything reaches Drive, and while the question waits Drive stays as it was. An unmounted
  // folder comes back afterwards.
  bool restart_without_notes() {
    auto& device = any_device();
    if (!in_step(device)) return false;
    const auto& notes = device.setup().notes_dir;
    const auto name = device.setup().device_name;
    const Tree tree = local_tree(notes);
    const auto side = device_index(device);
    enum { Emptied, Missing, Unmounted, Replaced } how = static_cast<decltype(how)>(pick(3));
    // The copy's draws come from their own stream, and seeds kept with the start-up themes
    // never take it.
    std::vector<std::string> left_out;
    if (options_.themes == ScenarioOptions::Themes::All && std::bernoulli_distribution(0.5)(later_variants_)) {
      left_out = notes_left_out_of_copy(tree);
    }
    if (!left_out.empty()) how = Replaced;
    const auto parked = base_ / (folder_names_[side] + "-unmounted");
    device.close();
    {
      OwnStep own(*this);
      if (how == Unmounted) {
        fs::rename(notes, parked);
      } else if (how == Replaced) {
        // Copied elsewhere (a new inode) without the notes the user deleted there, then moved
        // back over the original.
        const auto copy = base_ / (folder_names_[side] + "-copy");
        fs::copy(notes, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        for (const auto& path : left_out) {
          fs::remove(copy / path);
          item_deleted(side, tree, path);
        }
        fs::remove_all(notes);
        fs::rename(copy, notes);
      } else {
        for (const auto& entry : fs::directory_iterator(notes)) fs::remove_all(entry.path());
        if (how == Missing) fs::remove(notes);
        for (const auto& [path, content] : tree) {
          if (path.find('/') == std::string::npos) item_deleted(side, tree, path);
        }
        // Drive's Todo note takes the place of the one the start writes, whatever the letter
        // case of its name.
        for (const auto& [path, content] : tree) {
          if (content && lower(path) == lower(notes::kTodoNote)) oracle_.left_open(*content);
        }
      }
      constexpr const char* kHow[] = {"emptied", "removed", "unmounted", "replaced by a copy"};
      log(fmt::format("{}: closed, its notes folder {}{}", name, kHow[how],
                      left_out.empty() ? "" : fmt::format(" without {}", fmt::join(left_out, ", "))));
      reach(fmt::format("restart: notes folder {}", kHow[how]));
      start_program(device);
    }
    // With nothing to delete (the only note it synced was a Todo note just like the one the
    // start wrote) a pass need not ask; but unasked, nothing on Drive may go or change.
    const int unanswered = 1 + static_cast<int>(pick(2));
    for (int i = 0; i < unanswered; ++i) {
      const auto drive_before = drive_state();
      const auto live_before = drive_live_items();
      log(fmt::format("{}: pass", name));
      pass(device, false, false, Answer::NotNow);
      const auto state = device.worker().status.status->clone().state;
      if (state != sync::SyncState::NeedsConfirmation) {
        const auto live_after = drive_live_items();
        for (const auto& [id, item] : live_before) {
          const auto it = live_after.find(id);
          if (it == live_after.end() || it->second != item) {
            step_faults_.push_back(
                fmt::format("{} started without its notes and its pass, which did not ask, {} {} on Drive", name,
                            it == live_after.end() ? "removed" : "changed", item.first));
          }
        }
        reach("restart: nothing to ask");
        break;
      }
      if (drive_state() != drive_before) {
        step_faults_.push_back(fmt::format("{} started without its notes and Drive changed while the question waited",
                                           name));
        break;
      }
      reach("restart: asked");
      log(fmt::format("{}: not now", name));
    }
    if (how == Unmounted) {
      OwnStep own(*this);
      fs::remove_all(notes);
      fs::rename(parked, notes);
      log(fmt::format("{}: its notes folder is mounted again", name));
    }
    return true;
  }

  // Devices set up from one copy of the notes (a few of them differing), whose first syncs
  // overlap: each later device's first pass runs while a request of the one before is on
  // its way.
  void same_notes_first_syncs() {
    {
      OwnStep own(*this);
      const bool in_folder = chance(0.5);
      const std::string folder = pick_of(kFolderNames);
      const int count = 3 + static_cast<int>(pick(10));
      for (std::size_t side = 0; side < devices_.size(); ++side) {
        if (in_folder) {
          fs::create_directory(devices_[side]->setup().notes_dir / folder);
          folder_made(side, folder);
        }
      }
      for (int i = 0; i < count; ++i) {
        const auto path = join(in_folder && chance(0.5) ? folder : "", fmt::format("same {}.txt", i));
        const auto content = new_content();
        for (std::size_t side = 0; side < devices_.size(); ++side) {
          const auto text = side > 0 && chance(0.2) ? new_content() : content;
          write_file(devices_[side]->setup().notes_dir / path, text);
          // One text at one place is one note, whichever devices hold it; any of them may be
          // the one whose upload Drive keeps.
          if (side == 0 || text != content) note_made(side, path, text);
          oracle_.labelled(text, devices_[side]->setup().device_name);
          set_up_with_.emplace(side, text);
          if (text == content) shared_.insert(text);
        }
      }
      log(fmt::format("every device holds the same {} notes{}", count, in_folder ? " in and beside " + folder : ""));
    }
    // Device A's pass starts; B's runs during one of A's requests, C's during a later one.
    std::function<void(std::size_t)> overlap = [&](std::size_t next) {
      if (next >= devices_.size()) return;
      FailureScript script;
      script.after = static_cast<int>(pick(6));
      script.meanwhile = [this, next, &overlap] {
        log(fmt::format("  while a request is on its way: {}: first pass", devices_[next]->setup().device_name));
        reach("first syncs overlapped");
        overlap(next + 1);
        pass(*devices_[next], false, true);
      };
      const Target target = chance(0.6) ? kWrites[pick(std::size(kWrites))] : Target{"", "/"};
      fake_.fail(target.method, target.prefix, script, 1);
    };
    overlap(1);
    log(fmt::format("{}: first pass", devices_[0]->setup().device_name));
    pass(*devices_[0], false);
  }

  // The user trashes the root folder every device syncs with; a device makes a new one in
  // its place; later the old one is taken out of Drive's trash. Every device must end on the
  // new one.
  bool restored_root_step() {
    const auto root = drive_root();
    if (!root) return false;
    if (!trashed_root_) {
      // Once every device syncs with it: the new one is then made in its place.
      for (auto& device : devices_) {
        auto db = device->worker().database();
        if (!db) return false;
        const auto id = db->meta_get(sync::meta_key::root_folder_id);
        if (!id || !*id || **id != *root) return false;
      }
    }
    OwnStep own(*this);
    if (!trashed_root_) {
      // Whatever only Drive held goes to the trash with it: the devices go on in a new
      // folder with what they hold.
      std::set<std::string> held_here;
      std::set<std::string> folders_here;
      for (auto& device : devices_) {
        for (const auto& [path, content] : local_tree(device->setup().notes_dir)) {
          if (content) {
            held_here.insert(*content);
          } else {
            folders_here.insert(place_key(path));
          }
        }
      }
      for (const auto& item : drive_items(*root)) {
        if (item.folder && !folders_here.contains(place_key(item.path))) {
          oracle_.folder_left_in_trash(item.path, folders_here);
        }
        if (!item.folder && !held_here.contains(item.content)) oracle_.left_open(item.content);
      }
      fake_.trash(*root);
      trashed_root_ = *root;
      trashed_at_ = oracle_.tick();
      log("Drive: the root folder trashed");
      reach("root folder trashed");
      return true;
    }
    if (restored_root_) return false;
    const auto files = fake_.files();
    const bool newer = std::ranges::any_of(files, [&](const FakeFile& file) {
      return !file.trashed && file.is_folder() && file.name == kRootFolderName && file.id != *trashed_root_ &&
             (file.parents.empty() || file.parents.front() == fake_.root_id());
    });
    if (!newer) return false;
    fake_.untrash(*trashed_root_);
    restored_root_ = true;
    log("Drive: the old root folder taken out of the trash");
    reach("old root folder restored");
    return true;
  }

  // A device makes a note, syncs it, deletes it and syncs again; another device that never
  // saw the note then makes one of the same name and text, which is a new note of its own.
  bool made_again_unseen() {
    auto& maker = any_device();
    auto& other = *devices_[(device_index(maker) + 1 + pick(devices_.size() - 1)) % devices_.size()];
    const auto note = pick_of(kNoteStems) + ".txt";
    if (taken(maker.setup().notes_dir, note) || taken(other.setup().notes_dir, note)) return false;
    std::string content;
    {
      OwnStep own(*this);
      content = new_content();
      write_file(maker.setup().notes_dir / note, content);
      note_made(device_index(maker), note, content);
      log(fmt::format("{}: create {} (n{})", maker.setup().device_name, note, content_counter_));
    }
    log(fmt::format("{}: pass", maker.setup().device_name));
    pass(maker, false);
    {
      OwnStep own(*this);
      const Tree tree = local_tree(maker.setup().notes_dir);
      if (!tree.contains(note) || tree.at(note) != content) return true;
      if (chance(0.6)) {
        if (!maker.manager().delete_item(note, chance(0.3))) return true;
      } else {
        fs::remove(maker.setup().notes_dir / note);
      }
      item_deleted(device_index(maker), tree, note);
      log(fmt::format("{}: delete {}", maker.setup().device_name, note));
    }
    log(fmt::format("{}: pass", maker.setup().device_name));
    pass(maker, false, false, Answer::Allow);
    if (drive_contents().contains(content)) return true;
    {
      OwnStep own(*this);
      if (taken(other.setup().notes_dir, note)) return true;
      if (chance(0.6)) {
        auto created = other.manager().create_note(std::nullopt, note);
        if (!created || *created != note || !other.manager().write_note(note, content, false)) return true;
      } else {
        write_file(other.setup().notes_dir / note, content);
      }
      oracle_.written(content);
      note_made(device_index(other), note, content);
      if (creation_left_trashed_with(other, note, content)) oracle_.left_open(content);
      log(fmt::format("{}: create {} again ({} again)", other.setup().device_name, note,
                      content_tag(content).substr(1)));
      reach("note made again after an unseen deletion");
    }
    return true;
  }

  // On a file system without no-replace renames: right before one of the pass's renames
  // into the notes folder, another program makes a note under the new name. The note must
  // never be replaced.
  bool download_raced() {
    const auto root = drive_root();
    if (!root) return false;
    auto& device = any_device();
    const auto notes = device.setup().notes_dir;
    bool raced = false;
    struct RaceEnds {
      ~RaceEnds() { ::qmrx::fs::set_rename_race({}); }
    } ends;
    ::qmrx::fs::set_rename_race([&](const fs::path& to) {
      const auto rel = to.lexically_relative(notes).generic_string();
      if (raced || rel.empty() || rel.starts_with("..") || notes::any_component_ignored(rel)) return;
      // Not beside a name of another letter case only: the folder would hold both names,
      // and only one of them can sync.
      if (!fs::is_directory(to.parent_path()) || taken(to.parent_path(), to.filename().string())) return;
      raced = true;
      OwnStep own(*this);
      const auto content = new_content();
      write_file(to, content);
      note_made(device_index(device), rel, content);
      log(fmt::format("  right before a rename onto it: {}: create {} behind the program's back (n{})",
                      device.setup().device_name, rel, content_counter_));
      reach("rename raced by a new note");
    });
    // Mostly after a new note on Drive, so that the pass has a note to download.
    if (chance(0.7)) {
      OwnStep own(*this);
      const auto folders = drive_view(*root).folders;
      note_made_on_drive(*root, pick_of(folders));
    }
    log(fmt::format("{}: pass", device.setup().device_name));
    pass(device, false);
    return true;
  }

  // Another program names a note in a folder while a pass writes a note from Drive there:
  // after the pass looked at the folder's names and before it checks the folder again right
  // before its write (the row the write records first lies between the two). Mostly after
  // new notes on Drive in one folder, so that the pass brings several there; the name then
  // often differs only in letter case from one it brings later, which must take another name.
  bool names_added_during_writes() {
    const auto root = drive_root();
    if (!root) return false;
    auto& device = any_device();
    if (chance(0.8)) {
      OwnStep own(*this);
      const auto folders = drive_view(*root).folders;
      const auto& folder = pick_of(folders);
      const int count = 2 + static_cast<int>(pick(3));
      for (int i = 0; i < count; ++i) note_made_on_drive(*root, folder);
    }
    name_race_armed_ = true;
    log(fmt::format("{}: pass, a name added while it writes", device.setup().device_name));
    pass(device, false);
    name_race_armed_ = false;
    return true;
  }

  // While armed, for an item writing a note from Drive into a folder here (a new note or a
  // pull): the name another program gives a note there as the write records itself. Never
  // the case-twin of the note written now: the folder would hold both names, a corner the
  // engine leaves open.
  std::optional<StatementHook> name_race_during_write(SimDevice& device, sync::DriveSession& session,
                                                      const sync::PlanItem& item) {
    const bool writes_here = item.action == sync::PlanAction::Download || item.action == sync::PlanAction::PullContent;
    if (!name_race_armed_ || item.is_folder || !writes_here || !session.db) return std::nullopt;
    const auto& notes = device.setup().notes_dir;
    const auto folder = parent_of(item.path);
    std::error_code ec;
    if (!fs::is_directory(notes / folder, ec)) return std::nullopt;
    const auto writing = lower(name_of(item.path));
    // The notes Drive holds in that folder that are not here yet: the pass may bring them later.
    std::vector<std::string> twins;
    if (const auto root = drive_root()) {
      for (const auto& file : drive_view(*root).files) {
        const auto name = name_of(file.path);
        if (lower(parent_of(file.path)) != lower(folder) || lower(name) == writing || taken(notes / folder, name)) {
          continue;
        }
        if (auto twin = case_swapped(name); twin != name) twins.push_back(std::move(twin));
      }
    }
    const bool twin = !twins.empty() && chance(0.7);
    if (!twin && chance(0.5)) return std::nullopt;
    const auto name = twin ? pick_of(twins) : pick_of(kNoteStems) + ".txt";
    if (lower(name) == writing || taken(notes / folder, name)) return std::nullopt;
    name_race_armed_ = false;
    return std::optional<StatementHook>(
        std::in_place, session.db->connection().handle(), "INSERT OR REPLACE INTO pending_ops",
        [this, &device, path = join(folder, name), twin, done = false]() mutable {
          if (std::exchange(done, true)) return;
          const auto& notes = device.setup().notes_dir;
          if (taken(notes / parent_of(path), name_of(path))) return;
          OwnStep own(*this);
          const auto content = new_content();
          write_file(notes / path, content);
          note_made(device_index(device), path, content);
          log(fmt::format("  while the pass records a write: {}: create {} behind the program's back (n{})",
                          device.setup().device_name, path, content_counter_));
          reach(twin ? "name added during a write: the case-twin of a note the pass brings later"
                     : "name added during a write: another name");
        });
  }

  // A new note here, then a pass killed as Drive receives its first new note (Drive makes it,
  // the pass never hears back); a note Drive got so is then deleted or edited here, and after
  // an edit, often a second pass is killed once it has recovered the upload and the note is
  // deleted or edited again. Drive holds this device's own upload: what changed since
  // changed here, and nowhere else.
  bool killed_at_upload() {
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

  std::size_t device_index(const SimDevice& device) const {
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      if (devices_[i].get() == &device) return i;
    }
    return 0;
  }

  // Many notes in one folder, or that folder deleted: the deletion asks for permission.
  void large_tree_step() {
    if (chance(0.3) && guard_probe()) return;
    OwnStep own(*this);
    if (chance(0.5)) {
      auto& device = any_device();
      const auto& notes = device.setup().notes_dir;
      const Tree tree = local_tree(notes);
      std::map<std::string, int> notes_in;
      for (const auto& [path, content] : tree) {
        if (!content) continue;
        for (auto folder = parent_of(path); !folder.empty(); folder = parent_of(folder)) ++notes_in[folder];
      }
      const auto most = std::ranges::max_element(notes_in, {}, [](const auto& item) { return item.second; });
      const auto name = device.setup().device_name;
      if (most != notes_in.end() && most->second >= 8) {
        const auto folder = most->first;
        if (chance(0.6)) {
          if (!device.manager().delete_item(folder, chance(0.3))) return;
        } else {
          fs::remove_all(notes / folder);
        }
        item_deleted(device_index(device), tree, folder);
        log(fmt::format("{}: delete {} with {} notes", name, folder, most->second));
        return;
      }
      const auto folder = pick_of(kFolderNames);
      if (taken(notes, folder)) return;
      fs::create_directory(notes / folder);
      folder_made(device_index(device), folder);
      const int count = 10 + static_cast<int>(pick(8));
      for (int i = 0; i < count; ++i) {
        const auto path = folder + fmt::format("/bulk {}.txt", i);
        const auto content = new_content();
        write_file(notes / path, content);
        note_made(device_index(device), path, content);
      }
      log(fmt::format("{}: new folder {} with {} notes", name, folder, count));
      return;
    }
    const auto root = drive_root();
    if (!root) return;
    auto [items, files, folders] = drive_view(*root);
    std::map<std::string, int> notes_in;  // folder path -> notes within
    for (const auto& file : files) {
      for (auto folder = parent_of(file.path); !folder.empty(); folder = parent_of(folder)) ++notes_in[folder];
    }
    for (const auto& folder : folders) {
      if (folder.path.empty() || notes_in[folder.path] < 8) continue;
      item_deleted(drive_side(), drive_tree(*root), folder.path, false);
      for (const auto& inner : items) {
        if (!within(inner.path, folder.path)) continue;
        fake_.trash(inner.id);
        if (!inner.folder) trashed_on_drive(inner.content);
      }
      log(fmt::format("Drive: trash {} with {} notes", folder.path, notes_in[folder.path]));
      return;
    }
    const auto name = pick_of(kFolderNames);
    if (drive_sibling_taken(*root, *root, name)) return;
    const auto folder = fake_.add_folder(name, *root);
    folder_made(drive_side(), name);
    const int count = 10 + static_cast<int>(pick(8));
    for (int i = 0; i < count; ++i) {
      const auto content = new_content();
      fake_.add_file(fmt::format("bulk {}.txt", i), folder, content);
      note_made(drive_side(), name + fmt::format("/bulk {}.txt", i), content);
    }
    log(fmt::format("Drive: new folder {} with {} notes", name, count));
  }

  // The large-deletion guard, checked: a device in step with Drive loses ten notes or more
  // that are over half of its notes, or every note, at once. Its next pass must ask before
  // anything reaches Drive, and while the question waits ("Not now") Drive stays as it was.
  // False when the device was not in step with Drive.
  bool guard_probe() {
    auto& device = any_device();
    const auto name = device.setup().device_name;
    const auto& notes = device.setup().notes_dir;
    if (!in_step(device)) return false;
    const Tree tree = local_tree(notes);

    std::map<std::string, int> notes_in;  // top-level item -> notes within
    int total = 0;
    for (const auto& [path, content] : tree) {
      if (!content) continue;
      ++total;
      ++notes_in[path.substr(0, path.find('/'))];
    }
    if (total == 0) return false;
    const auto asks = [&](int deleted) { return deleted >= 10 && 2 * deleted > total; };
    std::vector<std::pair<std::string, int>> folders;
    for (const auto& [top, count] : notes_in) {
      if (!tree.at(top)) folders.emplace_back(top, count);
    }
    std::ranges::stable_sort(folders, std::greater<>(), [](const auto& f) { return f.second; });
    std::vector<std::string> doomed;
    int deleted = 0;
    for (const auto& [folder, count] : folders) {
      if (asks(deleted)) break;
      doomed.push_back(folder);
      deleted += count;
    }
    const bool every = !asks(deleted);
    if (every) {
      doomed.clear();
      for (const auto& [path, content] : tree) {
        if (path.find('/') == std::string::npos) doomed.push_back(path);
      }
      deleted = total;
    }
    {
      OwnStep own(*this);
      const bool through_manager = chance(0.6);
      for (const auto& path : doomed) {
        if (through_manager) {
          if (!device.manager().delete_item(path, chance(0.3))) return true;
        } else {
          fs::remove_all(notes / path);
        }
        item_deleted(device_index(device), tree, path);
      }
      log(fmt::format("{}: delete {} of {} notes{} {}", name, deleted, total, every ? ", every one" : "",
                      through_manager ? "in the window" : "behind the program's back"));
    }
    reach(every ? "large deletion asked (every note)" : "large deletion asked (over half)");
    const int unanswered = 1 + static_cast<int>(pick(2));
    for (int i = 0; i < unanswered; ++i) {
      const auto drive_before = drive_state();
      log(fmt::format("{}: pass", name));
      pass(device, false, false, Answer::NotNow);
      const auto state = device.worker().status.status->clone().state;
      if (state != sync::SyncState::NeedsConfirmation) {
        step_faults_.push_back(fmt::format("{} deleted {} of {} notes and its pass ended in state {} without asking",
                                           name, deleted, total, static_cast<int>(state)));
        return true;
      }
      if (drive_state() != drive_before) {
        step_faults_.push_back(fmt::format("{} deleted {} of {} notes and Drive changed while the question waited",
                                           name, deleted, total));
        return true;
      }
      log(fmt::format("{}: not now", name));
    }
    return true;
  }

  // Every live Drive item by id: its name and its content's digest.
  std::map<std::string, std::pair<std::string, std::string>> drive_live_items() {
    std::map<std::string, std::pair<std::string, std::string>> items;
    for (const auto& file : fake_.files()) {
      if (!file.trashed) items[file.id] = {file.name, file.md5()};
    }
    return items;
  }

  // Every Drive item as it is, for telling whether anything changed.
  std::string drive_state() {
    std::string text;
    for (const auto& file : fake_.files()) {
      text += fmt::format("{} {:?} {} {} {} {}\n", file.id, file.name, fmt::join(file.parents, ","), file.trashed,
                          file.md5(), file.version);
    }
    return text;
  }

  // --- what the engine removed
  // Brackets one of the simulation's own steps: what left a place before it went with the
  // engine, what leaves during it goes with the user or a third party.
  class OwnStep {
   public:
    explicit OwnStep(Scenario& scenario) : scenario_(scenario) {
      if (scenario_.own_step_depth_++ > 0) return;
      scenario_.ledger_.engine_looked(scenario_.place_contents());
      // What the engine made so far is what the step acts on: a conflict copy made earlier
      // in a running pass is a copy already.
      scenario_.observe();
    }
    ~OwnStep() {
      if (--scenario_.own_step_depth_ > 0) return;
      scenario_.ledger_.simulation_looked(scenario_.place_contents());
      // A version the third party wrote may be gone from Drive before the next look.
      scenario_.label_drive_versions();
    }
    OwnStep(const OwnStep&) = delete;
    OwnStep& operator=(const OwnStep&) = delete;

   private:
    Scenario& scenario_;
  };

  // Every note's content below `root`; contents over the size limit are left out, as only
  // the device that wrote them holds them.
  static RemovalLedger::Contents file_contents(const fs::path& root) {
    RemovalLedger::Contents contents;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!fs::is_regular_file(it->symlink_status())) continue;
      if (notes::any_component_ignored(fs::relative(it->path(), root).generic_string())) continue;
      std::error_code size_ec;
      if (fs::file_size(it->path(), size_ec) > kSimMaxFileBytes || size_ec) continue;
      contents.insert(read_file(it->path()));
    }
    return contents;
  }

  // Drive's files, live ones and those in its trash (trashed themselves or below a trashed
  // folder), whichever root folder they lie in.
  std::pair<RemovalLedger::Contents, RemovalLedger::Contents> drive_live_and_trashed() {
    std::map<std::string, FakeFile> files;
    for (auto& file : fake_.files()) files.emplace(file.id, std::move(file));
    RemovalLedger::Contents live, trashed;
    for (const auto& [id, file] : files) {
      if (file.is_folder() || file.content.size() > kSimMaxFileBytes) continue;
      bool in_trash = file.trashed;
      std::string parent = file.parents.empty() ? std::string() : file.parents.front();
      for (int depth = 0; depth < 64 && !in_trash && !parent.empty(); ++depth) {
        const auto it = files.find(parent);
        if (it == files.end()) break;
        in_trash = it->second.trashed;
        parent = it->second.parents.empty() ? std::string() : it->second.parents.front();
      }
      (in_trash ? trashed : live).insert(file.content);
    }
    return {std::move(live), std::move(trashed)};
  }

  // Each device's notes folder, then Drive.
  std::vector<RemovalLedger::Contents> place_contents() {
    std::vector<RemovalLedger::Contents> places;
    for (auto& device : devices_) places.push_back(file_contents(device->setup().notes_dir));
    places.push_back(drive_live_and_trashed().first);
    return places;
  }

  // Each place's trash: a device's Trash folder and its system trash stand-in, Drive's trash.
  std::vector<RemovalLedger::Contents> trash_contents() {
    std::vector<RemovalLedger::Contents> trashes;
    for (auto& device : devices_) {
      auto contents = file_contents(device->setup().trash_dir());
      contents.merge(file_contents(device->setup().recycle_dir()));
      trashes.push_back(std::move(contents));
    }
    trashes.push_back(drive_live_and_trashed().second);
    return trashes;
  }

  std::vector<std::string> place_names() const {
    std::vector<std::string> names;
    for (const auto& device : devices_) names.push_back(device->setup().device_name + "'s notes folder");
    names.push_back("Drive");
    return names;
  }

  // After each pass: what left a place during it, and is in no place now, went with the
  // engine. (A pass run inside one of the simulation's own steps waits for its end.)
  void engine_looked() {
    if (own_step_depth_ == 0) ledger_.engine_looked(place_contents());
  }

  void reach(const std::string& what) { ++reached_[what]; }

  // Which device Drive names for each content it holds now.
  void label_drive_versions() {
    for (const auto& file : fake_.files()) {
      if (file.is_folder()) continue;
      const auto device = file.app_properties.find(std::string(sync::google_drive::kDeviceProperty));
      oracle_.labelled(file.content, device == file.app_properties.end() ? "cloud" : device->second);
    }
  }

  // Which device wrote each file Drive holds at a conflict copy's name.
  void tag_drive_copies(const std::string& root) {
    for (const auto& item : drive_items(root)) {
      if (item.folder || !is_conflict_copy_name(item.path)) continue;
      const auto file = fake_.file(item.id);
      if (!file) continue;
      const auto device = file->app_properties.find(std::string(sync::google_drive::kDeviceProperty));
      oracle_.copy_on_drive(item.path, item.content, device == file->app_properties.end() ? "cloud" : device->second);
    }
  }

  std::vector<std::string> device_names() const {
    std::vector<std::string> names;
    for (const auto& device : devices_) names.push_back(device->setup().device_name);
    return names;
  }

  // Notes which device Drive names for each content, and the conflict copies the engine
  // made, from what every tree holds now.
  void observe() {
    label_drive_versions();
    std::vector<Tree> trees;
    for (auto& device : devices_) trees.push_back(local_tree(device->setup().notes_dir));
    if (const auto root = drive_root()) {
      tag_drive_copies(*root);
      trees.push_back(drive_tree(*root));
    }
    std::vector<const Tree*> views;
    for (const auto& tree : trees) views.push_back(&tree);
    oracle_.observe(views, drive_before_, device_names());
    drive_before_.clear();
    if (drive_root()) {
      for (const auto& [path, content] : trees.back()) {
        if (content) drive_before_.insert(*content);
      }
    }
  }

  Tree drive_tree(const std::string& root) {
    return tree_of(drive_items(root), [](const DriveItem&) { return true; });
  }

  static Tree tree_of(const std::vector<DriveItem>& items, const std::function<bool(const DriveItem&)>& taken) {
    Tree tree;
    int twin = 0;
    for (const auto& item : items) {
      if (!taken(item)) continue;
      // Twins on Drive are both kept.
      auto path = tree.contains(item.path) ? fmt::format("{} <twin {}>", item.path, ++twin) : item.path;
      tree[path] = item.folder ? std::nullopt : std::optional<std::string>(item.content);
    }
    return tree;
  }

  // "=n7" for the content written at step tag n7.
  static std::string content_tag(std::string_view content) {
    const auto start = content.find(" n");
    if (start == std::string_view::npos) return "=?";
    const auto end = content.find(' ', start + 1);
    return "=" + std::string(content.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
  }

  void trace_trees() {
    std::string text = "    trees:";
    for (auto& device : devices_) {
      text += "\n      " + device->setup().device_name + ":";
      for (const auto& [path, content] : local_tree(device->setup().notes_dir)) {
        text += fmt::format(" {:?}{}", path, content ? content_tag(*content) : "/");
      }
    }
    if (const auto root = drive_root()) {
      text += "\n      Drive:";
      for (const auto& item : drive_items(*root)) {
        text += fmt::format(" {:?}{}", item.path, item.folder ? "/" : content_tag(item.content));
      }
    }
    log(std::move(text));
  }

  // Where a killed pass dies instead of around a random one of its first requests: once Drive
  // has carried out the first request of this kind, before the reply reaches the pass.
  struct KillAt {
    Target request;
    const char* when;  // for the steps: "as Drive receives a new note"
  };

  // True when the pass was killed, false when it ended first.
  bool killed_pass(SimDevice& device, std::optional<KillAt> at = std::nullopt) {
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
    const auto before = drive_contents();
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

  void random_step() {
    if (offline_left_ > 0 && --offline_left_ == 0) log(fmt::format("{}: online", offline_device_->setup().device_name));
    const auto roll = pick(100);
    if (roll < 12 && theme_step()) return;
    if (roll < 45) return local_step(any_device());
    if (roll < 60) return drive_step();
    auto& device = any_device();
    if (!options_.pass_runner.empty() && !offline(device) && chance(0.15)) {
      killed_pass(device);
      return;
    }
    if (options_.faults && chance(0.35)) inject_faults();
    log(fmt::format("{}: pass{}", device.setup().device_name, offline(device) ? " (offline)" : ""));
    pass(device, false);
  }

  // Everything syncs until neither device nor Drive changes in two rounds.
  void settle() {
    log("settle");
    fake_.clear_failures();
    offline_left_ = 0;
    std::string last;
    int quiet = 0;
    for (int round = 0; round < 12 && quiet < 2; ++round) {
      for (auto& device : devices_) pass(*device, true);
      std::string now = snapshot();
      quiet = now == last ? quiet + 1 : 0;
      last = std::move(now);
    }
    if (quiet < 2) settled_error_ = "the devices did not settle within 12 rounds";
  }

  std::string snapshot() {
    std::string text;
    for (auto& device : devices_) {
      for (const auto& [path, content] : local_tree(device->setup().notes_dir)) {
        text += path + "=" + content.value_or("<dir>") + "\n";
      }
      text += "--\n";
    }
    for (const auto& file : fake_.files()) {
      text += fmt::format("{} {} {} {}\n", file.id, file.name, file.trashed, file.version);
    }
    return text;
  }

  // --- the checks, none of them through the engine's code
  std::string check() {
    std::string failures = settled_error_;
    auto fail = [&](std::string text) {
      if (!failures.empty()) failures += "\n";
      failures += text;
    };

    for (auto& device : devices_) {
      const auto status = device->worker().status.status->clone();
      if (status.state != sync::SyncState::Synced && status.state != sync::SyncState::Conflict) {
        fail(fmt::format("{} ends in state {} ({})", device->setup().device_name, static_cast<int>(status.state),
                         status.last_error.value_or("")));
      }
    }

    std::vector<Tree> trees;  // each device's notes folder, then Drive
    for (auto& device : devices_) trees.push_back(local_tree(device->setup().notes_dir));
    const auto root = drive_root();
    if (!root) {
      if (!trees[0].empty()) fail("no Drive folder was ever made");
    } else {
      std::map<std::string, int> per_path;
      for (const auto& item : drive_items(*root)) {
        if (++per_path[lower(item.path)] == 2) fail("two Drive items for " + item.path);
      }
      tag_drive_copies(*root);
      trees.push_back(drive_tree(*root));
      fail_orphans(*root, fail);
    }
    const auto comparable = without_over_size(trees);
    for (std::size_t i = 1; i < comparable.size(); ++i) {
      const bool drive = root && i + 1 == comparable.size();
      const std::string name = drive ? "Drive" : folder_names_[i];
      if (comparable[0] != comparable[i]) {
        fail(fmt::format("notes folder A and {} differ:", name) +
             describe_tree_difference(comparable[0], comparable[i], "A", name));
      }
    }

    std::vector<const Tree*> live, synced;
    for (const auto& tree : trees) live.push_back(&tree);
    for (const auto& tree : comparable) synced.push_back(&tree);
    std::multiset<std::string> trashes;
    for (auto& device : devices_) {
      for (const auto& dir : {device->setup().trash_dir(), device->setup().recycle_dir()}) {
        for (const auto& [path, content] : local_tree(dir)) {
          if (content) trashes.insert(*content);
        }
      }
    }
    for (const auto& file : fake_.files()) {
      if (file.trashed) trashes.insert(file.content);
    }
    oracle_.observe(live, drive_before_, device_names());
    for (const auto& fault : oracle_.check(live, synced, trashes)) {
      if (fault.starts_with(kNumberedAlone) || fault.starts_with(kFolderBack)) {
        known_faults_.push_back(fault);
        reach(fault.starts_with(kNumberedAlone) ? "known engine fault: numbered name" : "known engine fault: folder back");
      } else {
        fail(fault);
      }
    }
    for (const auto& fault : step_faults_) fail(fault);
    {
      // What the settle removed was the engine's too.
      ledger_.engine_looked(place_contents());
      RemovalLedger::Contents live_anywhere;
      for (const Tree* tree : live) {
        for (const auto& [path, content] : *tree) {
          if (content) live_anywhere.insert(*content);
        }
      }
      auto replaced = edited_over_;
      replaced.merge(oracle_.copied());
      for (const auto& fault : ledger_.check(place_names(), trash_contents(), live_anywhere, replaced)) {
        fail(fault);
      }
    }

    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(base_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->path().filename().string().starts_with(".qmrx-tmp-")) fail("temporary file left: " + it->path().string());
    }
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(base_)) top.insert(entry.path().filename().string());
    std::set<std::string> expected_top(folder_names_.begin(), folder_names_.end());
    expected_top.insert("outside");
    if (top != expected_top) fail("something was written beside the devices' folders");
    if (local_tree(base_ / "outside") != Tree{{"keep.txt", "nothing may touch this\n"}}) {
      fail("the folder outside the devices was changed");
    }
    for (const auto& device : folder_names_) {
      std::set<std::string> inside;
      for (const auto& entry : fs::directory_iterator(base_ / device)) inside.insert(entry.path().filename().string());
      if (inside != std::set<std::string>{"data", "notes"}) fail("something was written beside device folders");
    }
    return failures;
  }

  template <class Fail>
  void fail_orphans(const std::string& root, Fail& fail) {
    std::map<std::string, FakeFile> files;
    for (auto& file : fake_.files()) files.emplace(file.id, std::move(file));
    std::vector<const FakeFile*> roots;
    for (const auto& [id, file] : files) {
      if (file.trashed) continue;
      if (file.parents.empty() || file.parents.front() == fake_.root_id()) {
        if (file.name == kRootFolderName && file.mime_type == kFolderMime) {
          roots.push_back(&file);
        } else {
          fail("a Drive item outside the notes folder: " + file.name);
        }
        continue;
      }
      if (!files.contains(file.parents.front())) fail("an orphaned Drive item: " + file.name);
    }
    (void)root;
    if (roots.empty()) return;
    // Several root folders may stay, but every device ends on the first of them: marked
    // ones first, then the oldest, then by id.
    const auto order = [](const FakeFile* f) {
      return std::tuple(!f->app_properties.contains("qmrxRoot"), f->created_time, f->id);
    };
    // A root folder taken out of Drive's trash is no one's to move to.
    if (restored_root_ && roots.size() > 1) {
      std::erase_if(roots, [&](const FakeFile* f) { return f->id == *trashed_root_; });
    }
    const FakeFile* first = *std::ranges::min_element(roots, {}, order);
    for (auto& device : devices_) {
      if (!device->is_open()) continue;
      std::string used = "<none>";
      if (auto db = device->worker().database()) {
        if (auto id = db->meta_get(sync::meta_key::root_folder_id); id && *id) used = **id;
      }
      if (used != first->id) {
        fail(fmt::format("{} syncs with the root folder {}, not the first of {}: {}", device->setup().device_name,
                         used, roots.size(), first->id));
      }
    }
  }

  ScenarioOptions options_;
  std::mt19937_64 rng_;
  // Variants added to a step after seeds were found with it: drawn apart from `rng_`, so that
  // a seed that does not take one keeps its steps.
  std::mt19937_64 later_variants_;
  fs::path base_;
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


}  // namespace

ScenarioResult run_scenario(const ScenarioOptions& options) { return Scenario(options).run(); }

std::string scenario_theme(const ScenarioOptions& options) {
  std::mt19937_64 rng(options.seed);
  return kThemeNames[static_cast<std::size_t>(choose_theme(options, rng))];
}

std::vector<std::string> theme_names() { return {std::begin(kThemeNames), std::end(kThemeNames)}; }

std::optional<::qmrx::fs::RenameSupport> rename_support_named(std::string_view name) {
  for (const auto& [value, known] : kRenameSupportNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

std::string describe_failure(std::uint64_t seed, const ScenarioResult& result) {
  std::string text = fmt::format("seed {} ({}): {}", seed, result.theme, result.failure);
  for (std::size_t i = 0; i < result.steps.size(); ++i) text += fmt::format("\n  step {}: {}", i + 1, result.steps[i]);
  return text;
}

}  // namespace qmrx::testing::sim
