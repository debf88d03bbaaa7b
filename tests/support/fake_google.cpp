/*
 * Imitates Google's OAuth endpoints and the Drive v3 API on a loopback HTTP server, with tokens,
 * files and the change log held in memory. A request is logged, meets at most one scripted failure
 * and then reaches its handler; Drive handlers run after a check of the bearer token. Test calls
 * and handlers work on the same `State`, whose mutex guards the data they share and must be held
 * by the caller of a `_locked` helper. Creating, touching and removing items appends to a numbered
 * change log that clients page through. The server thread runs until the destructor stops it.
 */
#include "support/fake_google.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "support/fake_drive_query.h"
#include "sync/google_drive/auth.h"
#include "util/hash.h"
#include "util/time.h"

namespace qmrx::testing {
namespace {

namespace gd = sync::google_drive;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The MIME type alone makes an item a folder; folders get no checksum or size in replies and
// cannot be downloaded.
constexpr std::string_view kFolder = "application/vnd.google-apps.folder";

// `bytes` counts raw bytes, and hex doubles them: the default of 12 adds 24 characters to the
// prefix.
std::string random_token(std::string_view prefix, std::size_t bytes = 12) {
  return std::string(prefix) + to_hex(random_bytes(bytes));
}

// Drive-like ids: letters, digits, "_" and "-".
std::string random_drive_id() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  // The alphabet has 64 characters and 256 is a multiple of 64, so the modulo favours none of
  // them. With the leading "1" an id is 29 characters long.
  const std::string bytes = random_bytes(28);
  std::string id = "1";
  for (const char b : bytes) id += kAlphabet[static_cast<unsigned char>(b) % 64];
  return id;
}

json drive_error(int status, std::string_view message, std::string_view reason) {
  // `json::array` is spelled out because a braced list with a single element is ambiguous for
  // nlohmann's json: it may become a copy of the element instead of a list around it.
  return json{{"error", {{"code", status}, {"message", message}, {"errors", json::array({{{"domain", "global"}, {"reason", reason}, {"message", message}}})}}}};
}

// Supplies the body when a failure script gives just a status. A status without its own case falls
// into two groups: 503 gives "backendError", 409 gives "badRequest".
std::string default_error_body(int status) {
  switch (status) {
    case 401: return drive_error(401, "Request had invalid authentication credentials.", "authError").dump();
    case 403: return drive_error(403, "The user does not have sufficient permissions for this file.", "insufficientFilePermissions").dump();
    case 404: return drive_error(404, "File not found.", "notFound").dump();
    case 410: return drive_error(410, "The page token is no longer valid.", "invalid").dump();
    case 429: return drive_error(429, "Rate Limit Exceeded", "rateLimitExceeded").dump();
    default:
      if (status >= 500) return drive_error(status, "Backend Error", "backendError").dump();
      return drive_error(status, "Bad Request", "badRequest").dump();
  }
}

// Closes the server side of the connection that carries the request, so the client
// gets no reply at all.
void drop_connection(int local_port, int remote_port) {
  std::error_code ec;
  // The handler knows the ports of the connection but not its socket, so the process's own
  // descriptors are searched for it.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (...) {
      continue;
    }
    sockaddr_in local{}, peer{};
    socklen_t length = sizeof local;
    // Fails for descriptors that are not sockets; sockets of other families are passed over as
    // well.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) continue;
    // The calls overwrite `length` with the size they filled in, so it is set again before the
    // second one.
    length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    // When the client lives in the same process, its end has the two ports the other way round and
    // does not match. `shutdown` ends the traffic but leaves the descriptor open for its owner to
    // close; closing it here could let the number be reused under the server's worker.
    if (ntohs(local.sin_port) == local_port && ntohs(peer.sin_port) == remote_port) ::shutdown(fd, SHUT_RDWR);
  }
}

// The expiry is on the steady clock, so setting the system time does not shorten or lengthen a
// token's life.
struct AccessToken {
  Clock::time_point expires_at;
  std::string refresh_token;  // the grant it came from
};

// What the consent page was given, kept for the token exchange: the redirect address and the PKCE
// challenge are checked there, and the scope passes to the new grant.
struct AuthCode {
  std::string challenge;
  std::string redirect_uri;
  std::string client_id;
  std::string scope;
};

// An empty `method`, `path_prefix` or `query_part` matches any request. `remaining` is the number
// of failures still to deliver; requests let through by the script's `after` do not count towards
// it.
struct FailRule {
  std::string method;
  std::string path_prefix;
  std::string query_part;
  FailureScript script;
  int remaining = 1;
};

// Holds the id and not the state of the file. The changes listing looks the file up when it is
// read, so two entries for one file both show its latest state.
struct ChangeEntry {
  std::int64_t seq;
  std::string file_id;
};

struct ListCursor {
  std::string query;
  // The ids that matched when the listing started, in creation order, shared by its pages.
  std::shared_ptr<const std::vector<std::string>> matches;
  // An index into `matches`, not a count of files sent: entries that were skipped because they are
  // gone or no longer match move it on too.
  std::size_t next = 0;
};

}  // namespace

bool FakeFile::is_folder() const { return mime_type == kFolder; }
std::string FakeFile::md5() const { return md5_hex(content); }

std::optional<std::string> LoggedRequest::header(const std::string& name) const {
  // HTTP header names ignore case. For a repeated header the first one found is returned, whereas
  // `param` below returns the last.
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

std::optional<std::string> LoggedRequest::param(std::string_view key) const {
  std::optional<std::string> value;
  for (const auto& [k, v] : query) {
    if (k == key) value = v;
  }
  return value;
}

struct FakeGoogle::State {
  httplib::Server server;
  std::thread server_thread;
  int port = 0;

  // Handlers run on the server's threads while a test calls the public methods, so the data below
  // is shared. The mutex is not recursive: code that holds it must not call a method that locks it
  // again.
  mutable std::mutex mutex;
  // accounts and tokens
  std::string email = "someone@example.com";
  std::string display_name = "Some One";
  bool require_secret = false;
  std::map<std::string, std::string> refresh_tokens;  // token -> scope
  // Holds refresh tokens and access tokens alike. A revoked token stays in its own map and is
  // refused because it is listed here.
  std::set<std::string> revoked;
  std::map<std::string, AccessToken> access_tokens;
  std::map<std::string, AuthCode> codes;
  // In seconds. With nullopt the reply leaves out "expires_in", and the token then lives 3600
  // seconds.
  std::optional<std::uint64_t> access_lifetime = 3599;
  bool rotate = false;
  std::optional<std::string> granted_scope;
  bool omit_scope = false;
  bool omit_refresh = false;
  std::map<std::string, int> grants;
  // Drive
  std::string root_id = "0AFakeRootFolderIdUk9PVA";
  // References to elements of a std::map survive inserting and erasing other elements;
  // `create_locked` and the file listing rely on this while they hold the mutex.
  std::map<std::string, FakeFile> files;
  std::vector<std::string> order;  // ids in creation order, so listings are stable
  std::unordered_map<std::string, std::uint64_t> creation;  // id -> its place in `order`, never reused
  std::uint64_t created_count = 0;
  // Every item that has had the folder as a parent, so that a folder's listing reads its
  // children and not the whole Drive. Items that left the folder are found again by the
  // listing's own check.
  std::unordered_map<std::string, std::unordered_set<std::string>> ever_children;
  // The ids handed out by generateIds. A creation that brings its own id must use one of these.
  std::set<std::string> generated;
  std::int64_t time_counter = 0;
  std::vector<ChangeEntry> changes;
  // The number the next change will get, and so also the page token that means "from now on".
  std::int64_t next_seq = 1;
  // Change tokens below this number are answered with 410.
  std::int64_t expired_below = 0;
  std::size_t changes_page_size = 1000;
  std::size_t list_page_size = 1000;
  // An entry stays after it is used, so asking twice with the same page token starts from the same
  // place.
  std::map<std::string, ListCursor> list_cursors;
  // failures and log
  std::vector<FailRule> failures;
  std::vector<LoggedRequest> log;
  // the simulated browser
  std::vector<std::thread> browser_threads;
  BrowserVisit visit;

  // Time is a counter that starts at the beginning of 2026 and moves one second per call, so
  // timestamps are repeatable and two calls never give the same one.
  std::string now_text() {
    const auto base = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};
    const auto t = base + std::chrono::seconds(time_counter++);
    std::string text = rfc3339_utc(SystemTime(std::chrono::duration_cast<SystemTime::duration>(t.time_since_epoch())));
    // Puts the milliseconds before the closing "Z": "00:00:05Z" becomes "00:00:05.000Z".
    text.insert(text.size() - 1, ".000");
    return text;
  }

  // Numbers are handed out in rising order, which keeps `changes` sorted; the changes listing
  // depends on that when it cuts a page.
  void record_change(const std::string& id) { changes.push_back({next_seq++, id}); }

  FakeFile& create_locked(FakeFile file) {
    file.created_time = file.modified_time = now_text();
    // A copy, because `file` is moved into the map before the id is used for the last time.
    const std::string id = file.id;
    order.push_back(id);
    creation[id] = created_count++;
    auto& stored = files[id] = std::move(file);
    index_parents(stored);
    record_change(id);
    return stored;
  }

  // Every change of an item's parents ends here or in `create_locked`.
  void touch(FakeFile& file) {
    ++file.version;
    file.modified_time = now_text();
    // Run on each touch, whether or not the parents changed; the sets absorb the repeats.
    index_parents(file);
    record_change(file.id);
  }

  void index_parents(const FakeFile& file) {
    for (const auto& parent : file.parents) ever_children[parent].insert(file.id);
  }

  // The ids a listing looks at, in creation order, when the query names the folders its
  // items are in: their children, as Drive finds them; nullopt for every item. Reading
  // every item for each folder's listing made listing a tree of many folders quadratic.
  std::optional<std::vector<std::string>> children_listed_locked(const std::vector<QueryToken>& tokens) const {
    // No tokens means no query. The parser expects at least the End token, so it must not be given
    // an empty list.
    const auto parents = tokens.empty() ? std::nullopt : query_parents(tokens, root_id);
    if (!parents) return std::nullopt;
    std::unordered_set<std::string> seen;
    std::vector<std::string> ids;
    for (const auto& parent : *parents) {
      const auto children = ever_children.find(parent);
      if (children == ever_children.end()) continue;
      for (const auto& id : children->second) {
        // `creation` no longer has items that were removed for good, though `ever_children` still
        // names them; `seen` keeps an item that lies in two of the folders from being listed
        // twice.
        if (creation.contains(id) && seen.insert(id).second) ids.push_back(id);
      }
    }
    // The sets have no useful order. Sorting by creation number, say 7, 2, 5 into 2, 5, 7, gives
    // the same order as a walk over `order`.
    std::ranges::sort(ids, {}, [&](const std::string& id) { return creation.at(id); });
    return ids;
  }

  // Whether `id` is `folder` or lies below it, following every parent; a loop already
  // there ends the walk.
  bool within_locked(const std::string& id, const std::string& folder) const {
    std::set<std::string> seen;
    std::vector<std::string> stack{id};
    while (!stack.empty()) {
      const std::string current = std::move(stack.back());
      stack.pop_back();
      if (current == folder) return true;
      if (!seen.insert(current).second) continue;
      const auto it = files.find(current);
      // An id without a file, such as the root folder's, has nothing above it and ends this branch
      // of the walk.
      if (it != files.end()) stack.insert(stack.end(), it->second.parents.begin(), it->second.parents.end());
    }
    return false;
  }

  // Whether a folder above `f` is in the trash, following every parent.
  bool in_trashed_folder_locked(const FakeFile& f) const {
    std::set<std::string> seen;
    // Starts from the parents, so the item's own trashed flag has no say in the answer.
    std::vector<std::string> stack(f.parents.begin(), f.parents.end());
    while (!stack.empty()) {
      const std::string current = std::move(stack.back());
      stack.pop_back();
      if (!seen.insert(current).second) continue;
      const auto it = files.find(current);
      if (it == files.end()) continue;
      if (it->second.trashed) return true;
      stack.insert(stack.end(), it->second.parents.begin(), it->second.parents.end());
    }
    return false;
  }

  // Version and size are sent as text, as Drive does with 64-bit numbers in JSON.
  json file_json(const FakeFile& f) const {
    json j{{"kind", "drive#file"},
           {"id", f.id},
           {"name", f.name},
           {"mimeType", f.mime_type},
           {"parents", f.parents},
           {"trashed", f.trashed},
           {"version", std::to_string(f.version)},
           {"createdTime", f.created_time},
           {"modifiedTime", f.modified_time}};
    if (!f.is_folder()) {
      j["md5Checksum"] = f.md5();
      j["size"] = std::to_string(f.content.size());
    }
    if (!f.app_properties.empty()) j["appProperties"] = f.app_properties;
    return j;
  }

  bool authorized_locked(const httplib::Request& req) const {
    const std::string header = req.get_header_value("Authorization");
    if (!header.starts_with("Bearer ")) return false;
    const auto it = access_tokens.find(header.substr(7));
    // The token must be known, not yet expired and not revoked. A client sees the same 401
    // whichever of these fails.
    return it != access_tokens.end() && it->second.expires_at > Clock::now() && !revoked.contains(it->first);
  }

  std::string issue_access_locked(const std::string& refresh, std::chrono::seconds lifetime) {
    std::string token = random_token("ya29.fake-");
    access_tokens[token] = {Clock::now() + lifetime, refresh};
    return token;
  }

  // The first matching rule, in the order they were added, decides alone, even while it is still
  // counting down `after`. With `after` 2 and one failure to deliver, two matching requests pass,
  // the third fails and the rule is gone.
  std::optional<FailureScript> take_failure(const httplib::Request& req, std::string_view raw_query) {
    std::lock_guard lock(mutex);
    for (auto it = failures.begin(); it != failures.end(); ++it) {
      if (!it->method.empty() && it->method != req.method) continue;
      if (!req.path.starts_with(it->path_prefix)) continue;
      if (!it->query_part.empty() && raw_query.find(it->query_part) == std::string_view::npos) continue;
      if (it->script.after > 0) {
        --it->script.after;
        return std::nullopt;
      }
      // Copied because erasing the rule destroys its script, and the caller acts on it after the
      // mutex is released.
      FailureScript script = it->script;
      if (--it->remaining <= 0) failures.erase(it);
      return script;
    }
    return std::nullopt;
  }

  void install_routes();
  void route(const std::string& method, const std::string& pattern,
             std::function<void(const httplib::Request&, httplib::Response&)> handler);
};

void FakeGoogle::State::route(const std::string& method, const std::string& pattern,
                              std::function<void(const httplib::Request&, httplib::Response&)> handler) {
  auto wrapped = [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    const auto question = req.target.find('?');
    const std::string raw_query = question == std::string::npos ? std::string() : req.target.substr(question + 1);
    {
      // Logged before the failure script and the token check, so requests that are dropped or
      // refused show up in the log too.
      LoggedRequest entry{req.method, req.path, raw_query, gd::form_decode(raw_query),
                          std::multimap<std::string, std::string>(req.headers.begin(), req.headers.end()), req.body};
      std::lock_guard lock(mutex);
      log.push_back(std::move(entry));
    }
    const std::optional<FailureScript> failure = take_failure(req, raw_query);
    // Called without the mutex, so the callback may itself use the public methods, for instance to
    // change a file just before the request is handled.
    if (failure && failure->meanwhile) failure->meanwhile();
    if (failure && failure->delay.count() > 0) std::this_thread::sleep_for(failure->delay);
    // The handler has not run yet: the client gets no reply and the request changed nothing.
    // `drop_reply` further down is the opposite case, where the change was made and just the
    // answer is lost.
    if (failure && failure->drop_connection) {
      drop_connection(port, req.remote_port);
      return;
    }
    if (failure && failure->expire_page_token) {
      res.status = 410;
      res.set_content(default_error_body(410), "application/json");
      return;
    }
    if (failure && failure->status != 0) {
      res.status = failure->status;
      if (failure->retry_after) res.set_header("Retry-After", *failure->retry_after);
      res.set_content(failure->body ? *failure->body : default_error_body(failure->status), "application/json");
      return;
    }
    // From here on the request has taken effect, and what remains of the script alters the reply
    // alone.
    handler(req, res);
    if (!failure) return;
    if (failure->afterwards) failure->afterwards();
    if (failure->drop_reply) {
      drop_connection(port, req.remote_port);
      return;
    }
    if (failure->wrong_md5) {
      // Parsed without exceptions; a body that is not a JSON object is left as it is.
      json j = json::parse(res.body, nullptr, false);
      if (j.is_object()) {
        j["md5Checksum"] = std::string(32, '0');
        res.set_content(j.dump(), "application/json");
      }
    }
    // The alterations apply in this order, so `reply_body` replaces the altered content,
    // `bad_json` replaces both, and the two streaming forms below send whatever body resulted.
    if (failure->altered_content) res.body += " (altered on the way)";
    if (failure->reply_body) res.set_content(*failure->reply_body, "application/json");
    if (failure->bad_json) res.set_content("<html>this is not JSON", "text/html");
    if (failure->chunked) {
      // The server calls the provider after this function has returned, so the body is kept alive
      // by shared ownership while `res.body` is emptied.
      auto body = std::make_shared<std::string>(res.body);
      const std::string type = res.get_header_value("Content-Type");
      res.body.clear();
      res.set_chunked_content_provider(type.empty() ? "application/octet-stream" : type,
                                       [body](std::size_t, httplib::DataSink& sink) {
                                         // The whole body goes out as one chunk. A chunked reply
                                         // has no Content-Length, so the client cannot know the
                                         // size beforehand.
                                         sink.write(body->data(), body->size());
                                         sink.done();
                                         return true;
                                       });
    }
    if (failure->truncate_body) {
      auto body = std::make_shared<std::string>(res.body);
      const std::string type = res.get_header_value("Content-Type");
      res.body.clear();
      res.set_content_provider(body->size(), type.empty() ? "application/octet-stream" : type,
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // The header announces the full size but half is sent: of 100
                                 // bytes the client gets 50. Returning false then breaks the
                                 // transfer off.
                                 if (offset == 0) sink.write(body->data(), body->size() / 2);
                                 return false;  // and the rest never comes
                               });
    }
  };
  // These three methods are the ones that can be registered; with another name the call has no
  // effect.
  if (method == "GET") server.Get(pattern, wrapped);
  if (method == "POST") server.Post(pattern, wrapped);
  if (method == "PATCH") server.Patch(pattern, wrapped);
}

namespace {

void json_reply(httplib::Response& res, const json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=UTF-8");
}

// OAuth errors carry a plain string under "error", unlike Drive's, which carry an object there.
void oauth_error(httplib::Response& res, std::string_view error, std::string_view description, int status = 400) {
  json_reply(res, json{{"error", error}, {"error_description", description}}, status);
}

// A missing parameter reads as empty text, and of repeated ones the last counts. Where missing and
// empty must be told apart, callers ask `has_param`.
std::string param(const gd::QueryPairs& pairs, std::string_view key) {
  std::string value;
  for (const auto& [k, v] : pairs) {
    if (k == key) value = v;
  }
  return value;
}

bool has_param(const gd::QueryPairs& pairs, std::string_view key) {
  return std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
}

// The ids of a comma-separated parent list in the query, "root" as the root folder's id.
std::vector<std::string> parent_list(const gd::QueryPairs& q, std::string_view key, const std::string& root_id) {
  std::vector<std::string> ids;
  const std::string list = param(q, key);
  for (std::size_t start = 0; start < list.size();) {
    const auto comma = list.find(',', start);
    std::string parent = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Empty entries are skipped: "root,,b" gives the root folder's id and "b".
    if (!parent.empty()) ids.push_back(parent == "root" ? root_id : std::move(parent));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return ids;
}

// Decodes the query just as the log entry does, so a handler and a test reading the log see the
// same parameters.
gd::QueryPairs query_of(const httplib::Request& req) {
  const auto question = req.target.find('?');
  return question == std::string::npos ? gd::QueryPairs{} : gd::form_decode(req.target.substr(question + 1));
}

// The metadata and the content of a multipart/related upload.
struct Upload {
  json metadata;
  std::string content;
  std::string content_type;
};

std::optional<Upload> parse_multipart(const httplib::Request& req) {
  const std::string type = req.get_header_value("Content-Type");
  const auto at = type.find("boundary=");
  if (!type.starts_with("multipart/related") || at == std::string::npos) return std::nullopt;
  // Takes the rest of the header as the boundary, so it has to be the last parameter and stand
  // without quotes.
  const std::string boundary = type.substr(at + 9);
  const std::string& body = req.body;
  const std::string first = "--" + boundary + "\r\n";
  const std::string middle = "\r\n--" + boundary + "\r\n";
  const std::string last = "\r\n--" + boundary + "--\r\n";
  // The body must begin and end exactly with the delimiters; text before the first or after the
  // last one is not accepted.
  if (!body.starts_with(first) || !body.ends_with(last)) return std::nullopt;
  const auto split = body.find(middle, first.size());
  if (split == std::string::npos) return std::nullopt;
  auto part = [](std::string_view text) -> std::optional<std::pair<std::string, std::string>> {
    const auto end = text.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    std::string headers(text.substr(0, end));
    std::string type;
    // 14 is the length of "Content-Type: ". The value runs to the end of the part's headers, so
    // this header is expected to be the last one.
    if (const auto ct = headers.find("Content-Type: "); ct != std::string::npos) type = headers.substr(ct + 14);
    return std::make_pair(type, std::string(text.substr(end + 4)));
  };
  const auto meta = part(std::string_view(body).substr(first.size(), split - first.size()));
  const std::size_t media_start = split + middle.size();
  const auto media = part(std::string_view(body).substr(media_start, body.size() - last.size() - media_start));
  if (!meta || !media) return std::nullopt;
  json metadata = json::parse(meta->second, nullptr, false);
  // A failed parse gives a discarded value, which is not an object either, so this one check
  // covers both cases.
  if (!metadata.is_object()) return std::nullopt;
  return Upload{std::move(metadata), media->second, media->first};
}

}  // namespace

// The server tries routes in the order they are registered, so a fixed path has to come before a
// pattern that would match it as well.
void FakeGoogle::State::install_routes() {
  // --- OAuth: the consent page answers a (simulated or real) browser with the redirect.
  route("GET", "/o/oauth2/v2/auth", [this](const httplib::Request& req, httplib::Response& res) {
    const auto q = query_of(req);
    const std::string redirect = param(q, "redirect_uri");
    // Accepts just the flow for installed apps: a code request with an S256 challenge and a
    // redirect to the loopback address.
    if (param(q, "client_id") != kClientId || param(q, "response_type") != "code" ||
        param(q, "code_challenge_method") != "S256" || !redirect.starts_with("http://127.0.0.1:")) {
      res.status = 400;
      res.set_content("invalid authorisation request", "text/plain");
      return;
    }
    std::string location;
    std::lock_guard lock(mutex);
    const std::string state = param(q, "state");
    // Stands for a user who declines; the simulated browser adds this parameter when its script
    // says so.
    if (has_param(q, "x-deny")) {
      location = redirect + "?" + gd::form_encode({{"error", "access_denied"}, {"state", state}});
    } else {
      const std::string code = random_token("4/fake-code/");
      codes[code] = {param(q, "code_challenge"), redirect, param(q, "client_id"), param(q, "scope")};
      location = redirect + "?" + gd::form_encode({{"state", state}, {"code", code}, {"scope", param(q, "scope")}});
    }
    res.status = 302;
    res.set_header("Location", location);
  });

  route("POST", "/token", [this](const httplib::Request& req, httplib::Response& res) {
    const auto form = gd::form_decode(req.body);
    const std::string grant = param(form, "grant_type");
    std::lock_guard lock(mutex);
    // Counted before any check, so `token_grants` includes attempts that are refused.
    ++grants[grant];
    if (param(form, "client_id") != kClientId) return oauth_error(res, "invalid_client", "The OAuth client was not found.", 401);
    if (require_secret && param(form, "client_secret") != kClientSecret) {
      return oauth_error(res, "invalid_client", "Unauthorized", 401);
    }
    json reply{{"token_type", "Bearer"}};
    std::string refresh;
    std::string scope;
    if (grant == "authorization_code") {
      const auto it = codes.find(param(form, "code"));
      if (it == codes.end()) return oauth_error(res, "invalid_grant", "Malformed auth code.");
      // A copy, because the code is erased before it is checked: an exchange that fails on the
      // redirect address or the verifier uses the code up as well.
      const AuthCode code = it->second;
      codes.erase(it);  // a code is good once
      if (code.redirect_uri != param(form, "redirect_uri")) return oauth_error(res, "redirect_uri_mismatch", "Bad Request");
      // The client sent the challenge with the consent request and now shows the verifier it was
      // derived from; deriving it again proves that both came from the same client.
      if (gd::pkce_challenge(param(form, "code_verifier")) != code.challenge) {
        return oauth_error(res, "invalid_grant", "Invalid code verifier.");
      }
      refresh = random_token("1//fake-refresh-");
      scope = code.scope;
      refresh_tokens[refresh] = scope;
      // When the token is left out of the reply it still exists on the server; the client is just
      // not told.
      if (!omit_refresh) reply["refresh_token"] = refresh;
    } else if (grant == "refresh_token") {
      refresh = param(form, "refresh_token");
      const auto it = refresh_tokens.find(refresh);
      if (it == refresh_tokens.end() || revoked.contains(refresh)) {
        return oauth_error(res, "invalid_grant", "Token has been expired or revoked.");
      }
      scope = it->second;
      // The old refresh token is erased, so using it again gives "invalid_grant". The new access
      // token is tied to the replacement, so revoking the replacement reaches it.
      if (rotate) {
        const std::string replacement = random_token("1//fake-refresh-");
        refresh_tokens.erase(it);
        refresh_tokens[replacement] = scope;
        refresh = replacement;
        reply["refresh_token"] = replacement;
      }
    } else {
      return oauth_error(res, "unsupported_grant_type", "Invalid grant_type: " + grant);
    }
    reply["access_token"] = issue_access_locked(refresh, std::chrono::seconds(access_lifetime.value_or(3600)));
    if (access_lifetime) reply["expires_in"] = *access_lifetime;
    // `granted_scope` changes what the reply claims; the scope stored with the refresh token stays
    // the one asked for.
    if (!omit_scope) reply["scope"] = granted_scope.value_or(scope);
    json_reply(res, reply);
  });

  route("POST", "/revoke", [this](const httplib::Request& req, httplib::Response& res) {
    auto form = gd::form_decode(req.body);
    const auto q = query_of(req);
    // The token may come in the form body or in the query; the body goes first.
    const std::string token = has_param(form, "token") ? param(form, "token") : param(q, "token");
    std::lock_guard lock(mutex);
    std::string grant;
    if (refresh_tokens.contains(token)) {
      grant = token;
    } else if (const auto it = access_tokens.find(token); it != access_tokens.end()) {
      // Revoking an access token revokes the grant it came from, and with it the other access
      // tokens of that grant.
      grant = it->second.refresh_token;
    } else {
      return oauth_error(res, "invalid_token", "Bad Request");
    }
    revoked.insert(grant);
    for (const auto& [access, info] : access_tokens) {
      // `authorized_locked` looks up the access token itself in `revoked`, so marking the grant
      // alone would leave its access tokens working.
      if (info.refresh_token == grant) revoked.insert(access);
    }
    json_reply(res, json::object());
  });

  // --- Drive
  auto drive = [this](std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
      {
        // The lock ends with this block because the handlers take the same mutex themselves.
        std::lock_guard lock(mutex);
        if (!authorized_locked(req)) {
          res.status = 401;
          res.set_content(default_error_body(401), "application/json");
          return;
        }
      }
      handler(req, res);
    };
  };

  route("GET", "/drive/v3/about", drive([this](const httplib::Request&, httplib::Response& res) {
          std::lock_guard lock(mutex);
          json_reply(res, json{{"user", {{"kind", "drive#user"}, {"displayName", display_name}, {"emailAddress", email}}}});
        }));

  route("GET", "/drive/v3/changes/startPageToken", drive([this](const httplib::Request&, httplib::Response& res) {
          std::lock_guard lock(mutex);
          json_reply(res, json{{"kind", "drive#startPageToken"}, {"startPageToken", std::to_string(next_seq)}});
        }));

  route("GET", "/drive/v3/changes", drive([this](const httplib::Request& req, httplib::Response& res) {
          const auto q = query_of(req);
          std::lock_guard lock(mutex);
          std::int64_t token = 0;
          try {
            token = std::stoll(param(q, "pageToken"));
          } catch (...) {
            return json_reply(res, drive_error(400, "Invalid Value", "invalid"), 400);
          }
          if (token < expired_below || token <= 0) return json_reply(res, json::parse(default_error_body(410)), 410);
          std::size_t size = changes_page_size;
          if (has_param(q, "pageSize")) size = std::min<std::size_t>(size, std::stoul(param(q, "pageSize")));
          json list = json::array();
          // Stays at this value when no change is left over, which the reply below reads as the
          // last page.
          std::int64_t next = next_seq;
          for (const auto& change : changes) {
            if (change.seq < token) continue;
            if (list.size() >= size) {
              // The next page starts at the first change that did not fit. With changes 1 to 5 and
              // a page size of 2, the token after the first page is 3, then 5, and the last page
              // gives the new start token 6.
              next = change.seq;
              break;
            }
            json entry{{"kind", "drive#change"}, {"changeType", "file"}, {"fileId", change.file_id}};
            if (const auto it = files.find(change.file_id); it != files.end()) {
              entry["removed"] = false;
              entry["file"] = file_json(it->second);
            } else {
              entry["removed"] = true;
            }
            list.push_back(std::move(entry));
          }
          json reply{{"kind", "drive#changeList"}, {"changes", list}};
          if (next < next_seq) {
            reply["nextPageToken"] = std::to_string(next);
          } else {
            reply["newStartPageToken"] = std::to_string(next_seq);
          }
          json_reply(res, reply);
        }));

  // Registered before the pattern for a single file, which would otherwise take "generateIds" for
  // a file id.
  route("GET", "/drive/v3/files/generateIds", drive([this](const httplib::Request& req, httplib::Response& res) {
          const auto q = query_of(req);
          std::size_t count = 10;
          if (has_param(q, "count")) count = std::stoul(param(q, "count"));
          std::lock_guard lock(mutex);
          json ids = json::array();
          for (std::size_t i = 0; i < count; ++i) {
            std::string id = random_drive_id();
            generated.insert(id);
            ids.push_back(id);
          }
          json_reply(res, json{{"kind", "drive#generatedIds"}, {"space", "drive"}, {"ids", ids}});
        }));

  route("GET", "/drive/v3/files", drive([this](const httplib::Request& req, httplib::Response& res) {
          const auto q = query_of(req);
          std::lock_guard lock(mutex);
          // A listing finds its matches once, on its first page; later pages take the next
          // of them that still exist and still match. Finding them again for every page
          // made a listing of many pages quadratic.
          ListCursor cursor{param(q, "q"), nullptr, 0};
          if (has_param(q, "pageToken")) {
            const auto it = list_cursors.find(param(q, "pageToken"));
            if (it == list_cursors.end()) return json_reply(res, drive_error(400, "Invalid Value", "invalid"), 400);
            // Later pages go on with the query of the first page; a query sent along with the
            // token is not looked at.
            cursor = it->second;
          }
          std::size_t size = list_page_size;
          // A client can ask for smaller pages than the server's limit but not for larger ones.
          if (has_param(q, "pageSize")) size = std::min<std::size_t>(size, std::stoul(param(q, "pageSize")));
          std::vector<const FakeFile*> page;
          try {
            const std::vector<QueryToken> tokens =
                cursor.query.empty() ? std::vector<QueryToken>{} : tokenize(cursor.query);
            const auto matching = [&](const std::string& id) -> const FakeFile* {
              const auto it = files.find(id);
              if (it == files.end()) return nullptr;
              return cursor.query.empty() || query_matches(tokens, it->second, root_id) ? &it->second : nullptr;
            };
            if (!cursor.matches) {
              auto matches = std::make_shared<std::vector<std::string>>();
              // This also parses the whole query, so one the fake does not read is refused even
              // when there are no files to test it on.
              const auto children = children_listed_locked(tokens);
              for (const auto& id : children ? *children : order) {
                if (matching(id) != nullptr) matches->push_back(id);
              }
              cursor.matches = std::move(matches);
            }
            // `next` moves past entries that are gone. With a page size of 2 and the second of
            // five matches removed, the page holds the first and the third, and the next one
            // starts at the fourth.
            for (; cursor.next < cursor.matches->size() && page.size() < size; ++cursor.next) {
              if (const FakeFile* file = matching((*cursor.matches)[cursor.next])) page.push_back(file);
            }
          } catch (const QueryError&) {
            return json_reply(res, drive_error(400, "Invalid Value", "invalid"), 400);
          }
          json list = json::array();
          // The pointers lead into `files` and stay valid because the mutex has been held since
          // they were taken.
          for (const FakeFile* file : page) list.push_back(file_json(*file));
          json reply{{"kind", "drive#fileList"}, {"files", list}};
          // Decided by the entries left, not by whether they still match, so the page that follows
          // can turn out empty.
          if (cursor.next < cursor.matches->size()) {
            const std::string token = random_token("list-");
            list_cursors[token] = std::move(cursor);
            reply["nextPageToken"] = token;
          }
          json_reply(res, reply);
        }));

  route("GET", R"(/drive/v3/files/([^/]+))", drive([this](const httplib::Request& req, httplib::Response& res) {
          const std::string id = req.matches[1];
          const auto q = query_of(req);
          std::lock_guard lock(mutex);
          const auto it = files.find(id);
          // A trashed file is still found here; 404 is for items that do not exist.
          if (it == files.end()) return json_reply(res, drive_error(404, "File not found: " + id + ".", "notFound"), 404);
          if (param(q, "alt") == "media") {
            if (it->second.is_folder()) {
              return json_reply(res, drive_error(403, "Only files with binary content can be downloaded.", "fileNotDownloadable"), 403);
            }
            res.status = 200;
            res.set_content(it->second.content, it->second.mime_type.empty() ? "application/octet-stream" : it->second.mime_type);
            return;
          }
          json_reply(res, file_json(it->second));
        }));

  // Creation, JSON metadata only (folders) or multipart (files).
  auto create = [this](const httplib::Request& req, httplib::Response& res, bool upload) {
    json metadata;
    std::string content;
    std::string content_type;
    if (upload) {
      if (param(query_of(req), "uploadType") != "multipart") {
        return json_reply(res, drive_error(400, "Unsupported upload type", "badRequest"), 400);
      }
      auto parsed = parse_multipart(req);
      if (!parsed) return json_reply(res, drive_error(400, "Malformed multipart body.", "badContent"), 400);
      metadata = std::move(parsed->metadata);
      content = std::move(parsed->content);
      content_type = parsed->content_type;
    } else {
      metadata = json::parse(req.body, nullptr, false);
      if (!metadata.is_object()) return json_reply(res, drive_error(400, "Invalid JSON payload.", "parseError"), 400);
    }
    std::lock_guard lock(mutex);
    FakeFile file;
    if (metadata.contains("id")) {
      file.id = metadata["id"].get<std::string>();
      // Checked before whether the id was handed out, so a client that repeats a creation whose
      // reply was lost gets 409 and can tell that the first attempt worked.
      if (files.contains(file.id)) {
        return json_reply(res, drive_error(409, "A file already exists with the provided ID.", "duplicate"), 409);
      }
      if (!generated.contains(file.id)) {
        return json_reply(res, drive_error(400, "The provided file ID is not usable.", "fileIdNotUsable"), 400);
      }
    } else {
      file.id = random_drive_id();
    }
    file.name = metadata.value("name", "Untitled");
    // The type in the metadata goes before that of the uploaded part, and plain binary is the last
    // resort.
    file.mime_type = metadata.value("mimeType", content_type.empty() ? std::string("application/octet-stream") : content_type);
    if (metadata.contains("parents")) {
      file.parents = metadata["parents"].get<std::vector<std::string>>();
    } else {
      file.parents = {root_id};
    }
    // Runs before anything is stored, so a refused creation leaves no file and no change entry.
    // Replacing the alias matters because queries and `ever_children` compare real ids.
    for (auto& parent : file.parents) {
      if (parent == "root") parent = root_id;
      if (parent != root_id && !files.contains(parent)) {
        return json_reply(res, drive_error(404, "File not found: " + parent + ".", "notFound"), 404);
      }
    }
    if (metadata.contains("appProperties")) {
      for (const auto& [k, v] : metadata["appProperties"].items()) {
        if (v.is_string()) file.app_properties[k] = v.get<std::string>();
      }
    }
    file.content = std::move(content);
    const FakeFile& created = create_locked(std::move(file));
    json reply = file_json(created);
    // Drive reports an item made in a trashed folder as trashed with it.
    if (in_trashed_folder_locked(created)) reply["trashed"] = true;
    json_reply(res, reply);
  };
  route("POST", "/drive/v3/files", drive([create](const httplib::Request& req, httplib::Response& res) { create(req, res, false); }));
  route("POST", "/upload/drive/v3/files", drive([create](const httplib::Request& req, httplib::Response& res) { create(req, res, true); }));

  // Metadata updates (rename, move, trash, properties) and content updates.
  auto update = [this](const httplib::Request& req, httplib::Response& res, bool upload) {
    const std::string id = req.matches[1];
    const auto q = query_of(req);
    // Stays an empty object when there is no body, so a move can be given by the query parameters
    // alone.
    json metadata = json::object();
    std::optional<std::string> content;
    if (upload) {
      auto parsed = parse_multipart(req);
      if (!parsed) return json_reply(res, drive_error(400, "Malformed multipart body.", "badContent"), 400);
      metadata = std::move(parsed->metadata);
      content = std::move(parsed->content);
    } else if (!req.body.empty()) {
      metadata = json::parse(req.body, nullptr, false);
      if (!metadata.is_object()) return json_reply(res, drive_error(400, "Invalid JSON payload.", "parseError"), 400);
    }
    std::lock_guard lock(mutex);
    const auto it = files.find(id);
    if (it == files.end()) return json_reply(res, drive_error(404, "File not found: " + id + ".", "notFound"), 404);
    FakeFile& file = it->second;
    const std::vector<std::string> removed = parent_list(q, "removeParents", root_id);
    const std::vector<std::string> added = parent_list(q, "addParents", root_id);
    // Drive refuses a parent that does not exist (any more), or one that would put the
    // item inside itself, before it changes anything.
    for (const auto& parent : added) {
      if (parent != root_id && !files.contains(parent)) {
        return json_reply(res, drive_error(404, "File not found: " + parent + ".", "notFound"), 404);
      }
      // Asks whether the new parent is the item or lies below it. Moving A into its own child B is
      // refused: the walk up from B reaches A.
      if (within_locked(parent, id)) {
        return json_reply(res, drive_error(403, "A folder cannot be moved into itself or one of its subfolders.", "cannotAddParent"), 403);
      }
    }
    if (metadata.contains("name")) file.name = metadata["name"].get<std::string>();
    if (metadata.contains("trashed")) file.trashed = metadata["trashed"].get<bool>();
    if (metadata.contains("mimeType")) file.mime_type = metadata["mimeType"].get<std::string>();
    if (metadata.contains("appProperties")) {
      for (const auto& [k, v] : metadata["appProperties"].items()) {
        if (v.is_null()) {
          // Properties are merged: null removes a key, a string sets it, and keys that are not
          // mentioned keep their values.
          file.app_properties.erase(k);
        } else if (v.is_string()) {
          file.app_properties[k] = v.get<std::string>();
        }
      }
    }
    // Removing comes before adding, so a parent named in both lists is still there at the end.
    for (const auto& parent : removed) std::erase(file.parents, parent);
    for (const auto& parent : added) {
      if (std::find(file.parents.begin(), file.parents.end(), parent) == file.parents.end()) {
        file.parents.push_back(parent);
      }
    }
    // An upload with empty content does clear the file, while a metadata request leaves the
    // content alone.
    if (content) file.content = std::move(*content);
    // Once per request, so a rename and move together raise the version by one and add one change
    // entry.
    touch(file);
    json_reply(res, file_json(file));
  };
  route("PATCH", R"(/drive/v3/files/([^/]+))", drive([update](const httplib::Request& req, httplib::Response& res) { update(req, res, false); }));
  route("PATCH", R"(/upload/drive/v3/files/([^/]+))", drive([update](const httplib::Request& req, httplib::Response& res) { update(req, res, true); }));
}

FakeGoogle::FakeGoogle(int port) : state_(std::make_unique<State>()) {
  // Done before the server thread exists, since handlers must not be added while requests are
  // being matched against them.
  state_->install_routes();
  // Headers and body go out in separate writes; without this a reply can wait on the
  // client's delayed acknowledgement.
  state_->server.set_tcp_nodelay(true);
  if (port > 0) {
    state_->port = state_->server.bind_to_port("127.0.0.1", port) ? port : -1;
  } else {
    state_->port = state_->server.bind_to_any_port("127.0.0.1");
  }
  // Thrown before the thread is started: the destructor does not run for an object whose
  // constructor throws, so nothing would stop and join it.
  if (state_->port <= 0) throw std::runtime_error("the fake Google server cannot bind a port");
  state_->server_thread = std::thread([this] { state_->server.listen_after_bind(); });
  // stop() before the accept loop runs would be lost, and the destructor would hang.
  while (!state_->server.is_running()) std::this_thread::yield();
}

FakeGoogle::~FakeGoogle() {
  // These threads send requests to the server and store their result in `State`, so they have to
  // finish before either goes away.
  for (auto& t : state_->browser_threads) {
    if (t.joinable()) t.join();
  }
  state_->server.stop();
  if (state_->server_thread.joinable()) state_->server_thread.join();
}

std::string FakeGoogle::base_url() const { return fmt::format("http://127.0.0.1:{}", state_->port); }
int FakeGoogle::port() const { return state_->port; }

// The addresses contain the port this instance was bound to, so a configuration belongs to one
// server and cannot be used with another.
gd::OAuthConfig FakeGoogle::oauth_config(std::string_view scope, bool with_secret) const {
  gd::OAuthConfig config;
  config.client_id = std::string(kClientId);
  config.auth_url = base_url() + "/o/oauth2/v2/auth";
  config.token_url = base_url() + "/token";
  config.revoke_url = base_url() + "/revoke";
  config.scope = std::string(scope);
  if (with_secret) config.client_secret = std::string(kClientSecret);
  return config;
}

void FakeGoogle::set_account(std::string email, std::string display_name) {
  std::lock_guard lock(state_->mutex);
  state_->email = std::move(email);
  state_->display_name = std::move(display_name);
}

void FakeGoogle::set_require_client_secret(bool required) {
  std::lock_guard lock(state_->mutex);
  state_->require_secret = required;
}

// Gives a working grant without going through the consent page and the code exchange.
std::string FakeGoogle::issue_refresh_token(std::string scope) {
  std::lock_guard lock(state_->mutex);
  std::string token = random_token("1//fake-refresh-");
  state_->refresh_tokens[token] = std::move(scope);
  return token;
}

std::string FakeGoogle::issue_access_token(std::chrono::seconds lifetime) {
  std::lock_guard lock(state_->mutex);
  return state_->issue_access_locked({}, lifetime);
}

void FakeGoogle::set_access_token_lifetime(std::optional<std::uint64_t> seconds) {
  std::lock_guard lock(state_->mutex);
  state_->access_lifetime = seconds;
}

void FakeGoogle::set_rotate_refresh_tokens(bool rotate) {
  std::lock_guard lock(state_->mutex);
  state_->rotate = rotate;
}

void FakeGoogle::set_granted_scope(std::optional<std::string> scope) {
  std::lock_guard lock(state_->mutex);
  state_->granted_scope = std::move(scope);
}

void FakeGoogle::set_omit_granted_scope(bool omit) {
  std::lock_guard lock(state_->mutex);
  state_->omit_scope = omit;
}

void FakeGoogle::set_omit_refresh_token(bool omit) {
  std::lock_guard lock(state_->mutex);
  state_->omit_refresh = omit;
}

void FakeGoogle::expire_access_tokens() {
  std::lock_guard lock(state_->mutex);
  // Applies to the tokens that exist now. Refresh tokens are untouched, so a client can recover by
  // asking for a new access token.
  for (auto& [token, info] : state_->access_tokens) info.expires_at = Clock::now() - std::chrono::seconds(1);
}

bool FakeGoogle::refresh_token_valid(const std::string& token) const {
  std::lock_guard lock(state_->mutex);
  // A token replaced by rotation is gone from the map, so it counts as invalid without being
  // listed as revoked.
  return state_->refresh_tokens.contains(token) && !state_->revoked.contains(token);
}

void FakeGoogle::revoke_refresh_token(const std::string& token) {
  std::lock_guard lock(state_->mutex);
  state_->revoked.insert(token);
  for (const auto& [access, info] : state_->access_tokens) {
    if (info.refresh_token == token) state_->revoked.insert(access);
  }
}

int FakeGoogle::token_grants(std::string_view grant_type) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->grants.find(std::string(grant_type));
  return it == state_->grants.end() ? 0 : it->second;
}

// Needs no lock because the id does not change after construction.
std::string FakeGoogle::root_id() const { return state_->root_id; }

std::string FakeGoogle::add_folder(std::string name, std::optional<std::string> parent,
                                   std::map<std::string, std::string> app_properties) {
  std::lock_guard lock(state_->mutex);
  FakeFile file;
  file.id = random_drive_id();
  file.name = std::move(name);
  // The parent is stored as given: it is not looked up, and "root" is not translated as in the
  // HTTP handlers. Leave it out to mean the root folder.
  file.parents = {parent.value_or(state_->root_id)};
  file.mime_type = std::string(kFolder);
  file.app_properties = std::move(app_properties);
  return state_->create_locked(std::move(file)).id;
}

std::string FakeGoogle::add_file(std::string name, std::optional<std::string> parent, std::string content,
                                 std::map<std::string, std::string> app_properties, std::string mime_type) {
  std::lock_guard lock(state_->mutex);
  FakeFile file;
  file.id = random_drive_id();
  file.name = std::move(name);
  file.parents = {parent.value_or(state_->root_id)};
  file.mime_type = std::move(mime_type);
  file.app_properties = std::move(app_properties);
  file.content = std::move(content);
  return state_->create_locked(std::move(file)).id;
}

void FakeGoogle::set_content(const std::string& id, std::string content) {
  std::lock_guard lock(state_->mutex);
  // Throws std::out_of_range for an unknown id, as the other methods that change an existing file
  // through `at` do.
  auto& file = state_->files.at(id);
  file.content = std::move(content);
  state_->touch(file);
}

void FakeGoogle::rename(const std::string& id, std::string name) {
  std::lock_guard lock(state_->mutex);
  auto& file = state_->files.at(id);
  file.name = std::move(name);
  state_->touch(file);
}

bool FakeGoogle::move(const std::string& id, std::string new_parent) {
  std::lock_guard lock(state_->mutex);
  // Refuses the move before anything changes if the new parent is the item itself or lies below
  // it.
  if (state_->within_locked(new_parent, id)) return false;
  auto& file = state_->files.at(id);
  // Replaces the whole list, so an item with several parents is left with this one.
  file.parents = {std::move(new_parent)};
  state_->touch(file);
  return true;
}

void FakeGoogle::add_parent(const std::string& id, std::string parent) {
  std::lock_guard lock(state_->mutex);
  auto& file = state_->files.at(id);
  // Does not look for loops as `move` does; the walks over parents remember visited ids and end
  // even if one is made here.
  file.parents.push_back(std::move(parent));
  state_->touch(file);
}

void FakeGoogle::set_created_time(const std::string& id, std::string created_time) {
  std::lock_guard lock(state_->mutex);
  // Skips `touch` on purpose of the value alone: version, modified time and change log stay as
  // they were.
  state_->files.at(id).created_time = std::move(created_time);
}

void FakeGoogle::set_app_property(const std::string& id, const std::string& key, std::string value) {
  std::lock_guard lock(state_->mutex);
  auto& file = state_->files.at(id);
  file.app_properties[key] = std::move(value);
  state_->touch(file);
}

void FakeGoogle::trash(const std::string& id) {
  std::lock_guard lock(state_->mutex);
  auto& file = state_->files.at(id);
  // Marks this item and not those below it; `in_trashed_folder_locked` finds the state of an
  // item's folders by walking up.
  file.trashed = true;
  state_->touch(file);
}

void FakeGoogle::untrash(const std::string& id) {
  std::lock_guard lock(state_->mutex);
  auto& file = state_->files.at(id);
  file.trashed = false;
  state_->touch(file);
}

void FakeGoogle::remove(const std::string& id) {
  std::lock_guard lock(state_->mutex);
  state_->files.erase(id);
  std::erase(state_->order, id);
  state_->creation.erase(id);
  // The id no longer has a file, so the changes listing reports this entry as removed, along with
  // any earlier entries for the same id.
  state_->record_change(id);
  // An item that had the folder as one of several parents stays in the others.
  for (auto& [other, file] : state_->files) {
    // The size is tested first, so an item whose sole parent was the folder keeps that parent's
    // id.
    if (file.parents.size() > 1 && std::erase(file.parents, id) > 0) state_->touch(file);
  }
}

std::optional<FakeFile> FakeGoogle::file(const std::string& id) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->files.find(id);
  if (it == state_->files.end()) return std::nullopt;
  return it->second;
}

std::vector<FakeFile> FakeGoogle::files() const {
  std::lock_guard lock(state_->mutex);
  std::vector<FakeFile> result;
  // `order` and `files` gain and lose ids together, so the lookup finds each one.
  for (const auto& id : state_->order) result.push_back(state_->files.at(id));
  return result;
}

std::optional<FakeFile> FakeGoogle::find_by_name(std::string_view name) const {
  // `files` takes the mutex itself, so it must not be held here. Of several items with the name,
  // the oldest is returned, trashed or not.
  for (auto& f : files()) {
    if (f.name == name) return f;
  }
  return std::nullopt;
}

std::string FakeGoogle::current_page_token() const {
  std::lock_guard lock(state_->mutex);
  return std::to_string(state_->next_seq);
}

void FakeGoogle::expire_page_tokens() {
  std::lock_guard lock(state_->mutex);
  // With `next_seq` at 8, tokens up to 8 become invalid and 9 is the new current position.
  state_->expired_below = state_->next_seq + 1;
  // The current position moves on, so a fresh start token is never an expired one.
  ++state_->next_seq;
}

void FakeGoogle::set_changes_page_size(std::size_t size) {
  std::lock_guard lock(state_->mutex);
  // With a size of 0 a page would hold nothing and its token would name the same change again, so
  // a client would never reach the end.
  state_->changes_page_size = std::max<std::size_t>(size, 1);
}

void FakeGoogle::set_list_page_size(std::size_t size) {
  std::lock_guard lock(state_->mutex);
  state_->list_page_size = std::max<std::size_t>(size, 1);
}

std::size_t FakeGoogle::generated_id_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->generated.size();
}

void FakeGoogle::fail(std::string method, std::string path_prefix, FailureScript script, int times, std::string query_part) {
  std::lock_guard lock(state_->mutex);
  // `times` counts the requests to fail. The count is lowered before it is tested, so 0 still
  // fails one request.
  state_->failures.push_back({std::move(method), std::move(path_prefix), std::move(query_part), std::move(script), times});
}

void FakeGoogle::clear_failures() {
  std::lock_guard lock(state_->mutex);
  state_->failures.clear();
}

std::vector<LoggedRequest> FakeGoogle::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::vector<LoggedRequest> FakeGoogle::requests_to(std::string_view path_prefix) const {
  std::vector<LoggedRequest> result;
  // `requests` returns a copy, so the entries can be moved out without emptying the log.
  for (auto& r : requests()) {
    if (r.path.starts_with(path_prefix)) result.push_back(std::move(r));
  }
  return result;
}

void FakeGoogle::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
}

namespace {

// host:port and path of an http address.
std::pair<std::string, std::string> split_http_url(const std::string& url) {
  const std::string rest = url.substr(std::string_view("http://").size());
  const auto slash = rest.find_first_of("/?");
  if (slash == std::string::npos) return {rest, "/"};
  std::string path = rest.substr(slash);
  if (path.starts_with('?')) path.insert(0, "/");
  return {rest.substr(0, slash), path};
}

int port_of(const std::string& host_port) { return std::stoi(host_port.substr(host_port.rfind(':') + 1)); }

}  // namespace

platform::BrowserLauncher FakeGoogle::browser(BrowserScript script) {
  return [this, script](const std::string& url) -> Result<void> {
    std::lock_guard lock(state_->mutex);
    // The visit runs on its own thread, so the launcher returns at once and its caller is free to
    // wait for the redirect. Script and address are copied into the thread because it outlives
    // this call.
    state_->browser_threads.emplace_back([this, script, url] {
      BrowserVisit visit;
      std::string address = url;
      // Joined with "&", so the address must already have a query.
      if (script.deny) address += "&x-deny=1";
      const auto [host, path] = split_http_url(address);
      httplib::Client google("127.0.0.1", port_of(host));
      auto page = google.Get(path.c_str());
      // The client does not follow redirects by default, so the 302 itself is what shows that
      // consent was answered. Otherwise an empty visit is recorded.
      if (!page || page->status != 302) {
        std::lock_guard lock(state_->mutex);
        state_->visit = visit;
        return;
      }
      visit.location = page->get_header_value("Location");
      const auto [loop_host, loop_path_original] = split_http_url(visit.location);
      std::string loop_path = loop_path_original;
      auto query = gd::form_decode(loop_path.substr(loop_path.find('?') + 1));
      // The other parameters are kept. If both options are set, the state is replaced and not
      // dropped.
      if (script.drop_state || script.replace_state) {
        gd::QueryPairs changed;
        for (auto& [k, v] : query) {
          if (k != "state") {
            changed.emplace_back(k, v);
          } else if (script.replace_state) {
            changed.emplace_back(k, *script.replace_state);
          }
        }
        loop_path = "/?" + gd::form_encode(changed);
      }
      const int loop_port = port_of(loop_host);
      int idle_fd = -1;
      // Opens a connection that sends nothing and holds it while the redirect is delivered, so the
      // listener has to answer although an earlier client stays silent.
      if (script.idle_connection_first) {
        idle_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(loop_port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        [[maybe_unused]] int rc = ::connect(idle_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      }
      httplib::Client loopback("127.0.0.1", loop_port);
      // Sent before the redirect, and the answers are ignored.
      for (const auto& stray : script.stray_paths) loopback.Get(stray.c_str());
      // Without the redirect the visit still records the location, but its status and body stay
      // unset.
      if (!script.never_redirect) {
        if (auto answer = loopback.Get(loop_path.c_str())) {
          visit.status = answer->status;
          visit.body = answer->body;
        }
      }
      if (idle_fd >= 0) ::close(idle_fd);
      std::lock_guard lock(state_->mutex);
      state_->visit = visit;
    });
    return {};
  };
}

BrowserVisit FakeGoogle::last_visit() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(state_->mutex);
    // The threads are taken out under the lock and joined without it. A visiting thread needs the
    // same mutex to store its result, so joining while holding it would deadlock.
    threads.swap(state_->browser_threads);
  }
  for (auto& t : threads) t.join();
  std::lock_guard lock(state_->mutex);
  // After several visits this is the one that finished last.
  return state_->visit;
}

}  // namespace qmrx::testing
