/*
 * Runs App::apply_settings on a real App in a temporary folder and checks what follows from one
 * edited copy: the running settings, config.toml, the theme, the notes folder and the message to
 * the sync worker. Each test clones the running settings, edits the clone and applies it, so a
 * field the running program changed after the clone differs between the two. Where the worker
 * matters, a fake one is put in first and its command channel is read afterwards. Tree listings
 * and watcher news come as background events, so those checks draw frames until the result shows.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/settings_apply.h"
#include "app_test_support.h"
#include "sync/worker/worker_handle.h"
#include "support/log_capture.h"
#include "ui/style.h"

namespace qmrx::app {
namespace {

// Empties the channel and keeps just the settings updates, dropping other commands on the way. A
// size of 1 therefore means one update since the channel was last emptied, whatever else was sent
// between.
std::vector<sync::WorkerSettings> sent_settings(const ChannelPtr<sync::WorkerCommand>& commands) {
  std::vector<sync::WorkerSettings> out;
  while (auto command = commands->try_recv()) {
    if (auto* update = std::get_if<sync::WorkerCommand::UpdateSettings>(&command->value)) out.push_back(update->settings);
  }
  return out;
}

// Looks at the top level of the tree only; a note inside a subfolder is not found.
bool tree_has(const std::vector<notes::TreeNode>& tree, std::string_view name) {
  return std::any_of(tree.begin(), tree.end(), [&](const notes::TreeNode& n) { return n.name == name; });
}

TEST(SettingsApply, NotesFolderComparisonTrimsOnly) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  // Spaces at either end do not count, and blank text equals empty text. Letter case and a closing
  // slash do count, so "/data/notes/" and "/data/notes" are two folders here.
  const Case cases[] = {
      {"/data/notes", "/data/notes ", true}, {" /data/notes", "/data/notes", true}, {"", "  ", true},
      {"/data/Notes", "/data/notes", false}, {"/data/notes/", "/data/notes", false}, {"", "/data/notes", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_notes_folder(c.a, c.b), c.same) << c.a << "|" << c.b;
}

TEST(SettingsApply, LanguageTakesEffectSavesAndTellsTheWorker) {
  AppFixture f;
  // The fake worker has to be in place before the settings are applied, or the update would go to
  // a channel this test does not read.
  auto commands = fake_worker(*f.app);
  config::Settings edited = f.app->settings.clone();
  edited.language = config::Language::en;
  edited.font_size = 500.0f;  // brought within its limit
  f.app->apply_settings(edited);

  EXPECT_EQ(f.app->settings.language, config::Language::en);
  EXPECT_EQ(f.app->settings.font_size, config::kMaxFontSize);
  // A clear flag means the save already happened inside apply_settings, so the file can be read at
  // once without waiting for the periodic save.
  EXPECT_FALSE(f.app->settings_dirty);
  std::ifstream file(f.root() / "config.toml");
  std::string content((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(content.find("en"), std::string::npos);
  const auto sent = sent_settings(commands);
  ASSERT_EQ(sent.size(), 1u);
  // The worker gets the resolved folder path, not the text typed in the settings.
  EXPECT_EQ(sent[0].notes_dir, f.app->paths.notes_dir);
  EXPECT_FALSE(f.app->dialog);
}

TEST(SettingsApply, LiveOnlyFieldsKeepTheirRunningValues) {
  AppFixture f;
  config::Settings edited = f.app->settings.clone();
  // Meanwhile the running program opened a note, searched and paused sync.
  f.app->settings.last_opened = "later.txt";
  // These values are set after the clone was taken, so the edited copy still holds the older ones.
  // Taking the copy over whole would undo them.
  f.app->settings.search_history = {"newer", "older"};
  f.app->settings.sync.paused = true;
  // Flipping the current value makes this a real change whatever the default is, which shows that
  // ordinary fields still come from the copy.
  edited.word_wrap = !edited.word_wrap;
  f.app->apply_settings(edited);
  EXPECT_EQ(f.app->settings.last_opened, "later.txt");
  EXPECT_EQ(f.app->settings.search_history, (std::vector<std::string>{"newer", "older"}));
  EXPECT_TRUE(f.app->settings.sync.paused);
  EXPECT_EQ(f.app->settings.word_wrap, edited.word_wrap);
}

TEST(SettingsApply, ThemeAndSchemeFollow) {
  AppFixture f;
  config::Settings edited = f.app->settings.clone();
  edited.theme = config::ThemeChoice::dark;
  edited.color_scheme = config::ColorScheme::red;
  f.app->apply_settings(edited);
  EXPECT_EQ(f.app->ui->theme_preference(), ui::ThemePreference::Dark);
  EXPECT_EQ(ui::current_color_scheme(), static_cast<std::uint8_t>(config::ColorScheme::red));
  // The colour scheme is read through a free function and not from this App, so default settings
  // are applied last to keep red from carrying over into later tests.
  f.app->apply_settings(config::Settings{});
}

TEST(SettingsApply, NewNotesFolderSwitchesEverythingOver) {
  AppFixture f;
  auto commands = fake_worker(*f.app);
  const auto old_dir = f.app->paths.notes_dir;
  std::ofstream(old_dir / "old-note.txt") << "old";
  const auto new_dir = f.root() / "elsewhere" / "notes";
  f.app->open_note = note("old-note.txt", "unsaved edit", true, true);

  // A listing of the old folder, requested before the switch, arrives after it.
  f.app->refresh_tree();
  // The generation marks the listing as the answer to an earlier request; after the switch such an
  // answer must not replace the new folder's tree.
  const std::uint64_t old_generation = 2;
  notes::TreeNode stale;
  stale.name = "stale-marker";
  stale.path = "stale-marker";
  f.app->events->send(BackgroundEvent{BackgroundEvent::TreeListing{old_generation, {stale}}});

  // A search of the old folder runs and has hits: their paths name the old folder's notes.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The test keeps its own reference to the cancel flag, so it can still see that the search was
  // told to stop after the App has let go of the handle.
  f.app->search.running = notes::SearchHandle{cancel, 7};
  f.app->search.current_id = 7;
  notes::SearchHit old_hit;
  old_hit.path = "old-note.txt";
  f.app->search.hits = {old_hit};
  f.app->search.status = SearchOutcome{83, 1};

  config::Settings edited = f.app->settings.clone();
  // The closing space checks two things at once: the folder in use is the trimmed path, while the
  // setting keeps the text as typed.
  edited.notes_dir = new_dir.string() + " ";
  f.app->apply_settings(edited);

  EXPECT_TRUE(cancel->load());
  EXPECT_FALSE(f.app->search.running);
  EXPECT_TRUE(f.app->search.hits.empty());
  EXPECT_FALSE(f.app->search.status);
  // With a new id, late results that still carry id 7 no longer match the current search.
  EXPECT_NE(f.app->search.current_id, 7u);
  EXPECT_TRUE(std::filesystem::is_directory(new_dir));
  EXPECT_EQ(f.app->paths.notes_dir, new_dir);
  ASSERT_TRUE(f.app->notes);
  EXPECT_EQ(f.app->notes->root(), new_dir);
  // The untrimmed text is what is kept.
  EXPECT_EQ(f.app->settings.notes_dir, new_dir.string() + " ");
  // Unsaved edits of the old folder's note are dropped unwritten; the new folder's Todo note opens.
  ASSERT_TRUE(f.app->open_note);
  EXPECT_EQ(f.app->open_note->path, "start.txt");
  EXPECT_FALSE(f.app->open_note->dirty);
  EXPECT_TRUE(std::filesystem::exists(new_dir / "start.txt"));
  std::ifstream old_file(old_dir / "old-note.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(old_file)), {}), "old");
  // value_or turns a missing notice into a failed comparison instead of reading an empty optional.
  EXPECT_EQ(f.app->notice.value_or(Notice{}).text, f.app->text(191));
  const auto sent = sent_settings(commands);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].notes_dir, new_dir);

  // This frame takes in the stale listing queued above, so the two checks below look at the tree
  // after it was handled.
  f.step();
  EXPECT_FALSE(tree_has(f.app->tree, "stale-marker"));
  EXPECT_FALSE(tree_has(f.app->tree, "old-note.txt"));

  // The tree and the watcher now follow the new folder.
  std::ofstream(new_dir / "new-note.txt") << "new";
  f.app->refresh_tree();
  ASSERT_TRUE(f.step_until([&] { return tree_has(f.app->tree, "new-note.txt"); }));
  EXPECT_FALSE(tree_has(f.app->tree, "old-note.txt"));
  ASSERT_TRUE(f.app->watcher);
  // Nothing calls refresh_tree after this write, so the note can reach the tree only through the
  // watcher on the new folder.
  std::ofstream(new_dir / "watched.txt") << "w";
  ASSERT_TRUE(f.step_until([&] { return tree_has(f.app->tree, "watched.txt"); }));

  // Applying the same copy again switches nothing.
  f.app->open_note = note("new-note.txt", "kept", true, true);
  // A switch would drop the unsaved note, as it did above; the text "kept" still being there shows
  // that none happened.
  f.app->apply_settings(edited);
  ASSERT_TRUE(f.app->open_note);
  EXPECT_EQ(f.app->open_note->text, "kept");
}

TEST(SettingsApply, UnusableFolderKeepsTheCurrentOneAndAppliesTheRest) {
  AppFixture f;
  f.app->settings.language = config::Language::en;
  const auto blocker = f.root() / "a-file";
  std::ofstream(blocker) << "x";
  const auto before = f.app->paths.notes_dir;
  config::Settings edited = f.app->settings.clone();
  edited.font_size = 30.0f;
  // The parent of this path is a regular file, so the folder cannot be created.
  edited.notes_dir = (blocker / "notes").string();
  f.app->apply_settings(edited);

  ASSERT_TRUE(f.app->dialog);
  const auto* error = std::get_if<dialog::Error>(&*f.app->dialog);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->title, "Error");
  // Only the start is compared, because the reason after the last colon depends on the system.
  EXPECT_TRUE(error->message.starts_with("Cannot use this Notepad folder: " + edited.notes_dir + ": "))
      << error->message;
  EXPECT_EQ(f.app->paths.notes_dir, before);
  // The refused folder text is not kept either, so the settings and the folder in use stay in step
  // while the font size changes.
  EXPECT_EQ(f.app->settings.notes_dir, "");
  EXPECT_EQ(f.app->settings.font_size, 30.0f);
}

TEST(SettingsApply, EmptyFolderTextMeansTheDefaultFolder) {
  AppFixture f;
  const auto custom = f.root() / "custom";
  config::Settings edited = f.app->settings.clone();
  // Moving away first makes the return to the default folder a real switch; the App starts in that
  // folder.
  edited.notes_dir = custom.string();
  f.app->apply_settings(edited);
  ASSERT_EQ(f.app->paths.notes_dir, custom);
  edited.notes_dir = "";
  f.app->apply_settings(edited);
  EXPECT_EQ(f.app->paths.notes_dir, f.root() / "Notes");
  EXPECT_EQ(f.app->notes->root(), f.root() / "Notes");
}

// When the settings cannot be saved, OK says so in the error dialog, as a failed save of a
// note does, and the settings still take effect. A file kept as it was found at the start
// is never saved over, by OK or by the periodic save, nor logged again.
TEST(SettingsApply, OkSaysWhenTheSettingsCannotBeSaved) {
  struct Case {
    const char* name;
    bool kept_at_start;  // else the write fails: a folder stands at the file's name
    std::string_view reason;
  };
  const Case cases[] = {
      {"kept at start", true, "config.toml could not be read at start, so it is not saved over: Permission denied"},
      {"write fails", false, "not a regular file"},
  };
  // One capture spans both cases, so each case notes the line count before it applies anything and
  // compares against that.
  testing::LogCapture captured(log::target::app);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture f;
    const auto file = f.root() / "config.toml";
    if (c.kept_at_start) {
      std::ofstream(file) << "theme = \"dark\"\n";
      // Set by hand, this stands for a start at which the file could not be read; the file itself
      // is readable, so its content can be checked below.
      f.app->settings_file_kept = Error(std::string(c.reason));
    } else {
      std::filesystem::remove(file);
      // A folder under the file's name makes the write itself fail, whatever the user's rights
      // are.
      std::filesystem::create_directory(file);
    }
    const auto logged_before = captured.lines().size();
    config::Settings edited = f.app->settings.clone();
    edited.language = config::Language::en;
    f.app->apply_settings(edited);

    EXPECT_EQ(f.app->settings.language, config::Language::en);
    const auto* error = f.app->dialog ? std::get_if<dialog::Error>(&*f.app->dialog) : nullptr;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message.starts_with("The settings could not be saved: ")) << error->message;
    EXPECT_TRUE(error->message.ends_with(c.reason)) << error->message;

    // Marking the settings as changed and calling save plays the periodic save. The flag is
    // cleared in both cases even though nothing was written, so a failed save is not tried again
    // on every round.
    f.app->settings_dirty = true;
    f.app->save();
    EXPECT_FALSE(f.app->settings_dirty);
    if (c.kept_at_start) {
      std::ifstream kept(file);
      // The theme line is still alone in the file, so neither OK nor the later save wrote over it.
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "theme = \"dark\"\n");
      EXPECT_EQ(captured.lines().size(), logged_before);
    }
  }
}

}  // namespace
}  // namespace qmrx::app
