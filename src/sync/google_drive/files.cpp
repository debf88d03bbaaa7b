/*
 * Builds the Drive file requests and gathers their replies. Ids are checked before they enter a
 * path, and search queries are put together from escaped parent clauses. `list_drive_files`
 * follows the page tokens of one query, and `list_tree` calls it once per batch of folders, using
 * the folders found as the next level. Errors pass up unchanged and discard whatever was gathered
 * so far. The upload helpers only prepare bytes and a media type; they send nothing.
 */
#include "sync/google_drive/files.h"

#include "sync/google_drive/remote_item_conversion.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>

#include "util/hash.h"
#include "util/utf8.h"

namespace qmrx::sync::google_drive {
namespace {

// Bounds the length of one search query: a level of 100 folders takes three queries, with 40, 40
// and 20 parents.
constexpr std::size_t kParentsPerQuery = 40;

bool has_root_marker(const DriveFile& file) {
  return file.appProperties && file.appProperties->contains(std::string(kRootProperty));
}

}  // namespace

// The id is pasted into the path without percent-encoding, so a character such as "/" or "?" would
// change which address is requested. An empty id is refused too, as it would name the collection
// instead of a file.
bool is_valid_drive_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

DriveResult<std::string> drive_file_path(std::string_view id) {
  if (!is_valid_drive_id(id)) return std::unexpected(DriveError::other("invalid Drive file id"));
  return fmt::format("/drive/v3/files/{}", id);
}

DriveResult<std::string> drive_upload_path(std::string_view id) {
  if (!is_valid_drive_id(id)) return std::unexpected(DriveError::other("invalid Drive file id"));
  return fmt::format("/upload/drive/v3/files/{}", id);
}

DriveResult<DriveFile> get_drive_file(const DriveClient& client, std::string_view file_id) {
  auto path = drive_file_path(file_id);
  if (!path) return std::unexpected(std::move(path.error()));
  return client.send_json<DriveFile>(DriveRequest::get(std::move(*path), {{"fields", std::string(FILE_FIELDS)}}));
}

DriveResult<std::vector<DriveFile>> list_drive_files(const DriveClient& client, std::string_view query) {
  const std::string fields = fmt::format("nextPageToken,files({})", FILE_FIELDS);
  std::vector<DriveFile> files;
  std::optional<std::string> page_token;
  std::set<std::string> tokens_seen;
  // Each round repeats the same query and adds the token of the page before; the first round has
  // none. A missing or empty token marks the last page.
  for (;;) {
    QueryPairs pairs{{"q", std::string(query)}, {"fields", fields}, {"pageSize", "1000"}, {"spaces", "drive"}};
    if (page_token) pairs.emplace_back("pageToken", *page_token);
    auto page = client.send_json<FileList>(DriveRequest::get("/drive/v3/files", std::move(pairs)));
    if (!page) return std::unexpected(std::move(page.error()));
    for (auto& file : page->files) files.push_back(std::move(file));
    if (!page->nextPageToken || page->nextPageToken->empty()) return files;
    // A token handed out twice would page forever.
    if (!tokens_seen.insert(*page->nextPageToken).second) {
      return std::unexpected(DriveError::other("files.list repeated a page token"));
    }
    page_token = std::move(page->nextPageToken);
  }
}

// The mark outweighs age: a marked folder created later still precedes an unmarked older one. The
// final comparison by id settles equal times, so folders with distinct ids have one order however
// Drive listed them.
bool root_folder_first(const DriveFile& a, const DriveFile& b) {
  const bool a_marked = has_root_marker(a);
  const bool b_marked = has_root_marker(b);
  if (a_marked != b_marked) return a_marked;
  if (a.createdTime.has_value() != b.createdTime.has_value()) return !a.createdTime.has_value();
  if (a.createdTime && *a.createdTime != *b.createdTime) {
    return std::string_view(*a.createdTime) < std::string_view(*b.createdTime);
  }
  return std::string_view(a.id) < std::string_view(b.id);
}

// Works in a single pass, so a backslash added before a quote is not itself doubled: it's becomes
// it\'s. An unescaped quote would end the quoted string early and turn the rest into query syntax.
std::string drive_query_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\'') {
      out += "\\'";
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> parent_clauses(const std::vector<std::string>& folder_ids) {
  std::vector<std::string> clauses;
  clauses.reserve(folder_ids.size());
  for (const auto& id : folder_ids) clauses.push_back(fmt::format("'{}' in parents", drive_query_escape(id)));
  return clauses;
}

std::string MultipartBody::content_type() const { return fmt::format("multipart/related; boundary={}", boundary); }

MultipartBody multipart_related_body(const nlohmann::json& metadata, std::string_view media_type,
                                     std::string_view content) {
  MultipartBody body;
  body.boundary = std::string(MULTIPART_BOUNDARY);
  // Content holding the boundary would end its part early.
  while (content.find(body.boundary) != std::string_view::npos) body.boundary = "qmrx_" + to_hex(random_bytes(16));
  const std::string& b = body.boundary;
  // The extra 512 bytes are room for the delimiters, part headers and metadata; longer metadata
  // merely makes the string grow.
  body.bytes.reserve(content.size() + 512);
  body.bytes += fmt::format("--{}\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n", b);
  // With `replace`, invalid UTF-8 in the metadata becomes U+FFFD; the default handler would throw.
  // The indent of -1 selects the compact form.
  body.bytes += metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  body.bytes += fmt::format("\r\n--{}\r\nContent-Type: {}\r\n\r\n", b, media_type);
  body.bytes += content;
  // The line break before a delimiter belongs to the delimiter, so the content gains no bytes. The
  // trailing "--" marks the end of the whole body.
  body.bytes += fmt::format("\r\n--{}--\r\n", b);
  return body;
}

std::string_view upload_media_type(std::string_view content) {
  // Only the search for a zero byte is limited to this head: one at offset 8191 is found, one at
  // 8192 is not. UTF-8 validity is checked over the whole content.
  const std::string_view head = content.substr(0, 8192);
  if (head.find('\0') != std::string_view::npos || !utf8::is_valid(content)) return "application/octet-stream";
  return "text/plain";
}

DriveResult<std::vector<DriveFile>> DriveClient::list_tree(std::string_view folder_id) const {
  std::vector<DriveFile> listing;
  std::vector<std::string> level{std::string(folder_id)};
  // Each item once: a parent loop, a folder with several parents or a row given twice
  // would otherwise list the same items again, or forever.
  std::set<std::string> listed_folders{std::string(folder_id)};
  // The start folder counts as listed from the outset, so a parent loop leading back to it cannot
  // put it into its own listing.
  std::set<std::string> listed_items{std::string(folder_id)};
  while (!level.empty()) {
    std::vector<std::string> next;
    for (std::size_t start = 0; start < level.size(); start += kParentsPerQuery) {
      const std::size_t end = std::min(level.size(), start + kParentsPerQuery);
      const std::vector<std::string> batch(level.begin() + static_cast<std::ptrdiff_t>(start),
                                           level.begin() + static_cast<std::ptrdiff_t>(end));
      // The parentheses make the trashed test apply to every parent in the batch, not just to the
      // last one.
      const std::string query = fmt::format("({}) and trashed = false", fmt::join(parent_clauses(batch), " or "));
      auto files = list_drive_files(*this, query);
      if (!files) return std::unexpected(std::move(files.error()));
      for (auto& file : *files) {
        if (!listed_items.insert(file.id).second) continue;
        // The id is copied into the next level here, before the move below empties `file`.
        if (file.mimeType == kFolderMimeType && listed_folders.insert(file.id).second) next.push_back(file.id);
        listing.push_back(std::move(file));
      }
    }
    level = std::move(next);
  }
  return listing;
}

DriveResult<std::vector<std::string>> DriveClient::generate_ids(std::uint32_t count) const {
  // A count of 0 asks for one id and 5000 asks for 1000, so a caller needing more has to call
  // again.
  const std::uint32_t clamped = std::clamp<std::uint32_t>(count, 1, 1000);
  auto ids = send_json<IdList>(DriveRequest::get(
      "/drive/v3/files/generateIds", {{"count", std::to_string(clamped)}, {"space", "drive"}, {"type", "files"}}));
  if (!ids) return std::unexpected(std::move(ids.error()));
  return std::move(ids->ids);
}

DriveResult<std::string> DriveClient::download_media(std::string_view file_id, std::uint64_t limit) const {
  auto path = drive_file_path(file_id);
  if (!path) return std::unexpected(std::move(path.error()));
  DriveRequest request = DriveRequest::get(std::move(*path), {{"alt", "media"}});
  request.success_body_limit = limit;
  auto reply = send(request);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // A reply cut short still arrives as a successful one with a flag set, so these three checks
  // must come before the body is handed out. Otherwise a truncated file would pass for the
  // complete content.
  if (reply->announced_too_large) {
    return std::unexpected(DriveError::other(fmt::format("file too large ({} bytes)", *reply->announced_too_large)));
  }
  if (reply->body_error) return std::unexpected(DriveError::network(std::move(*reply->body_error)));
  if (reply->body_too_large) return std::unexpected(DriveError::other("file too large"));
  return std::move(reply->body);
}

}  // namespace qmrx::sync::google_drive
