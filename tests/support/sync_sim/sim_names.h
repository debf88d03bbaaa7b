#pragma once
// Names and places as the simulation's checks read them, without the engine's code: a path's
// segments, the " (n)" a numbered name adds, a conflict copy's name, and the key a place is
// known by.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qmrx::testing::sim {

std::vector<std::string> segments(const std::string& path);
std::string name_of(const std::string& path);
std::string parent_of(const std::string& path);

// A name's stem and extension as the engine splits them: at the last dot, unless it leads.
std::pair<std::string, std::string> split_extension(const std::string& name);

// The name without the " (n)" a numbered name adds to its stem, however often it was
// numbered (a twin of a numbered name is numbered again).
std::string without_number(const std::string& name);

// Whether the place `key` is `folder` or lies below it.
bool under(const std::string& key, const std::string& folder);

// Strictly below one of `places`: a folder there would lie in itself.
bool lies_below_any(const std::string& key, const std::set<std::string>& places);

// A conflict copy's name holds this between the note's stem and the device, in any letter
// case.
bool is_conflict_copy_name(const std::string& path);

// The path of the note a conflict copy at `path` was made beside.
std::string note_path_of_copy(const std::string& path);

// The device part of a conflict copy's name; none when the name is not one.
std::optional<std::string> conflict_copy_device(const std::string& path);

// Whether a device's name as Drive's tag holds it, and as a conflict copy's name holds it
// (spaces as "-"), are one, letter case ignored (a rename of letter case only may have
// flipped the copy's name).
bool same_device(std::string label, const std::string& named);

// The place a path names for the checks: lower-cased, each segment without the " (n)" a
// numbered name adds.
std::string place_key(const std::string& path);

}  // namespace qmrx::testing::sim
