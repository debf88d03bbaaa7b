/*
 * Hangs a callback on SQLite's statement trace for the object's lifetime, and carries an exception
 * out of it by way of `failure_`.
 */
#include "support/sync_sim/sim_statement_hook.h"

#include <string_view>

namespace qmrx::testing::sim {

StatementHook::StatementHook(sqlite3* db, std::string prefix, std::function<void()> call)
    : db_(db), prefix_(std::move(prefix)), call_(std::move(call)) {
  sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementHook::on_trace, this);
}

StatementHook::~StatementHook() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }

void StatementHook::rethrow() const {
  if (failure_) std::rethrow_exception(failure_);
}

int StatementHook::on_trace(unsigned type, void* self, void* /*statement*/, void* sql) {
  auto& hook = *static_cast<StatementHook*>(self);
  // After the first failure no further call is made, so `rethrow` gives the first one.
  if (type != SQLITE_TRACE_STMT || hook.failure_ || sql == nullptr) return 0;
  if (!std::string_view(static_cast<const char*>(sql)).starts_with(hook.prefix_)) return 0;
  try {
    hook.call_();
  } catch (...) {
    // An exception must not unwind through SQLite's C code.
    hook.failure_ = std::current_exception();
  }
  return 0;
}

}  // namespace qmrx::testing::sim
