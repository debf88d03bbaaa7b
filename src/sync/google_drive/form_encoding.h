#pragma once
// The application/x-www-form-urlencoded serializer and parser of the WHATWG URL
// Standard: every query and form that goes to Google is built from ordered pairs.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmrx::sync::google_drive {

using QueryPair = std::pair<std::string, std::string>;
using QueryPairs = std::vector<QueryPair>;

// ASCII letters, digits and "*-._" stay, a space becomes "+", every other byte
// becomes "%XX" with upper-case hexadecimal digits.
std::string form_encode_component(std::string_view text);
// "k1=v1&k2=v2" in the given order.
std::string form_encode(const QueryPairs& pairs);

// "+" is a space, percent escapes are decoded, invalid UTF-8 is replaced by U+FFFD.
QueryPairs form_decode(std::string_view text);

}  // namespace qmrx::sync::google_drive
