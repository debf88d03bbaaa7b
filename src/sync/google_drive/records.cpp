/*
 * Reads JSON replies of Drive and the token endpoint into typed records, or returns a text saying
 * what did not fit. A body is first parsed into a JsonValue, then an overload of read chosen by
 * the target's type walks it; records list their known keys for read_object, which calls read
 * again for each value it recognises. The first error ends the walk and is passed up unchanged.
 * Replies with secrets take a separate path that keeps their values out of the error texts.
 */
#include "sync/google_drive/records.h"

#include <fmt/format.h>

#include <functional>
#include <initializer_list>

#include "sync/google_drive/json_value.h"
#include "util/utf8.h"

namespace qmrx::sync::google_drive {
namespace {

using Type = JsonValue::Type;
using Error = std::optional<std::string>;  // none when the value was read

// Off while a reply that carries secrets is read: its errors name a value's kind, never
// the value.
thread_local bool quote_values = true;

// Type errors get their wording of the value here, so one switch covers nested values too: the
// text "abc" in place of a number is told as string "abc" or just as string.
std::string found_value(const JsonValue& found) { return quote_values ? found.describe() : found.kind(); }

std::string invalid_type(const JsonValue& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found_value(found), expected);
}

Error read(const JsonValue& v, std::string& out) {
  if (v.type != Type::String) return invalid_type(v, "a string");
  out = v.text;
  return std::nullopt;
}

Error read(const JsonValue& v, bool& out) {
  if (v.type != Type::Boolean) return invalid_type(v, "a boolean");
  out = v.boolean;
  return std::nullopt;
}

// The parser delivers plain non-negative numbers as Unsigned; the Integer branch takes the rest
// that fit, such as -0. For -5 the kind is right but the range is not, hence "invalid value",
// while 4.5 or a quoted "5" is an "invalid type".
Error read(const JsonValue& v, std::uint64_t& out) {
  if (v.type == Type::Unsigned) {
    out = v.unsigned_integer;
    return std::nullopt;
  }
  if (v.type == Type::Integer && v.integer >= 0) {
    out = static_cast<std::uint64_t>(v.integer);
    return std::nullopt;
  }
  if (v.type == Type::Integer) return fmt::format("invalid value: {}, expected u64", found_value(v));
  return invalid_type(v, "u64");
}

// Each value must be a string; a single null or number fails the whole map.
Error read(const JsonValue& v, std::map<std::string, std::string>& out) {
  if (v.type != Type::Object) return invalid_type(v, "a map");
  out.clear();
  for (const auto& [key, value] : v.members) {
    std::string text;
    if (auto err = read(value, text)) return err;
    out[key] = std::move(text);  // a repeated key: the later value wins
  }
  return std::nullopt;
}

// The list and optional templates below call read for their element type and find only the
// overloads declared above them, since argument-dependent lookup does not search an unnamed
// namespace. A record used inside a list or an optional therefore needs its declaration here.
Error read(const JsonValue& v, DriveFile& out);
Error read(const JsonValue& v, Change& out);
Error read(const JsonValue& v, AboutUser& out);
Error read(const JsonValue& v, ApiError& out);
Error read(const JsonValue& v, ApiErrorItem& out);

// One bad element fails the whole list, and out may then hold the elements read before it.
template <class T>
Error read(const JsonValue& v, std::vector<T>& out) {
  if (v.type != Type::Array) return invalid_type(v, "a sequence");
  out.clear();
  out.reserve(v.items.size());
  for (const auto& item : v.items) {
    T element{};
    if (auto err = read(item, element)) return err;
    out.push_back(std::move(element));
  }
  return std::nullopt;
}

// An explicit null reads as no value, the same result as a missing key when the record starts
// empty. For a target that is not optional, null is a type error.
template <class T>
Error read(const JsonValue& v, std::optional<T>& out) {
  if (v.type == Type::Null) {
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (auto err = read(v, value)) return err;
  out = std::move(value);
  return std::nullopt;
}

// One known key of a record: how to read its value, and whether it must be present.
struct Field {
  std::string_view key;
  std::function<Error(const JsonValue&)> read;
  bool required = false;
};

// Binds a key to the member it fills; the type of target picks the overload of read. The lambda
// holds a reference, so a Field must not outlive the record, which holds here because the list is
// used up within one read_object call.
template <class T>
Field field(std::string_view key, T& target, bool required = false) {
  return Field{key, [&target](const JsonValue& v) { return read(v, target); }, required};
}

// Walks the members in document order, then checks that the required keys came. A key that matches
// no field is skipped with its value, so replies may carry more than the records know. A missing
// key that is not required leaves its target as it was.
Error read_object(const JsonValue& v, std::string_view record, std::initializer_list<Field> fields) {
  if (v.type != Type::Object) return invalid_type(v, record);
  // One flag for each field, at the same index as in fields.
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, value] : v.members) {
    std::size_t index = 0;
    for (const Field& f : fields) {
      if (f.key == key) {
        // Checked before the value is read, so a second "id" is refused even when both values are
        // equal.
        if (seen[index]) return fmt::format("duplicate field `{}`", key);
        seen[index] = true;
        if (auto err = f.read(value)) return err;
        break;
      }
      ++index;
    }
  }
  std::size_t index = 0;
  for (const Field& f : fields) {
    // Only presence counts here: whether a null is acceptable was already decided by the field's
    // own read.
    if (f.required && !seen[index]) return fmt::format("missing field `{}`", f.key);
    ++index;
  }
  return std::nullopt;
}

// No key is required, so a reply with only some of the fields, or even an empty object, still
// gives a record.
Error read(const JsonValue& v, DriveFile& out) {
  return read_object(v, "struct DriveFile",
                     {field("id", out.id), field("name", out.name), field("mimeType", out.mimeType),
                      field("parents", out.parents), field("trashed", out.trashed),
                      field("md5Checksum", out.md5Checksum), field("size", out.size), field("version", out.version),
                      field("modifiedTime", out.modifiedTime), field("createdTime", out.createdTime),
                      field("appProperties", out.appProperties)});
}

Error read(const JsonValue& v, FileList& out) {
  return read_object(v, "struct FileList", {field("files", out.files), field("nextPageToken", out.nextPageToken)});
}

Error read(const JsonValue& v, IdList& out) {
  return read_object(v, "struct IdList", {field("ids", out.ids, true)});
}

Error read(const JsonValue& v, AboutUser& out) {
  return read_object(v, "struct AboutUser",
                     {field("emailAddress", out.emailAddress), field("displayName", out.displayName)});
}

// The user object must be present, but either of its own fields may be missing.
Error read(const JsonValue& v, About& out) {
  return read_object(v, "struct About", {field("user", out.user, true)});
}

Error read(const JsonValue& v, Change& out) {
  return read_object(v, "struct Change",
                     {field("fileId", out.fileId), field("removed", out.removed), field("file", out.file)});
}

Error read(const JsonValue& v, ChangePage& out) {
  return read_object(v, "struct ChangePage",
                     {field("changes", out.changes), field("nextPageToken", out.nextPageToken),
                      field("newStartPageToken", out.newStartPageToken)});
}

Error read(const JsonValue& v, StartToken& out) {
  return read_object(v, "struct StartToken", {field("startPageToken", out.startPageToken, true)});
}

Error read(const JsonValue& v, ApiErrorItem& out) {
  return read_object(v, "struct ApiErrorItem", {field("reason", out.reason)});
}

Error read(const JsonValue& v, ApiError& out) {
  return read_object(v, "struct ApiError", {field("message", out.message), field("errors", out.errors)});
}

Error read(const JsonValue& v, ApiErrorBody& out) {
  return read_object(v, "struct ApiErrorBody", {field("error", out.error, true)});
}

// Only the access token is required; a reply that renews it may leave out the refresh token.
Error read(const JsonValue& v, TokenResponse& out) {
  return read_object(v, "struct TokenResponse",
                     {field("access_token", out.access_token, true), field("expires_in", out.expires_in),
                      field("refresh_token", out.refresh_token), field("scope", out.scope)});
}

Error read(const JsonValue& v, OAuthErrorBody& out) {
  return read_object(v, "struct OAuthErrorBody",
                     {field("error", out.error, true), field("error_description", out.error_description)});
}

}  // namespace

// Parses and then reads, both failures ending as plain text. Only valid UTF-8 reaches the parser.
template <class T>
ReadResult<T> read_record(std::string_view body) {
  // JSON is UTF-8; bytes that are not (a hostile or broken name) are read as U+FFFD, so
  // the name is kept and shown as text, and no error quotes raw bytes.
  auto value = utf8::is_valid(body) ? parse_json_value(body) : parse_json_value(utf8::decode_lossy(body));
  // The reader's excerpt of what it last read can end inside a character.
  if (!value) return std::unexpected(utf8::decode_lossy(value.error()));
  // Value-initialized, so a member without a default of its own starts at zero or empty when its
  // key is missing.
  T record{};
  if (auto err = read(*value, record)) return std::unexpected(std::move(*err));
  return record;
}

// The template's body is in this source file, so other files can use it only for the types
// instantiated here; a new record needs its own line.
template ReadResult<DriveFile> read_record<DriveFile>(std::string_view);
template ReadResult<FileList> read_record<FileList>(std::string_view);
template ReadResult<IdList> read_record<IdList>(std::string_view);
template ReadResult<About> read_record<About>(std::string_view);
template ReadResult<AboutUser> read_record<AboutUser>(std::string_view);
template ReadResult<Change> read_record<Change>(std::string_view);
template ReadResult<ChangePage> read_record<ChangePage>(std::string_view);
template ReadResult<StartToken> read_record<StartToken>(std::string_view);
template ReadResult<ApiErrorBody> read_record<ApiErrorBody>(std::string_view);
template ReadResult<TokenResponse> read_record<TokenResponse>(std::string_view);
template ReadResult<OAuthErrorBody> read_record<OAuthErrorBody>(std::string_view);

ReadResult<ChangePage> parse_change_page(std::string_view body) { return read_record<ChangePage>(body); }
ReadResult<StartToken> parse_start_token(std::string_view body) { return read_record<StartToken>(body); }
ReadResult<ApiErrorBody> parse_api_error_body(std::string_view body) { return read_record<ApiErrorBody>(body); }
namespace {

// The JSON reader's error ends with the text it stopped in ("; last read: '...'"): in a
// token reply cut off inside a token, that is the token.
std::string without_text_read(std::string error) {
  // Everything from the marker on goes, including a hint of what was expected that may follow the
  // quoted text. A message without the marker stays whole.
  if (const auto at = error.find("; last read: "); at != std::string::npos) error.erase(at);
  return error;
}

// A reply of the token endpoint holds tokens: what goes wrong reading it is told without
// any of its text.
template <class T>
ReadResult<T> read_secret_record(std::string_view body) {
  // The body is parsed as received, without the lossy decoding of read_record: bytes that are not
  // UTF-8 fail the parse, so no token is accepted with replaced characters.
  auto value = parse_json_value(body);
  if (!value) return std::unexpected(without_text_read(std::move(value.error())));
  // The switch is per thread, so reads on other threads keep quoting. It must be off during read,
  // because the error texts are put together there.
  quote_values = false;
  T record{};
  // The result is kept rather than returned at once, so that quoting is on again before either
  // return. An access_token of 5 gives "invalid type: integer, expected a string", without the
  // number.
  Error err = read(*value, record);
  quote_values = true;
  if (err) return std::unexpected(std::move(*err));
  return record;
}

}  // namespace

ReadResult<TokenResponse> parse_token_response(std::string_view body) {
  return read_secret_record<TokenResponse>(body);
}
// An error reply takes the secret path as well, so a wrongly typed description is named by its
// kind only.
ReadResult<OAuthErrorBody> parse_oauth_error(std::string_view body) { return read_secret_record<OAuthErrorBody>(body); }

}  // namespace qmrx::sync::google_drive
