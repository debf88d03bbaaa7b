#pragma once
// The Drive request client: every Drive request goes through `DriveClient::send`, which
// adds the access token, applies the per-attempt time-out, maps every failure to one
// DriveError kind, refreshes the token once when Drive refuses it, and retries
// transient failures with a capped, jittered back-off or the server's Retry-After.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sync/google_drive/errors.h"
#include "sync/google_drive/form_encoding.h"
#include "sync/google_drive/http_client.h"
#include "sync/google_drive/records.h"
#include "sync/google_drive/token_manager.h"

namespace qmrx::sync::google_drive {

// Exactly the keys of DriveFile.
inline constexpr std::string_view FILE_FIELDS =
    "id,name,mimeType,parents,trashed,md5Checksum,size,version,modifiedTime,createdTime,appProperties";

struct RetryPolicy {
  std::chrono::nanoseconds base_delay = std::chrono::seconds(1);
  std::chrono::nanoseconds max_delay = std::chrono::seconds(32);
  std::chrono::nanoseconds request_timeout = std::chrono::seconds(60);
  std::uint32_t max_attempts = 5;

  // The delay before retry n (0 for the first): base × 2^min(n, 16), capped, then
  // lengthened by 0 to 24.975 % from fresh random bits.
  std::chrono::nanoseconds backoff(std::uint32_t n) const;
};

// What a caller hands the loop; every attempt is built afresh from it.
struct DriveRequest {
  std::string method = "GET";
  std::string path;  // begins with "/"
  QueryPairs query;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  // Largest body of a successful reply (media download); none reads it whole.
  std::optional<std::uint64_t> success_body_limit;

  static DriveRequest get(std::string path, QueryPairs query = {});
  // A JSON body with the content type "application/json".
  static DriveRequest json(std::string method, std::string path, QueryPairs query, const nlohmann::json& body);
};

// Waits between retries; tests pass one that records instead of sleeping.
using Sleeper = std::function<void(std::chrono::nanoseconds)>;
Sleeper real_sleeper();

// The result of paging through the changes feed.
struct ChangeList {
  std::vector<Change> changes;
  std::string new_start_page_token;
};

class DriveClient {
 public:
  DriveClient(std::shared_ptr<HttpClient> http, std::string base_url, std::shared_ptr<AccessTokenSource> tokens,
              RetryPolicy policy, Sleeper sleeper = real_sleeper());

  // The successful reply (status 200 to 299), or the error of the last attempt.
  DriveResult<HttpResponse> send(const DriveRequest& request) const;

  // The successful reply's body read as the record T.
  template <class T>
  DriveResult<T> send_json(const DriveRequest& request) const {
    auto reply = send(request);
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto body = checked_body(*reply);
    if (!body) return std::unexpected(std::move(body.error()));
    auto record = read_record<T>(*body);
    if (!record) return std::unexpected(bad_json(record.error()));
    return std::move(*record);
  }

  const std::string& base_url() const { return base_url_; }
  const RetryPolicy& policy() const { return policy_; }

  // The changes feed (changes.cpp).
  DriveResult<std::string> start_page_token() const;
  DriveResult<ChangePage> changes_page(std::string_view page_token) const;
  // Every page from the token on; the new start token of the last page.
  DriveResult<ChangeList> list_changes(std::string_view page_token) const;
  // The same, each page handed to `take` as it arrives instead of gathered; the new start
  // token of the last page.
  DriveResult<std::string> page_through_changes(std::string_view page_token,
                                                const std::function<void(ChangePage&)>& take) const;

  // File operations (files.cpp).
  // Every item below the folder, level by level, 40 parent folders per query.
  DriveResult<std::vector<DriveFile>> list_tree(std::string_view folder_id) const;
  // Drive-generated identifiers for items about to be created (count clamped to 1..1000).
  DriveResult<std::vector<std::string>> generate_ids(std::uint32_t count) const;
  // The content of a file, refused when longer than the limit.
  DriveResult<std::string> download_media(std::string_view file_id, std::uint64_t limit) const;

 private:
  static DriveResult<std::string_view> checked_body(const HttpResponse& reply);
  static DriveError bad_json(std::string_view read_error);

  std::shared_ptr<HttpClient> http_;
  std::string base_url_;
  std::shared_ptr<AccessTokenSource> tokens_;
  RetryPolicy policy_;
  Sleeper sleeper_;
};

// A Retry-After value in whole seconds: an optional "+" and ASCII digits that fit in
// 64 bits; any other form counts as absent.
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

// "7s", "1.5s", "250ms", "0ns": a duration in its short form.
std::string format_duration_short(std::chrono::nanoseconds duration);

}  // namespace qmrx::sync::google_drive
