#pragma once

// The subset of Drive's search syntax the client sends, as the fake server reads it.

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_google.h"

namespace qmrx::testing {

struct QueryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct QueryToken {
  enum Kind { Word, String, Open, Close, Equal, NotEqual, End } kind;
  std::string text;
};

// Throws QueryError on a character or string the syntax does not have.
std::vector<QueryToken> tokenize(std::string_view q);

// Whether `file` matches the query; throws QueryError on a query the fake does not read.
bool query_matches(const std::vector<QueryToken>& tokens, const FakeFile& file, const std::string& root_id);

// The folders of which every item the query matches is a child, when the query names
// them ("'a' in parents or 'b' in parents"); nullopt when it can match items anywhere.
// Throws QueryError as `query_matches` does.
std::optional<std::set<std::string>> query_parents(const std::vector<QueryToken>& tokens,
                                                   const std::string& root_id);

}  // namespace qmrx::testing
