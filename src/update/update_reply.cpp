/*
 * Turns the body of the service's answer into an UpdateInfo or an error text. The body is parsed
 * as JSON with limited nesting, then has to be an object whose "ok" is true and which holds a text
 * "latest_version"; the other fields have fallbacks. Parser exceptions are caught here and become
 * error texts.
 */
#include "update/update_reply.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "update/update_site.h"
#include "update/version.h"

namespace qmrx::update {
namespace {

using nlohmann::json;

// The outermost value has depth 0, so 128 nested levels pass and the 129th is refused.
constexpr std::size_t kMaxDepth = 128;

// Thrown by the depth callback. It is not a json::exception, so it needs its own catch.
struct TooDeep {};

// "{message} at line {l} column {c}" from the reader's own text
// "[json.exception.parse_error.101] parse error at line 1, column 2: {message}".
std::string parse_error_text(const json::parse_error& e) {
  // This view points into the exception, so every return below copies its part into a new string.
  std::string_view what = e.what();
  constexpr std::string_view kAt = " at line ";
  const auto at = what.find(kAt);
  // Searched from the position onwards, so the text after this colon is the message itself.
  const auto colon = what.find(": ", at == std::string_view::npos ? 0 : at);
  if (at == std::string_view::npos || colon == std::string_view::npos) {
    // Without a line and column, just the bracketed prefix is cut off.
    const auto close = what.find("] ");
    return std::string(close == std::string_view::npos ? what : what.substr(close + 2));
  }
  const std::string_view position = what.substr(at + kAt.size(), colon - at - kAt.size());  // "1, column 2"
  const auto comma = position.find(", column ");
  if (comma == std::string_view::npos) return std::string(what.substr(colon + 2));
  return fmt::format("{} at line {} column {}", what.substr(colon + 2), position.substr(0, comma),
                     position.substr(comma + 9));
}

// "message", else "error", else "unknown error"; a member of another type is unknown.
std::string failure_text(const json& reply) {
  if (!reply.is_object()) return "unknown error";
  for (const char* key : {"message", "error"}) {
    const auto it = reply.find(key);
    if (it == reply.end()) continue;
    // The first member present decides: a "message" of 5 gives "unknown error" even when "error"
    // holds a text.
    return it->is_string() ? it->get<std::string>() : std::string("unknown error");
  }
  return "unknown error";
}

}  // namespace

UpdateCheckResult parse_update_reply(std::string_view body, std::string_view current_version) {
  json reply;
  try {
    const json::parser_callback_t depth_limit = [](int depth, json::parse_event_t event, json&) {
      if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
          static_cast<std::size_t>(depth) >= kMaxDepth) {
        // Returning false would merely drop the value and let the parser go on into deeper levels;
        // throwing ends the parse.
        throw TooDeep{};
      }
      return true;
    };
    reply = json::parse(body.begin(), body.end(), depth_limit);
  } catch (const TooDeep&) {
    return std::unexpected(std::string("recursion limit exceeded"));
  } catch (const json::parse_error& e) {
    return std::unexpected(parse_error_text(e));
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }

  const auto ok = reply.is_object() ? reply.find("ok") : reply.end();
  // The type is tested before get<bool>(), which would throw on a number or text outside the try
  // block above. So an "ok" of 1 or "true" counts as a failure.
  if (!reply.is_object() || ok == reply.end() || !ok->is_boolean() || !ok->get<bool>()) {
    return std::unexpected(failure_text(reply));
  }
  const auto latest = reply.find("latest_version");
  if (latest == reply.end() || !latest->is_string()) return std::unexpected(std::string("missing latest_version"));

  UpdateInfo info;
  info.latest_version = latest->get<std::string>();
  const auto page = reply.find("page_url");
  if (page != reply.end() && page->is_string() && page->get_ref<const std::string&>().starts_with("https://")) {
    info.page_url = page->get<std::string>();
  } else {
    info.page_url = download_page_url();
  }
  info.update_available = is_newer_version(info.latest_version, current_version);
  const auto notes = reply.find("release_notes");
  // Notes that are missing or not a text stay empty and do not fail the check.
  if (notes != reply.end() && notes->is_string()) info.release_notes = notes->get<std::string>();
  return info;
}

}  // namespace qmrx::update
