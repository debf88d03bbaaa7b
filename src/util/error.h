#pragma once
// The one error type: a kind (any enumeration with fixed English texts), the
// innermost message, the system error number when there is one, and a chain of
// contexts added as the error travels up ("writing /x: No space left on device").

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <typeindex>
#include <utility>
#include <vector>

namespace qmrx {

// An enumeration usable as an error kind provides `std::string_view error_text(Kind)`.
template <class K>
concept ErrorKind = std::is_enum_v<K> && requires(K k) {
  { error_text(k) } -> std::convertible_to<std::string_view>;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error of a subsystem's kind; its message is the kind's fixed text,
  // followed by ": detail" when a detail is given.
  template <ErrorKind K>
  explicit Error(K kind, std::string_view detail = {})
      : message_(error_text(kind)), kind_type_(typeid(K)), kind_value_(static_cast<int>(kind)) {
    if (!detail.empty()) {
      message_ += ": ";
      message_ += detail;
    }
  }

  // The system's text for an errno value; keeps the number for callers that test it.
  static Error system(int errnum);
  static Error system(const std::error_code& code);

  // Wraps the error in an outer context: "context: previous text".
  Error& add_context(std::string context) & {
    contexts_.insert(contexts_.begin(), std::move(context));
    return *this;
  }
  Error&& context(std::string context) && { return std::move(add_context(std::move(context))); }

  // The whole chain, outermost context first, each cause preceded by ": ".
  std::string to_string() const;
  // The innermost cause alone.
  const std::string& message() const { return message_; }
  // Outermost first.
  const std::vector<std::string>& contexts() const { return contexts_; }
  int sys_errno() const { return errno_; }

  template <ErrorKind K>
  bool is(K kind) const {
    return kind_type_ == std::type_index(typeid(K)) && kind_value_ == static_cast<int>(kind);
  }
  template <ErrorKind K>
  std::optional<K> kind_as() const {
    if (kind_type_ != std::type_index(typeid(K))) return std::nullopt;
    return static_cast<K>(kind_value_);
  }

 private:
  std::string message_;
  std::vector<std::string> contexts_;
  std::type_index kind_type_ = typeid(void);
  int kind_value_ = 0;
  int errno_ = 0;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
template <ErrorKind K>
std::unexpected<Error> fail(K kind, std::string_view detail = {}) {
  return std::unexpected(Error(kind, detail));
}
inline std::unexpected<Error> fail_errno(int errnum) { return std::unexpected(Error::system(errnum)); }

}  // namespace qmrx
