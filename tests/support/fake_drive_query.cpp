/*
 * Splits a search query into tokens and evaluates them by recursive descent, with "or" binding
 * loosest, then "and", then "not". One parser answers two questions through its `Meaning`
 * parameter: `FileMatch` works out whether one file matches, `ParentScope` which folders the
 * matches must be in. A caller can tokenize once and evaluate the same tokens for many files. Text
 * or grammar outside the accepted subset ends in a QueryError.
 */
#include "support/fake_drive_query.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace qmrx::testing {

std::vector<QueryToken> tokenize(std::string_view q) {
  std::vector<QueryToken> tokens;
  std::size_t i = 0;
  while (i < q.size()) {
    const char c = q[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      ++i;
    } else if (c == '(') {
      tokens.push_back({QueryToken::Open, "("});
      ++i;
    } else if (c == ')') {
      tokens.push_back({QueryToken::Close, ")"});
      ++i;
    } else if (c == '=') {
      tokens.push_back({QueryToken::Equal, "="});
      ++i;
    } else if (c == '!' && i + 1 < q.size() && q[i + 1] == '=') {
      tokens.push_back({QueryToken::NotEqual, "!="});
      i += 2;
    } else if (c == '\'') {
      std::string text;
      ++i;
      for (;;) {
        if (i >= q.size()) throw QueryError("unterminated string");
        // A backslash takes the next character literally, so 'it\'s' yields it's. A backslash that
        // ends the query escapes nothing: it is kept as text, and the string is then reported as
        // unterminated.
        if (q[i] == '\\' && i + 1 < q.size()) {
          text += q[i + 1];
          i += 2;
        } else if (q[i] == '\'') {
          ++i;
          break;
        } else {
          text += q[i++];
        }
      }
      tokens.push_back({QueryToken::String, std::move(text)});
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      std::string word;
      while (i < q.size() && (std::isalnum(static_cast<unsigned char>(q[i])) || q[i] == '_')) word += q[i++];
      tokens.push_back({QueryToken::Word, std::move(word)});
    } else {
      // A "!" without "=" after it ends here, and so does a digit outside a string.
      throw QueryError("unexpected character");
    }
  }
  // The parser reads tokens without bounds checks and relies on this last one: a path that
  // consumes it throws before it reads any further.
  tokens.push_back({QueryToken::End, {}});
  return tokens;
}

namespace {

enum class Field { Name, MimeType, Trashed };

// Reads the grammar once for both questions a listing asks of a query; `Meaning` says
// what its terms and operators stand for. Both operands of "and" and "or" are always
// read, so the tokens are consumed alike whatever the values.
template <class Meaning>
class QueryParser {
 public:
  using Value = typename Meaning::Value;

  // Keeps references to the tokens and the root id, so both must outlive the parser.
  QueryParser(const std::vector<QueryToken>& tokens, const std::string& root_id, Meaning meaning)
      : tokens_(tokens), root_id_(root_id), meaning_(std::move(meaning)) {}

  Value evaluate() {
    Value value = or_expr();
    // Without this check, "trashed = false name = 'a'" would be accepted on its first term alone.
    if (peek().kind != QueryToken::End) throw QueryError("trailing tokens");
    return value;
  }

 private:
  const QueryToken& peek() const { return tokens_[pos_]; }
  const QueryToken& next() { return tokens_[pos_++]; }
  bool is_word(std::string_view word) const { return peek().kind == QueryToken::Word && peek().text == word; }

  Value or_expr() {
    Value value = and_expr();
    // The operands are whole "and" chains, so "a or b and c" groups as a or (b and c).
    while (is_word("or")) {
      next();
      value = meaning_.either(std::move(value), and_expr());
    }
    return value;
  }
  Value and_expr() {
    Value value = unary();
    while (is_word("and")) {
      next();
      value = meaning_.both(std::move(value), unary());
    }
    return value;
  }
  Value unary() {
    if (is_word("not")) {
      next();
      // Negates one operand, so "not a and b" means (not a) and b; the recursion also accepts a
      // repeated "not".
      return meaning_.negate(unary());
    }
    if (peek().kind == QueryToken::Open) {
      next();
      Value value = or_expr();
      if (next().kind != QueryToken::Close) throw QueryError("missing )");
      return value;
    }
    return term();
  }
  Value term() {
    const QueryToken& first = next();
    if (first.kind == QueryToken::String) {
      if (!is_word("in")) throw QueryError("expected in");
      next();
      const QueryToken& field = next();
      if (field.text != "parents") throw QueryError("expected parents");
      // Files store the real id of the root folder, so the alias has to be replaced before
      // comparing.
      return meaning_.in_parents(first.text == "root" ? root_id_ : first.text);
    }
    if (first.kind != QueryToken::Word) throw QueryError("expected a term");
    const QueryToken& op = next();
    if (op.kind != QueryToken::Equal && op.kind != QueryToken::NotEqual) throw QueryError("expected = or !=");
    const QueryToken& value = next();
    const bool equal = op.kind == QueryToken::Equal;
    if (first.text == "name" && value.kind == QueryToken::String) return meaning_.compare(Field::Name, value, equal);
    if (first.text == "mimeType" && value.kind == QueryToken::String) {
      return meaning_.compare(Field::MimeType, value, equal);
    }
    if (first.text == "trashed" && value.kind == QueryToken::Word && (value.text == "true" || value.text == "false")) {
      return meaning_.compare(Field::Trashed, value, equal);
    }
    throw QueryError("unsupported term");
  }

  const std::vector<QueryToken>& tokens_;
  std::size_t pos_ = 0;
  const std::string& root_id_;
  Meaning meaning_;
};

// Whether one file matches.
struct FileMatch {
  using Value = bool;
  const FakeFile& file;

  bool either(bool a, bool b) const { return a || b; }
  bool both(bool a, bool b) const { return a && b; }
  bool negate(bool a) const { return !a; }
  bool in_parents(const std::string& parent) const {
    return std::find(file.parents.begin(), file.parents.end(), parent) != file.parents.end();
  }
  bool compare(Field field, const QueryToken& value, bool equal) const {
    bool same = false;
    switch (field) {
      case Field::Name: same = file.name == value.text; break;
      case Field::MimeType: same = file.mime_type == value.text; break;
      case Field::Trashed: same = file.trashed == (value.text == "true"); break;
    }
    return equal ? same : !same;
  }
};

// Which parents every match has one of: a side of "and" that names them is enough, both
// sides of "or" must name them, and "not" or any other term names none.
struct ParentScope {
  using Value = std::optional<std::set<std::string>>;

  Value either(Value a, Value b) const {
    // One side without a bound lets matches lie anywhere, whatever the other side names.
    if (!a || !b) return std::nullopt;
    a->merge(*b);
    return a;
  }
  Value both(Value a, Value b) const {
    // Takes the smaller known set, not the intersection. An item may have several parents: one in
    // both a and c matches "'a' in parents and 'c' in parents", while the intersection of {a} and
    // {c} is empty and would lose it.
    if (!a || (b && b->size() < a->size())) return b;
    return a;
  }
  Value negate(Value) const { return std::nullopt; }
  Value in_parents(const std::string& parent) const { return std::set<std::string>{parent}; }
  Value compare(Field, const QueryToken&, bool) const { return std::nullopt; }
};

}  // namespace

bool query_matches(const std::vector<QueryToken>& tokens, const FakeFile& file, const std::string& root_id) {
  return QueryParser(tokens, root_id, FileMatch{file}).evaluate();
}

std::optional<std::set<std::string>> query_parents(const std::vector<QueryToken>& tokens,
                                                   const std::string& root_id) {
  return QueryParser(tokens, root_id, ParentScope{}).evaluate();
}

}  // namespace qmrx::testing
