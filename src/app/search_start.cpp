/*
 * Starts, replaces and drops the one search the app keeps at a time, and opens its hits. A start
 * or drop raises `current_id`, and a new thread is given that number, so results of an earlier
 * search can be told apart although searches share `search_messages`.
 */
#include "app/search_start.h"

#include "app/app.h"

namespace qmrx::app {

SearchAction enter_action(bool note_open, bool shift) {
  return note_open && !shift ? SearchAction::File : SearchAction::Folder;
}

bool start_search(App& app, SearchAction action) {
  SearchState& search = app.search;
  // Tested before anything changes, so a refused start leaves the running search and its hits as
  // they are.
  if (action == SearchAction::None || search.query.empty()) return false;
  if (action == SearchAction::File && !app.open_note) return false;

  const std::string keyword = search.query;
  if (search.running) {
    // Set through the handle before it is reset, as nothing here reaches the flag afterwards.
    search.running->cancel->store(true);
    search.running.reset();
  }
  app.settings.push_search_history(keyword);
  app.settings_dirty = true;
  search.hits.clear();
  search.status.reset();
  ++search.current_id;
  const bool ignore_case = app.settings.search_ignore_case;
  search.highlight = SearchHighlight{keyword, ignore_case};

  notes::SearchScope scope;
  if (action == SearchAction::File) {
    // The open note is searched as the editor's text even when it has no unsaved edits.
    scope.value = notes::SearchScope::File{app.open_note->path, app.open_note->text.str()};
  } else {
    notes::SearchScope::Folder folder{app.paths.notes_dir, {}};
    // Unsaved edits are searched as they stand in the editor.
    if (app.open_note && app.open_note->dirty) folder.unsaved.emplace(app.open_note->path, app.open_note->text.str());
    scope.value = std::move(folder);
  }
  search.running = notes::spawn_search_thread(search.current_id, std::move(scope), keyword, ignore_case,
                                              app.search_messages, app.ui->repaint_notifier());
  return true;
}

// The keyword stays in `query`, so the same search can be started again.
void drop_search(App& app) {
  SearchState& search = app.search;
  if (search.running) {
    search.running->cancel->store(true);
    search.running.reset();
  }
  // Messages still on their way carry the old number and are dropped.
  ++search.current_id;
  search.hits.clear();
  search.status.reset();
  search.highlight.reset();
}

void open_search_hit(App& app, const notes::SearchHit& hit) {
  app.search.highlight = SearchHighlight{app.search.query, app.settings.search_ignore_case};
  app.request_open_note(hit.path, std::make_pair(static_cast<std::size_t>(hit.offset),
                                                 static_cast<std::size_t>(hit.length)));
}

}  // namespace qmrx::app
