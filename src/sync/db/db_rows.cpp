/*
 * Copies the columns of one result row into the fields the caller points at. Each column is
 * located by name, and the type of its target pointer picks the conversion. The first missing
 * column or failed conversion ends the read with an error.
 */
#include "sync/db/db_rows.h"

#include <fmt/format.h>

namespace qmrx::sync {

namespace {

template <class T>
Result<void> store(Result<T> value, T* target) {
  // On failure the target keeps the value it had.
  if (!value) return std::unexpected(std::move(value.error()));
  *target = std::move(*value);
  return {};
}

}  // namespace

Result<void> read_columns(const SqliteStatement& row, std::initializer_list<NamedColumn> columns) {
  int position = 0;
  for (const NamedColumn& column : columns) {
    // Rows usually hold the columns in the order asked for; otherwise look the name up.
    const int here = position++;
    // The count is tested first, so column_name is not asked for a position past the row's end
    // when more columns are wanted than the row has.
    std::optional<int> index = here < row.column_count() && row.column_name(here) == column.name
                                   ? std::optional<int>(here)
                                   : row.column_index(column.name);
    if (!index) return std::unexpected(Error(fmt::format("Invalid column name: {}", column.name)));
    auto read = std::visit(
        [&](auto* target) -> Result<void> {
          using Target = std::remove_pointer_t<decltype(target)>;
          if constexpr (std::is_same_v<Target, std::string>) {
            return store(row.text(*index), target);
          } else if constexpr (std::is_same_v<Target, std::optional<std::string>>) {
            return store(row.optional_text(*index), target);
          } else if constexpr (std::is_same_v<Target, std::int64_t>) {
            return store(row.integer(*index), target);
          } else if constexpr (std::is_same_v<Target, std::optional<std::int64_t>>) {
            return store(row.optional_integer(*index), target);
          } else {
            // Flags are read as integers: 0 gives false, 1 or 2 gives true.
            auto value = row.integer(*index);
            if (!value) return std::unexpected(std::move(value.error()));
            *target = *value != 0;
            return {};
          }
        },
        column.target);
    // Targets of earlier columns are already written, so the caller must discard the record.
    if (!read) return read;
  }
  return {};
}

}  // namespace qmrx::sync
