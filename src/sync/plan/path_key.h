#pragma once
// The letter-case-blind key of a relative path: the path lower-cased character by
// character. Paths are mostly ASCII, and the planner makes keys for every tracked item
// several times a pass, so ASCII text skips the Unicode tables (same result).

#include <string>
#include <string_view>

namespace qmrx::sync {

std::string path_key(std::string_view path);

}  // namespace qmrx::sync
