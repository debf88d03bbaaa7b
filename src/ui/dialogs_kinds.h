#pragma once
// One drawing function per dialog kind; `open` is cleared by a button that ends the dialog.

#include "app/dialog.h"
#include "ui/text.h"

namespace qmrx::app {
class App;
}

namespace qmrx::ui::dialogs {

// Note dialogs.
void show(app::dialog::NameInput& d, const UiTexts& texts, bool& open, app::App& app);
void show(app::dialog::MoveTo& d, const UiTexts& texts, bool& open, app::App& app);
void show(app::dialog::ConfirmDelete& d, const UiTexts& texts, bool& open, app::App& app);

// Prompt dialogs.
void show(app::dialog::UnsavedChanges& d, const UiTexts& texts, bool& open, app::App& app);
void show(app::dialog::ExternalChange& d, const UiTexts& texts, bool& open, app::App& app);
void show(app::dialog::InvalidUtf8& d, const UiTexts& texts, bool& open, app::App& app);
void show(app::dialog::Error& d, const UiTexts& texts, bool& open, app::App& app);
void show(app::dialog::SignOut& d, const UiTexts& texts, bool& open, app::App& app);
void show(app::dialog::ConfirmMassDelete& d, const UiTexts& texts, bool& open, app::App& app);

// Predecessor import.
void show(app::dialog::ImportLegacy& d, const UiTexts& texts, bool& open, app::App& app);
void show(app::dialog::LegacyFolderPath& d, const UiTexts& texts, bool& open, app::App& app);

// The restore from a backup, and the messages of a finished backup and restore.
void show(app::dialog::RestoreBackup& d, const UiTexts& texts, bool& open, app::App& app);
void show(app::dialog::BackupCreated& d, const UiTexts& texts, bool& open, app::App& app);
void show(app::dialog::RestoreFinished& d, const UiTexts& texts, bool& open, app::App& app);

}  // namespace qmrx::ui::dialogs
