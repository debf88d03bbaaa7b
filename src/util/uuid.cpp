/*
 * Makes random UUID text with libuuid; the short form is the long one stripped.
 */
#include "util/uuid.h"

#include <uuid/uuid.h>

#include <algorithm>

namespace qmrx {

std::string uuid_v4() {
  uuid_t raw;
  uuid_generate_random(raw);
  // 36 characters and the terminator.
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

std::string uuid_v4_simple() {
  std::string text = uuid_v4();
  std::erase(text, '-');
  return text;
}

}  // namespace qmrx
