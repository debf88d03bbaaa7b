/*
 * Computes digests through OpenSSL's EVP interface and draws random bytes from its generator. A
 * digest is set up on construction, fed by any number of updates and finished once by hex; the
 * one-call helpers run that same sequence. A failed set-up or random draw aborts the process.
 */
#include "util/hash.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace qmrx {

struct Digest::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(DigestAlgorithm algorithm) : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  const EVP_MD* md = algorithm == DigestAlgorithm::Sha256 ? EVP_sha256() : EVP_md5();
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, md, nullptr) != 1) {
    std::fputs("digest initialisation failed\n", stderr);
    std::abort();
  }
}

// Defined here because destroying or replacing the state needs its complete type. A moved-from
// digest has no state and must not be updated or finished.
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(std::string_view bytes) { EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()); }

std::string Digest::hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Sets `len` to the algorithm's size: 32 bytes for SHA-256, so 64 digits, and 16 for MD5, so 32.
  EVP_DigestFinal_ex(state_->ctx, out, &len);
  return to_hex(std::string_view(reinterpret_cast<const char*>(out), len));
}

std::string sha256_hex(std::string_view bytes) {
  Digest digest(DigestAlgorithm::Sha256);
  digest.update(bytes);
  return digest.hex();
}

std::string md5_hex(std::string_view bytes) {
  Digest digest(DigestAlgorithm::Md5);
  digest.update(bytes);
  return digest.hex();
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, so that the shift can't give a negative index: 0xAF yields 10 and 15, hence "af".
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    std::fputs("the system's random source failed\n", stderr);
    std::abort();
  }
  return out;
}

}  // namespace qmrx
