#pragma once
// Content digests (SHA-256, MD5) as lower-case hexadecimal, and secure random bytes.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qmrx {

enum class DigestAlgorithm { Sha256, Md5 };

// Incremental digest, for files read in pieces.
class Digest {
 public:
  explicit Digest(DigestAlgorithm algorithm);
  ~Digest();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;

  void update(std::string_view bytes);
  // The digest as lower-case hexadecimal; the object is spent afterwards.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string sha256_hex(std::string_view bytes);
std::string md5_hex(std::string_view bytes);

std::string to_hex(std::string_view bytes);

// Bytes from the system's secure random source; failure ends the process, as
// nothing that needs them can go on safely without.
std::string random_bytes(std::size_t count);

}  // namespace qmrx
