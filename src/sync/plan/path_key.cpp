/*
 * Lower-cases a path in one of two ways, chosen by whether it holds a non-ASCII byte.
 */
#include "sync/plan/path_key.h"

#include <algorithm>

#include "notes/paths.h"

namespace qmrx::sync {

std::string path_key(std::string_view path) {
  // Where char is signed, the comparison without the cast would never be true.
  if (std::ranges::any_of(path, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return notes::lowercase_text(path);
  }
  std::string out(path);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace qmrx::sync
