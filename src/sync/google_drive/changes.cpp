/*
 * Reads the changes feed page by page and ends with the token to start from next time.
 * page_through_changes holds the loop and hands each page to `take`; list_changes uses it to
 * gather the whole feed in one list.
 */
#include "sync/google_drive/client.h"

#include <fmt/format.h>

#include <set>

namespace qmrx::sync::google_drive {

DriveResult<std::string> DriveClient::start_page_token() const {
  auto token = send_json<StartToken>(DriveRequest::get("/drive/v3/changes/startPageToken"));
  if (!token) return std::unexpected(std::move(token.error()));
  return std::move(token->startPageToken);
}

DriveResult<ChangePage> DriveClient::changes_page(std::string_view page_token) const {
  // `fields` must name both tokens: page_through_changes needs one or the other on each page to go
  // on or to finish.
  const std::string fields = fmt::format("nextPageToken,newStartPageToken,changes(fileId,removed,file({}))", FILE_FIELDS);
  return send_json<ChangePage>(DriveRequest::get("/drive/v3/changes", {{"pageToken", std::string(page_token)},
                                                                      {"pageSize", "1000"},
                                                                      {"includeRemoved", "true"},
                                                                      {"spaces", "drive"},
                                                                      {"fields", fields}}));
}

DriveResult<std::string> DriveClient::page_through_changes(std::string_view page_token,
                                                           const std::function<void(ChangePage&)>& take) const {
  std::string current(page_token);
  // The starting token counts as seen, so tokens A, B, A stop with an error at the third instead
  // of looping.
  std::set<std::string> tokens_seen{current};
  for (;;) {
    auto page = changes_page(current);
    if (!page) return std::unexpected(std::move(page.error()));
    // Runs before the tokens are checked, so `take` may have received pages when the call still
    // fails; list_changes then drops what it gathered.
    take(*page);
    if (page->nextPageToken) {
      // A token handed out twice would page forever.
      if (!tokens_seen.insert(*page->nextPageToken).second) {
        return std::unexpected(DriveError::other("changes.list repeated a page token"));
      }
      current = std::move(*page->nextPageToken);
      continue;
    }
    if (!page->newStartPageToken) return std::unexpected(DriveError::other("changes.list without newStartPageToken"));
    return std::move(*page->newStartPageToken);
  }
}

DriveResult<ChangeList> DriveClient::list_changes(std::string_view page_token) const {
  ChangeList list;
  auto token = page_through_changes(page_token, [&](ChangePage& page) {
    for (auto& change : page.changes) list.changes.push_back(std::move(change));
  });
  if (!token) return std::unexpected(std::move(token.error()));
  list.new_start_page_token = std::move(*token);
  return list;
}

}  // namespace qmrx::sync::google_drive
