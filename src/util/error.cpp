/*
 * Turns system error numbers and codes into errors, and joins an error's contexts and message into
 * one text.
 */
#include "util/error.h"

#include <cstring>

namespace qmrx {

Error Error::system(int errnum) {
  Error error(std::system_category().message(errnum));
  error.errno_ = errnum;
  return error;
}

Error Error::system(const std::error_code& code) {
  Error error(code.message());
  // Values of these two categories are errno numbers on POSIX; a code of another category leaves
  // errno_ at 0.
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    error.errno_ = code.value();
  }
  return error;
}

std::string Error::to_string() const {
  std::string text;
  for (const auto& context : contexts_) {
    text += context;
    text += ": ";
  }
  text += message_;
  return text;
}

}  // namespace qmrx
