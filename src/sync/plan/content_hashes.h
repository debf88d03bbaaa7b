#pragma once
// The one form in which the synchronisation compares file contents: SHA-256 against the
// last agreed state, MD5 against the checksum Drive reports.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/hash.h"

namespace qmrx::sync {

struct ContentHashes {
  std::string sha256;
  std::string md5;
  std::uint64_t size = 0;

  bool operator==(const ContentHashes&) const = default;
};

ContentHashes content_hashes(std::string_view bytes);

// Both digests of data fed in chunks; gives the same record as `content_hashes` of the
// whole, without holding it whole.
class ContentHasher {
 public:
  ContentHasher() : sha256_(DigestAlgorithm::Sha256), md5_(DigestAlgorithm::Md5) {}
  void update(std::string_view bytes);
  // The hasher is spent afterwards.
  ContentHashes finish();

 private:
  Digest sha256_;
  Digest md5_;
  std::uint64_t size_ = 0;
};

}  // namespace qmrx::sync
