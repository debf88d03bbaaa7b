#pragma once
// An order-independent fingerprint of everything the planner reads from a scan: with it a
// pass tells an unchanged notes folder from a changed one without keeping the scan's table.

#include <cstdint>
#include <string_view>

namespace qmrx::sync {

struct ScanDigest {
  std::uint64_t count = 0;
  std::uint64_t sum_a = 0;
  std::uint64_t sum_b = 0;

  // A note or folder as the scan records it; digests are empty where it has none.
  void add_item(std::string_view path, std::string_view sha256, std::string_view md5, std::uint64_t size, bool is_dir,
                bool too_large, bool unreadable);
  // Takes back an item added before with the same values.
  void remove_item(std::string_view path, std::string_view sha256, std::string_view md5, std::uint64_t size,
                   bool is_dir, bool too_large, bool unreadable);
  // An item left out for a case-twin.
  void add_case_collision(std::string_view path);
  // The key of a folder whose listing failed.
  void add_unlisted_folder(std::string_view key);

  bool operator==(const ScanDigest&) const = default;

 private:
  void add(std::uint64_t hash, std::uint64_t flags);
  void remove(std::uint64_t hash, std::uint64_t flags);
};

}  // namespace qmrx::sync
