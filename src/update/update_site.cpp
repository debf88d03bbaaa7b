/*
 * Builds the addresses used by the update check from one site, which is the built-in one unless
 * the environment names an accepted loopback origin.
 */
#include "update/update_site.h"

#include <fmt/format.h>

#include <cstdlib>

#include "sync/google_drive/oauth_config.h"

#ifndef QMRX_UPDATE_SITE
#define QMRX_UPDATE_SITE "https://quillmarrowex.invalid"
#endif

namespace qmrx::update {

std::string_view built_in_site() { return QMRX_UPDATE_SITE; }

std::string update_site() {
  // Read anew on each call; a value that is not accepted is passed over silently.
  if (const char* value = std::getenv(kUpdateTestBaseVariable)) {
    if (auto origin = sync::google_drive::loopback_test_origin(value)) return *origin;
  }
  return std::string(built_in_site());
}

// Both values are inserted as given, without percent-encoding.
std::string update_request_url(std::string_view site, std::string_view version) {
  return fmt::format("{}/software/api.php?action=check_update&app=quillmarrowex&platform=linux&version={}", site,
                     version);
}

std::string download_page_url() { return fmt::format("{}/software/quillmarrowex", update_site()); }

}  // namespace qmrx::update
