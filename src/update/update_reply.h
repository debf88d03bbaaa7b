#pragma once
// What the update service answers, and what the About window makes of it.

#include <expected>
#include <string>
#include <string_view>

namespace qmrx::update {

struct UpdateInfo {
  // As received: not trimmed, a leading "v" left in place.
  std::string latest_version;
  // The reply's page when it is an https address, else the download page.
  std::string page_url;
  std::string release_notes;
  bool update_available = false;

  bool operator==(const UpdateInfo&) const = default;
};

// An `UpdateInfo`, or the one error text of a failed check.
using UpdateCheckResult = std::expected<UpdateInfo, std::string>;

UpdateCheckResult parse_update_reply(std::string_view body, std::string_view current_version);

}  // namespace qmrx::update
