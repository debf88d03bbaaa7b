#pragma once
// An in-process fake of the Google services the sync uses, on 127.0.0.1 with a port
// the system picks: the OAuth authorisation page (for a simulated browser), the token
// and revocation endpoints, and the Drive API (about, files, uploads, generateIds, media
// download, changes). State lives in memory and can be seeded and inspected directly;
// every request is logged; any route can be told to fail.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser.h"
#include "sync/google_drive/form_encoding.h"
#include "sync/google_drive/oauth_config.h"

namespace qmrx::testing {

struct FakeFile {
  std::string id;
  std::string name;
  std::vector<std::string> parents;
  std::string mime_type;
  std::map<std::string, std::string> app_properties;
  std::string content;
  std::int64_t version = 1;
  std::string created_time;
  std::string modified_time;
  bool trashed = false;

  bool is_folder() const;
  std::string md5() const;
};

struct LoggedRequest {
  std::string method;
  std::string path;
  std::string raw_query;  // as sent, without "?"
  sync::google_drive::QueryPairs query;  // decoded, in the order sent
  std::multimap<std::string, std::string> headers;  // httplib keeps names case-insensitively
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
  std::optional<std::string> param(std::string_view key) const;  // the last value
};

// How a matching request fails. With status 0 the route answers normally and only
// the other effects apply.
struct FailureScript {
  int status = 0;
  std::optional<std::string> retry_after;
  std::optional<std::string> body;  // default: a Drive error object for the status
  std::chrono::milliseconds delay{0};
  bool drop_connection = false;  // close the connection without any reply
  bool drop_reply = false;       // carry the request out, then close without the reply
  bool truncate_body = false;    // announce the whole body, send half of it
  bool chunked = false;          // send the body chunked, without Content-Length
  bool bad_json = false;         // replace the body by text that is not JSON
  bool wrong_md5 = false;        // report a wrong md5Checksum
  bool altered_content = false;  // serve a file's bytes altered on the way, its checksum unchanged
  bool expire_page_token = false;  // answer 410 as for an expired change token
  int after = 0;                   // let this many matching requests through first
  std::optional<std::string> reply_body;  // answer normally, then replace the body by this
  // Run when the request arrives, before it is carried out (outside the fake's lock): what
  // else reaches Drive while this request is on its way.
  std::function<void()> meanwhile;
  // Run once the request was carried out, before the reply goes out.
  std::function<void()> afterwards;
};

// What the simulated browser saw on the loopback redirect.
struct BrowserVisit {
  int status = 0;  // 0: no answer
  std::string body;
  std::string location;  // where the authorisation page sent it
};

// What the simulated browser does.
struct BrowserScript {
  bool deny = false;  // the user refuses consent
  std::optional<std::string> replace_state;  // send this state instead of Google's
  bool drop_state = false;
  std::vector<std::string> stray_paths;  // requested on the loopback before the redirect
  bool idle_connection_first = false;  // opens a connection that never sends anything
  bool never_redirect = false;  // opens the page but never comes back
};

class FakeGoogle {
 public:
  static constexpr std::string_view kClientId = "fake-client-id.apps.example";
  static constexpr std::string_view kClientSecret = "fake-client-secret";

  // Port 0 lets the system choose.
  explicit FakeGoogle(int port = 0);
  ~FakeGoogle();
  FakeGoogle(const FakeGoogle&) = delete;
  FakeGoogle& operator=(const FakeGoogle&) = delete;

  std::string base_url() const;  // "http://127.0.0.1:PORT"
  int port() const;
  // An OAuth configuration that points at this server.
  sync::google_drive::OAuthConfig oauth_config(std::string_view scope = sync::google_drive::kDriveFileScope,
                                               bool with_secret = false) const;

  // --- accounts and tokens
  void set_account(std::string email, std::string display_name);
  void set_require_client_secret(bool required);
  std::string issue_refresh_token(std::string scope = std::string(sync::google_drive::kDriveFileScope));
  std::string issue_access_token(std::chrono::seconds lifetime = std::chrono::seconds(3600));
  void set_access_token_lifetime(std::optional<std::uint64_t> seconds);  // none: no expires_in in replies
  void set_rotate_refresh_tokens(bool rotate);
  void set_granted_scope(std::optional<std::string> scope);  // the scope field of token replies
  void set_omit_granted_scope(bool omit);
  void set_omit_refresh_token(bool omit);
  void expire_access_tokens();
  bool refresh_token_valid(const std::string& token) const;
  // As when the user withdraws the program's access: the token and its access tokens stop working.
  void revoke_refresh_token(const std::string& token);
  int token_grants(std::string_view grant_type) const;

  // --- Drive state
  std::string root_id() const;
  std::string add_folder(std::string name, std::optional<std::string> parent = std::nullopt,
                         std::map<std::string, std::string> app_properties = {});
  std::string add_file(std::string name, std::optional<std::string> parent, std::string content,
                       std::map<std::string, std::string> app_properties = {},
                       std::string mime_type = "text/plain");
  void set_content(const std::string& id, std::string content);
  void rename(const std::string& id, std::string name);
  // Refused (false, nothing changed) when the new parent is the item or lies below it.
  bool move(const std::string& id, std::string new_parent);
  // Gives an item a second parent (Drive allowed several once).
  void add_parent(const std::string& id, std::string parent);
  void set_created_time(const std::string& id, std::string created_time);
  void set_app_property(const std::string& id, const std::string& key, std::string value);
  void trash(const std::string& id);
  void untrash(const std::string& id);
  void remove(const std::string& id);  // gone for good
  std::optional<FakeFile> file(const std::string& id) const;
  std::vector<FakeFile> files() const;
  std::optional<FakeFile> find_by_name(std::string_view name) const;

  // --- changes feed
  std::string current_page_token() const;
  void expire_page_tokens();  // every token handed out so far answers 410
  void set_changes_page_size(std::size_t size);
  void set_list_page_size(std::size_t size);
  std::size_t generated_id_count() const;

  // --- failures: the next `times` requests whose method matches (empty: any), whose
  // path begins with `path_prefix` and whose raw query contains `query_part`.
  void fail(std::string method, std::string path_prefix, FailureScript script, int times = 1,
            std::string query_part = {});
  void clear_failures();

  // --- request log
  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests_to(std::string_view path_prefix) const;
  void clear_requests();

  // --- the simulated browser: a launcher for the sign-in that visits the authorisation
  // address on a thread of its own, like a real browser would.
  platform::BrowserLauncher browser(BrowserScript script = {});
  // Waits for the browser's visits to finish; what the last one saw.
  BrowserVisit last_visit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qmrx::testing
