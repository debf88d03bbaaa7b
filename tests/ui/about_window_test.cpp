#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <algorithm>
#include <future>
#include <optional>
#include <thread>

#include "app/note_test_support.h"
#include "ui/about_window.h"
#include "update/update_site.h"

namespace qmrx::app {
namespace {

using namespace update::check_state;

struct AboutFixture : NotesFixture {
  AboutFixture() {
    app->about_open = true;
    step();
  }

  std::vector<std::string> texts() {
    step();
    std::vector<std::string> out;
    for (const auto& item : ui::about_layout()) out.push_back(item.text);
    return out;
  }
  bool shows(std::string_view text) {
    const auto all = texts();
    return std::ranges::find(all, text) != all.end();
  }
  const ui::AboutItem* item(std::string_view text) {
    for (const auto& i : ui::about_layout()) {
      if (i.text == text) return &i;
    }
    return nullptr;
  }
  // The item once the window's size has settled: an auto-sized window whose long paths
  // wrap can take a few frames to find its size, and moves its items while it does.
  const ui::AboutItem* settled_item(std::string_view text) {
    std::optional<ImRect> last;
    for (int frame = 0; frame < 10; ++frame) {
      step();
      const auto* found = item(text);
      if (!found) return nullptr;
      const ImRect rect = found->rect;
      if (last && last->Min.x == rect.Min.x && last->Min.y == rect.Min.y && last->Max.x == rect.Max.x &&
          last->Max.y == rect.Max.y) {
        return found;
      }
      last = rect;
    }
    return item(text);
  }
};

TEST(AboutWindow, ShowsTheProductTheDataLocationsAndTheBuildLine) {
  AboutFixture f;
  const auto& paths = f.app->paths;
  const std::vector<std::string> all = f.texts();
  const std::vector<std::string> expected_in_order = {
      "Quillmarrowex v2.0.5",
      "Quillmarrowex \u2014 a simple, fast, local-first notepad with Google Drive sync.",
      "Check for updates",
      "Notes", paths.notes_dir.string(),
      "Backup", paths.backups_dir.string(),
      "Settings", paths.config_file.string(),
      "Internal data (sync db, trash)", paths.internal_dir.string(),
      ui::build_line(),
  };
  auto at = all.begin();
  for (const auto& text : expected_in_order) {
    at = std::find(at, all.end(), text);
    EXPECT_NE(at, all.end()) << "missing or out of order: " << text;
  }
  EXPECT_TRUE(ui::build_line().ends_with(" \u00b7 Dear ImGui 1.92.2b \u00b7 linux x86_64")) << ui::build_line();
  for (const auto& path : {paths.notes_dir, paths.backups_dir, paths.config_file, paths.internal_dir}) {
    const auto* link = f.settled_item(path.string());
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->link);
  }
  // The CJK font line only with a font.
  f.app->cjk_font_label = "Noto Sans CJK TC (/fonts/noto.ttc)";
  EXPECT_TRUE(f.shows("CJK font: Noto Sans CJK TC (/fonts/noto.ttc)"));
  f.app->cjk_font_label.clear();
  EXPECT_EQ(std::ranges::count_if(f.texts(), [](const std::string& t) { return t.starts_with("CJK font"); }), 0);
}

TEST(AboutWindow, EachCheckStateShowsItsResult) {
  struct Case {
    const char* name;
    update::UpdateCheckState state;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"idle", Idle{}, {}, {"Checking…"}},
      {"checking", Checking{}, {"Checking…"}, {}},
      {"failed: the text is drawn as it is", Failed{"boom {} %s %n"}, {"Could not check for updates: boom {} %s %n"}, {}},
      {"failed transfer: said in words, without the address",
       Failed{"error sending request for url (https://quillmarrowex.invalid/software/api.php?app=x): "
              "Timeout was reached: Resolving timed out after 15000 milliseconds"},
       {"Could not check for updates: The update site did not answer in time."}, {}},
      {"unreachable", Failed{"error sending request for url (https://h.invalid/a): Couldn't resolve host name"},
       {"Could not check for updates: Could not reach the update site."}, {}},
      {"error status", Failed{"HTTP status client error (404 Not Found) for url (https://h.invalid/a)"},
       {"Could not check for updates: The update site answered with an error (404 Not Found)."}, {}},
      {"newer with notes", Done{{"2.1.0", "https://x.example", "Faster %s.", true}},
       {"New version available: v2.1.0", "Open download page", "Faster %s."}, {}},
      {"newer without notes", Done{{"2.1.0", "https://x.example", "", true}},
       {"New version available: v2.1.0", "Open download page"}, {""}},
      {"not newer: no notes", Done{{"2.0.5", "https://x.example", "old notes", false}},
       {"You have the latest version (v2.0.5)"}, {"old notes", "Open download page"}},
  };
  AboutFixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.app->update_check = c.state;
    const auto all = f.texts();
    for (const auto& text : c.shown) EXPECT_NE(std::ranges::find(all, text), all.end()) << text;
    for (const auto& text : c.absent) EXPECT_EQ(std::ranges::find(all, text), all.end()) << text;
  }
  // The window's texts follow the language at once; the result stays.
  f.app->settings.language = config::Language::zh;
  f.app->update_check = Failed{"x"};
  EXPECT_TRUE(f.shows("檢查更新"));
  EXPECT_TRUE(f.shows("無法檢查更新：x"));
  f.app->update_check = Failed{"error decoding response body for url (https://h.invalid/a): Timeout was reached"};
  EXPECT_TRUE(f.shows("無法檢查更新：更新網站在時限內沒有回應。"));
  // The credit line is in the window's language too.
  EXPECT_TRUE(f.shows("由 Quillmarrowex 開發者 製作"));
  f.app->settings.language = config::Language::en;
  EXPECT_TRUE(f.shows("by the Quillmarrowex developers"));
}

// A path that fits its column stays on one line from the first frame on; one that does not
// breaks after a "/" and stays within the window. The column's width used to be taken from
// the frame before, which at the window's first frame broke every path at every "/", and
// the narrow column that made kept them so.
TEST(AboutWindow, PathsBreakOnlyWhereTheyDoNotFit) {
  AboutFixture f;
  std::string long_path = "/srv";
  for (int i = 0; i < 14; ++i) long_path += fmt::format("/folder-{:02}", i);
  f.app->paths.backups_dir = "/srv/notes/Backups";
  f.app->paths.config_file = long_path + "/config.toml";
  f.app->about_open = false;
  f.step();
  f.app->about_open = true;
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    f.step();
    const auto* label = f.item("Backup");
    const auto* short_path = f.item("/srv/notes/Backups");
    const auto* long_one = f.item(long_path + "/config.toml");
    ASSERT_TRUE(label && short_path && long_one);
    const float line = label->rect.GetHeight();
    EXPECT_LT(short_path->rect.GetHeight(), 1.5f * line) << "one line";
    EXPECT_GT(long_one->rect.GetHeight(), 1.5f * line) << "broken";
    ImGuiWindow* window = ImGui::FindWindowByName("###about");
    ASSERT_TRUE(window);
    EXPECT_LE(long_one->rect.Max.x, window->Pos.x + window->Size.x - window->WindowPadding.x + 0.5f) << "inside";
    // Two or three lines, not one per folder.
    EXPECT_LT(long_one->rect.GetHeight(), 4.5f * line);
  }
}

TEST(AboutWindow, TheButtonStartsACheckWhoseResultReplacesTheLastOne) {
  httplib::Server server;
  const int port = server.bind_to_any_port("127.0.0.1");
  // The reply waits until the test has seen the spinner, so no frame can take the result early.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server.Get("/software/api.php", [released](const httplib::Request&, httplib::Response& res) {
    released.wait();
    res.set_content(R"({"ok":true,"latest_version":"9.0","release_notes":"Nine."})", "application/json");
  });
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  ::setenv(update::kUpdateTestBaseVariable, ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);

  AboutFixture f;
  f.app->update_check = Failed{"earlier"};
  f.texts();
  const auto* button = f.settled_item("Check for updates");
  ASSERT_TRUE(button);
  f.harness.move_mouse(button->rect.GetCenter());
  f.step();
  ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, true);
  f.step();
  ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, false);
  f.step();
  // The spinner replaces the result in the frame of the click.
  EXPECT_TRUE(std::holds_alternative<Checking>(f.app->update_check));
  EXPECT_TRUE(f.shows("Checking…"));
  EXPECT_FALSE(f.shows("Could not check for updates: earlier"));

  // Closed meanwhile, the window shows the result when opened again.
  f.app->about_open = false;
  release.set_value();
  EXPECT_TRUE(f.step_until([&] { return !std::holds_alternative<Checking>(f.app->update_check); }));
  f.app->about_open = true;
  EXPECT_TRUE(f.shows("New version available: v9.0"));
  EXPECT_TRUE(f.shows("Nine."));

  ::unsetenv(update::kUpdateTestBaseVariable);
  server.stop();
  listener.join();
}

}  // namespace
}  // namespace qmrx::app
