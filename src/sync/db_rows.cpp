/*
 * Copies named columns of a result row into the caller's variables, the type of each variable
 * choosing the `SqliteStatement` getter.
 */
#include "sync/db_rows.h"

namespace qmrx::sync {

namespace {

template <class T>
Result<void> store(Result<T> value, T* target) {
  if (!value) return std::unexpected(std::move(value.error()));
  *target = std::move(*value);
  return {};
}

}  // namespace

Result<void> read_columns(const SqliteStatement& row, std::initializer_list<NamedColumn> columns) {
  for (const NamedColumn& column : columns) {
    auto read = std::visit(
        [&](auto* target) -> Result<void> {
          using Target = std::remove_pointer_t<decltype(target)>;
          if constexpr (std::is_same_v<Target, std::string>) {
            return store(row.text(column.name), target);
          } else if constexpr (std::is_same_v<Target, std::optional<std::string>>) {
            return store(row.optional_text(column.name), target);
          } else if constexpr (std::is_same_v<Target, std::int64_t>) {
            return store(row.integer(column.name), target);
          } else if constexpr (std::is_same_v<Target, std::optional<std::int64_t>>) {
            return store(row.optional_integer(column.name), target);
          } else {
            // Target types not matched above are read as an integer: 0 gives false, any other
            // value, 2 as well as 1, gives true.
            auto value = row.integer(column.name);
            if (!value) return std::unexpected(std::move(value.error()));
            *target = *value != 0;
            return {};
          }
        },
        column.target);
    // The first failure ends the copy. Targets before it already hold new values and the rest
    // their old ones, so on an error the set is mixed.
    if (!read) return read;
  }
  return {};
}

}  // namespace qmrx::sync
