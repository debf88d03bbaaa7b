/*
 * Reduces a scan to a count and two sums. An item's texts become one hash and its size and
 * booleans one flags word; case collisions and unlisted folders enter as a path hash with a fixed
 * flag. Adding the mixed pairs makes the order irrelevant and lets an item be taken back.
 */
#include "sync/plan/scan_digest.h"

#include <functional>

namespace qmrx::sync {
namespace {

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// `std::hash` promises equal results only within one run of the program, so digests from different
// runs cannot be compared.
std::uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;

struct ItemHash {
  std::uint64_t hash;
  std::uint64_t flags;
};

ItemHash item_hash(std::string_view path, std::string_view sha256, std::string_view md5, std::uint64_t size,
                   bool is_dir, bool too_large, bool unreadable) {
  // Each part is hashed apart and chained, so no text is put together per item.
  std::uint64_t h = mix(text_hash(path));
  // Multiplying before each addition makes position count: swapping the two digests gives another
  // hash.
  h = mix(h * kGolden + text_hash(sha256));
  h = mix(h * kGolden + text_hash(md5));
  const std::uint64_t flags = (is_dir ? 1u : 0u) | (too_large ? 2u : 0u) | (unreadable ? 4u : 0u);
  // The size sits above the three boolean bits: an unreadable 10-byte file gives 4 | 80 = 84.
  return {h, flags | (size << 3)};
}

}  // namespace

void ScanDigest::add(std::uint64_t hash, std::uint64_t flags) {
  sum_a += mix(hash ^ flags);
  sum_b += mix(hash + kGolden * (flags + 1));
  ++count;
}

// Unsigned sums wrap, so subtracting the same terms undoes `add` exactly, even after overflow;
// both must use identical expressions.
void ScanDigest::remove(std::uint64_t hash, std::uint64_t flags) {
  sum_a -= mix(hash ^ flags);
  sum_b -= mix(hash + kGolden * (flags + 1));
  --count;
}

void ScanDigest::add_item(std::string_view path, std::string_view sha256, std::string_view md5, std::uint64_t size,
                          bool is_dir, bool too_large, bool unreadable) {
  const ItemHash item = item_hash(path, sha256, md5, size, is_dir, too_large, unreadable);
  add(item.hash, item.flags);
}

void ScanDigest::remove_item(std::string_view path, std::string_view sha256, std::string_view md5, std::uint64_t size,
                             bool is_dir, bool too_large, bool unreadable) {
  const ItemHash item = item_hash(path, sha256, md5, size, is_dir, too_large, unreadable);
  remove(item.hash, item.flags);
}

void ScanDigest::add_case_collision(std::string_view path) { add(text_hash(path), 8); }

void ScanDigest::add_unlisted_folder(std::string_view key) { add(text_hash(key), 16); }

}  // namespace qmrx::sync
