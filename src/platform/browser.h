#pragma once
// Opens an address in the desktop's default browser with xdg-open, started with an
// argument vector (never through a shell).

#include <functional>
#include <string>

#include "util/error.h"

namespace qmrx::platform {

// Fails when xdg-open cannot be started; what the browser then does is its own.
Result<void> open_in_browser(const std::string& url);

// The way the sign-in opens its page; tests pass a stand-in.
using BrowserLauncher = std::function<Result<void>(const std::string& url)>;

}  // namespace qmrx::platform
