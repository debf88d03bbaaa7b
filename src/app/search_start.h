#pragma once
// Starting a search from the search panel and following a clicked hit.

#include "app/search_state.h"

namespace qmrx::app {

class App;

// Starts a search of the open note (`File`) or the notes folder (`Folder`) for the
// keyword field's text, replacing a running one. An empty keyword starts nothing; `File`
// without an open note starts nothing. Returns whether a search started.
bool start_search(App& app, SearchAction action);

// The action of Enter in the keyword field: the open note, unless Shift is held or no
// note is open.
SearchAction enter_action(bool note_open, bool shift);

// Stops a running search and forgets its hits: after the notes folder changed, a hit's
// relative path would name another note.
void drop_search(App& app);

// The editor marks the keyword and the hit's note opens with the match selected.
void open_search_hit(App& app, const notes::SearchHit& hit);

}  // namespace qmrx::app
