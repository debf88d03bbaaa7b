#pragma once
// Trees of notes as the simulation reads them, without the engine's code: a notes folder's
// or Drive's files and folders by relative path, and the helpers its steps and checks share.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/sync_sim/sim_names.h"

namespace qmrx::testing::sim {

// path -> content; folders have none.
using Tree = std::map<std::string, std::optional<std::string>>;

// Contents over the devices' size limit start so, for whoever reads a failing seed's files.
inline constexpr std::string_view kOverSizeMark = "oversize ";

bool over_size(const std::optional<std::string>& content);

// The comparable part of each tree: every path that is over the size limit in any of them
// goes, as those notes stay where they were written; so does, on the side holding such a
// note, a note from Drive that waits beside it at a numbered name of its place that no other
// tree holds.
std::vector<Tree> without_over_size(std::vector<Tree> trees);

std::string shown(const std::optional<std::string>& content);
std::string lower(std::string_view text);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);
std::string join(const std::string& parent, const std::string& name);
bool within(const std::string& path, const std::string& folder);

// The name with the letter case of each ASCII letter turned over: "Alpha.txt", "aLPHA.TXT".
std::string case_swapped(std::string name);

// Every file and folder below `root`, by relative path; links and other kinds are left out.
// What the window shows: the program's own temporary files are no one's to edit, and a
// pass's recovery removes what a killed pass left.
Tree local_tree(const std::filesystem::path& root);

std::string describe_tree_difference(const Tree& a, const Tree& b, std::string_view a_name, std::string_view b_name);

// How many items of `folder` take `name` in any letter case.
int names_alike(const std::filesystem::path& folder, const std::string& name);
bool taken(const std::filesystem::path& folder, const std::string& name);

// Whether `tree` holds a conflict copy of the note at `path` with its very `content`.
bool copy_seen(const Tree& tree, const std::string& path, const std::string& content);

// "=n7" for the content written at step tag n7.
std::string content_tag(std::string_view content);

// Every note's content below `root`; contents over the size limit are left out, as only
// the device that wrote them holds them.
std::set<std::string> file_contents(const std::filesystem::path& root);

}  // namespace qmrx::testing::sim
