#pragma once
// For the simulation's steps that land inside one of a pass's own writes: a call made each
// time a database connection starts a statement whose text begins with a given prefix (the
// row a pass records before it stages a note, say), for as long as the hook lives. The call
// must not use that connection; what it throws is kept for `rethrow`.

#include <sqlite3.h>

#include <exception>
#include <functional>
#include <string>

namespace qmrx::testing::sim {

class StatementHook {
 public:
  StatementHook(sqlite3* db, std::string prefix, std::function<void()> call);
  ~StatementHook();
  StatementHook(const StatementHook&) = delete;
  StatementHook& operator=(const StatementHook&) = delete;

  // Throws again what a call threw, if any did.
  void rethrow() const;

 private:
  static int on_trace(unsigned type, void* self, void* statement, void* sql);

  sqlite3* db_;
  std::string prefix_;
  std::function<void()> call_;
  std::exception_ptr failure_;
};

}  // namespace qmrx::testing::sim
