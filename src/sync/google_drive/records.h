#pragma once
// The JSON replies of the Drive API and of Google's OAuth token endpoint, as typed
// records. Only the keys the system uses are read; other keys are skipped, a known
// key given twice fails the read, and absent keys take their defaults unless required.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmrx::sync::google_drive {

inline constexpr std::string_view kFolderMimeType = "application/vnd.google-apps.folder";

struct DriveFile {
  std::string id;
  std::string name;
  std::string mimeType;
  std::vector<std::string> parents;
  bool trashed = false;
  std::optional<std::string> md5Checksum;
  std::optional<std::string> size;
  std::optional<std::string> version;
  std::optional<std::string> modifiedTime;
  std::optional<std::string> createdTime;
  std::optional<std::map<std::string, std::string>> appProperties;

  bool operator==(const DriveFile&) const = default;
};

struct FileList {
  std::vector<DriveFile> files;
  std::optional<std::string> nextPageToken;
};

struct IdList {
  std::vector<std::string> ids;  // required
};

struct AboutUser {
  std::string emailAddress;
  std::string displayName;
};

struct About {
  AboutUser user;  // required
};

struct Change {
  std::string fileId;
  bool removed = false;
  std::optional<DriveFile> file;
};

struct ChangePage {
  std::vector<Change> changes;
  std::optional<std::string> nextPageToken;
  std::optional<std::string> newStartPageToken;
};

struct StartToken {
  std::string startPageToken;  // required
};

struct ApiErrorItem {
  std::string reason;
};

struct ApiError {
  std::string message;
  std::vector<ApiErrorItem> errors;
};

struct ApiErrorBody {
  ApiError error;  // required
};

struct TokenResponse {
  std::string access_token;  // required
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> refresh_token;
  std::optional<std::string> scope;
};

struct OAuthErrorBody {
  std::string error;  // required
  std::optional<std::string> error_description;
};

// A read error carries the reader's description ("missing field `ids`").
template <class T>
using ReadResult = std::expected<T, std::string>;

// Reads a whole reply body as the record T (one of the records above).
template <class T>
ReadResult<T> read_record(std::string_view body);

ReadResult<ChangePage> parse_change_page(std::string_view body);
ReadResult<StartToken> parse_start_token(std::string_view body);
ReadResult<ApiErrorBody> parse_api_error_body(std::string_view body);
// The two replies of the token endpoint: their errors never quote the reply (it may hold
// a token), only what was wrong and where.
ReadResult<TokenResponse> parse_token_response(std::string_view body);
ReadResult<OAuthErrorBody> parse_oauth_error(std::string_view body);

}  // namespace qmrx::sync::google_drive
