#pragma once
// A changes feed held until it is applied: each change packed, as its page arrives, into
// the mirror row it becomes, its fields laid end to end in one buffer a page. A parsed
// change holds a string of its own for each field and every application property, a few
// times what the row's text takes; a feed that brings back a first upload of tens of
// thousands of notes is held whole before its one transaction.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/db/records.h"
#include "sync/google_drive/records.h"
#include "util/error.h"

namespace qmrx::sync {

class PackedChanges {
 public:
  // Appends the changes of one page, in feed order.
  void add_page(const std::vector<google_drive::Change>& changes);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Each change in feed order: `removed` with the id of an item removed or out of sight,
  // `kept` with the mirror row of any other (valid during the call). The first error ends it.
  Result<void> for_each(const std::function<Result<void>(std::string_view id)>& removed,
                        const std::function<Result<void>(const RemoteItem& item)>& kept) const;

 private:
  std::vector<std::string> pages_;
  std::size_t count_ = 0;
};

}  // namespace qmrx::sync
