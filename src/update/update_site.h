#pragma once
// The maker's site, fixed when the program is built (QMRX_UPDATE_SITE). An unconfigured
// build uses a reserved name that never resolves, so it contacts no one.

#include <string>
#include <string_view>

namespace qmrx::update {

// For tests only: replaces scheme, host and port when it names a loopback host.
inline constexpr const char* kUpdateTestBaseVariable = "QMRX_UPDATE_TEST_BASE";

// The site as built in: scheme and host, no trailing "/".
std::string_view built_in_site();
// The built-in site, or the test base from the environment when it is a loopback one.
std::string update_site();

// The request address: the site, "/software/api.php" and the fixed query.
std::string update_request_url(std::string_view site, std::string_view version);
// The site's download page.
std::string download_page_url();

}  // namespace qmrx::update
