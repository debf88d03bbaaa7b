// The Appearance, Editor, Files and Advanced pages of the settings window.

#include <imgui.h>
#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "platform/folder_chooser.h"
#include "ui/file_manager.h"
#include "ui/ideograph_wrap.h"
#include "ui/settings_window.h"
#include "ui/settings_window_field.h"
#include "ui/settings_window_grid.h"
#include "ui/style.h"
#include "ui/text.h"
#include "util/unicode.h"

namespace qmrx::ui {
namespace {

// One button of a group over an enum field: marked while the field holds `value`, and a click
// stores it. The number in the ID is the enum's own, so buttons of two groups in one card may
// share it and are then told apart by their labels.
template <class T>
void radio(std::string_view label, T& field, T value) {
  const std::string id = fmt::format("{}##{}", label, static_cast<int>(value));
  if (ImGui::RadioButton(id.c_str(), field == value)) field = value;
}

void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

void weak_small(std::string_view s) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
  ideograph_wrapped_text(s);
  ImGui::PopStyleColor();
}

void appearance_page(app::App& app, config::Settings& pending) {
  begin_settings_card("language", app.text(197));
  // Each language is named in itself, so these labels stay the same whatever language the window
  // is in.
  radio("繁體中文", pending.language, config::Language::zh);
  ImGui::SameLine();
  radio("English", pending.language, config::Language::en);
  end_settings_card();

  begin_settings_card("look", app.text(198));
  if (begin_grid("look")) {
    // The toolbar's word for the theme, with the colon its neighbours end with.
    grid_row(fmt::format("{}{}", app.text(21), app.settings.language == config::Language::zh ? "\uFF1A" : ":"));
    radio(app.text(176), pending.theme, config::ThemeChoice::system);
    ImGui::SameLine();
    radio(app.text(177), pending.theme, config::ThemeChoice::light);
    ImGui::SameLine();
    radio(app.text(178), pending.theme, config::ThemeChoice::dark);
    grid_row(app.text(230));
    // The order must follow the palettes' order, because the loop passes the index to
    // scheme_label_color as the scheme number: i = 1 pairs ColorScheme::red with the palette whose
    // accent is 0xB8424F.
    const config::ColorScheme schemes[] = {config::ColorScheme::blue, config::ColorScheme::red,
                                           config::ColorScheme::gray};
    for (std::size_t i = 0; i < 3; ++i) {
      if (i > 0) ImGui::SameLine();
      ImGui::PushStyleColor(ImGuiCol_Text, scheme_label_color(static_cast<std::uint8_t>(i), app.ui->dark_style()));
      radio(app.text(scheme_name_text(schemes[i], app.ui->dark_style())), pending.color_scheme, schemes[i]);
      ImGui::PopStyleColor();
    }
    end_grid();
  }
  end_settings_card();
}

void editor_page(app::App& app, config::Settings& pending) {
  begin_settings_card("display", app.text(199));
  if (begin_grid("editor")) {
    grid_row(app.text(179));
    // The slider works on whole numbers: a stored 15.5 shows as 15. The field is written only when
    // the slider reports a change, so merely showing the page keeps the 15.5.
    int size = static_cast<int>(pending.font_size);
    ImGui::SetNextItemWidth(220.0f);
    // AlwaysClamp holds typed numbers to the range too: 100 becomes 72.
    if (ImGui::SliderInt("##font_size", &size, 8, 72, "%d", ImGuiSliderFlags_AlwaysClamp)) {
      pending.font_size = static_cast<float>(size);
    }
    end_grid();
  }
  const std::string wrap = fmt::format("{}##wrap", app.text(11));
  ImGui::Checkbox(wrap.c_str(), &pending.word_wrap);
  const std::string lines = fmt::format("{}##lines", app.text(180));
  ImGui::Checkbox(lines.c_str(), &pending.show_line_numbers);
  end_settings_card();

  begin_settings_card("startup", app.text(200));
  text(app.text(181));
  radio(app.text(182), pending.startup_open, config::StartupOpen::todo);
  radio(app.text(183), pending.startup_open, config::StartupOpen::last_note);
  end_settings_card();
}

// Puts the picked folder into the pending settings only. The picker is given the typed path to
// start from, or the default folder when the field is blank. The result has two levels: an empty
// outer value means no picker, an empty inner one means no folder came back, and then the field
// keeps its text.
void choose_notes_folder(app::App& app, config::Settings& pending, const std::filesystem::path& default_dir) {
  const std::string_view typed = unicode::trim(pending.notes_dir);
  const std::filesystem::path start = typed.empty() ? default_dir : std::filesystem::path(std::string(typed));
  auto chosen = platform::choose_folder(std::string(app.text(209)), start);
  if (!chosen) {
    // No picker on this desktop: the path is typed into the field instead.
    app.show_notice(app.settings.language == config::Language::zh ? "找不到資料夾選擇器，請直接輸入路徑。"
                                                                   : "No folder picker found; type the path instead.");
    return;
  }
  if (*chosen) pending.notes_dir = (*chosen)->string();
}

void files_page(app::App& app, config::Settings& pending) {
  // An empty notes_dir stands for this folder throughout the page: it is the field's hint, the
  // picker's start and what the open button shows.
  const std::filesystem::path default_dir = app.paths.data_dir / "Notes";
  const std::string default_text = default_dir.string();

  begin_settings_card("notes_dir", app.text(201));
  text_field("##notes_dir", pending.notes_dir, 0, default_text.c_str());
  const std::string browse = fmt::format("{}##browse", app.text(209));
  if (ImGui::Button(browse.c_str())) choose_notes_folder(app, pending, default_dir);
  ImGui::SameLine();
  // Trimmed only after the field and the browse button, since either may replace the string this
  // view points into. A field of blanks counts as empty here.
  const std::string_view typed = unicode::trim(pending.notes_dir);
  ImGui::BeginDisabled(typed.empty());
  const std::string use_default = fmt::format("{}##use_default", app.text(167));
  // Clears the field instead of writing the default path into it, so the setting keeps following
  // the default folder.
  if (ImGui::Button(use_default.c_str())) pending.notes_dir.clear();
  ImGui::EndDisabled();
  ImGui::SameLine();
  const std::string open = fmt::format("{}##open_folder", app.text(210));
  if (ImGui::Button(open.c_str())) {
    (void)open_folder(typed.empty() ? default_dir : std::filesystem::path(std::string(typed)));  // failure ignored
  }
  weak_small(fmt::format("{}{}", app.text(211), default_text));
  weak_small(app.text(212));
  end_settings_card();

  begin_settings_card("delete", app.text(202));
  radio(app.text(185), pending.delete_protection, config::DeleteProtection::confirm);
  radio(app.text(186), pending.delete_protection, config::DeleteProtection::type_name);
  radio(app.text(187), pending.delete_protection, config::DeleteProtection::none);
  const std::string os_trash = fmt::format("{}##os_trash", app.text(188));
  ImGui::Checkbox(os_trash.c_str(), &pending.use_os_trash);
  end_settings_card();

  begin_settings_card("data_location", app.text(203));
  const std::filesystem::path& config_file = app.paths.config_file;
  // These are the App's own paths, not pending ones; each path's text also serves as its link's
  // ID.
  for (const auto& path : {app.paths.data_dir, config_file}) {
    const std::string shown = path.string();
    if (ImGui::TextLink(shown.c_str())) (void)reveal_in_file_manager(path);
  }
  end_settings_card();
}

void advanced_page(app::App& app, config::Settings& pending) {
  begin_settings_card("oauth", app.text(206));
  text(app.text(189));
  text_field("##client_id", pending.google.client_id);
  text(app.text(190));
  text_field("##client_secret", pending.google.client_secret, ImGuiInputTextFlags_Password);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  text(app.text(227));
  // The stored text is reduced to a yes or no and written back below in each frame the page is
  // drawn, clicked or not: " drive " becomes "drive", and text that is not "drive" after trimming
  // becomes empty.
  bool full = full_drive_scope(pending.google.scope);
  const std::string file_scope = fmt::format("{}##scope_file", app.text(228));
  if (ImGui::RadioButton(file_scope.c_str(), !full)) full = false;
  const std::string drive_scope = fmt::format("{}##scope_drive", app.text(229));
  if (ImGui::RadioButton(drive_scope.c_str(), full)) full = true;
  pending.google.scope = full ? "drive" : "";
  end_settings_card();

  begin_settings_card("other", app.text(207));
  const std::string trash = fmt::format("{}##sync_trash", app.text(192));
  if (ImGui::Button(trash.c_str())) {
    std::error_code ec;
    // The folder is made first so that there is something to open; the error_code overload reports
    // a failure instead of throwing a filesystem error.
    std::filesystem::create_directories(app.paths.trash_dir(), ec);  // failures ignored
    (void)open_folder(app.paths.trash_dir());
  }
  end_settings_card();
}

}  // namespace

// Draws the one page chosen by edit.section. The switch has no default, so a compiler that checks
// enum switches can point out a new page without a case.
void show_settings_page(app::App& app, app::SettingsEdit& edit) {
  switch (settings_page(edit.section)) {
    case SettingsPage::Appearance: appearance_page(app, edit.settings); break;
    case SettingsPage::Editor: editor_page(app, edit.settings); break;
    case SettingsPage::Files: files_page(app, edit.settings); break;
    case SettingsPage::CloudSync: show_cloud_sync_page(app, edit.settings); break;
    case SettingsPage::Advanced: advanced_page(app, edit.settings); break;
  }
}

}  // namespace qmrx::ui
