#pragma once
// One check against the maker's update service, on the calling thread: a GET of the
// request address (HTTPS, certificate verified, redirects only to https addresses), the
// reply parsed and compared with the running version.

#include <chrono>
#include <cstddef>
#include <string>
#include <variant>

#include "update/update_reply.h"

namespace qmrx::update {

inline constexpr std::string_view kRunningVersion = "2.0.5";
inline constexpr std::string_view kUpdateUserAgent = "Quillmarrowex/2.0.5";

struct UpdateRequestOptions {
  // The whole exchange: connecting, TLS, sending and reading the entire body.
  std::chrono::milliseconds timeout{15'000};
  int max_redirects = 10;
  // Replies above this size are not read: a reply is a few small JSON fields.
  std::size_t body_limit = 1 << 20;
  // Only tests on the loopback address allow plain http redirects.
  bool allow_http_redirects = false;
};

// The exchange with the service at `site` (scheme and host), then the parsed reply.
UpdateCheckResult check_for_update(const std::string& site, const UpdateRequestOptions& options = {});

// The whole check with the built-in site; blocks the calling thread.
UpdateCheckResult run_update_check();

// The About window's view of the checks of this run of the program.
namespace check_state {
struct Idle {};
struct Checking {};
struct Failed {
  std::string error;
};
struct Done {
  UpdateInfo info;
};
}  // namespace check_state
using UpdateCheckState = std::variant<check_state::Idle, check_state::Checking, check_state::Failed, check_state::Done>;

}  // namespace qmrx::update
