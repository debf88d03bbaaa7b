/*
 * Feeds every chunk to both digests and a byte count, so one read of the content is enough.
 */
#include "sync/plan/content_hashes.h"

namespace qmrx::sync {

void ContentHasher::update(std::string_view bytes) {
  sha256_.update(bytes);
  md5_.update(bytes);
  size_ += bytes.size();
}

// Filled by position in the field order of ContentHashes; swapped digests would still compile.
ContentHashes ContentHasher::finish() { return {sha256_.hex(), md5_.hex(), size_}; }

ContentHashes content_hashes(std::string_view bytes) {
  ContentHasher hasher;
  hasher.update(bytes);
  return hasher.finish();
}

}  // namespace qmrx::sync
