#pragma once
// A credential store in memory, for tests that must not touch a real Secret Service.
// It can play a store that is missing or that refuses writes.

#include <optional>
#include <string>

#include "platform/credential_store.h"

namespace qmrx::testing {

class MemoryCredentialStore : public platform::CredentialStore {
 public:
  platform::CredentialResult availability() override {
    if (unavailable) return std::unexpected(*unavailable);
    return {};
  }
  std::optional<std::string> load_refresh_token() override {
    if (unavailable || !token || token->empty()) return std::nullopt;
    return token;
  }
  platform::CredentialResult store_refresh_token(std::string_view value) override {
    if (unavailable) return std::unexpected(*unavailable);
    if (refuse_writes) return std::unexpected(*refuse_writes);
    token = std::string(value);
    ++writes;
    return {};
  }
  platform::CredentialResult delete_refresh_token() override {
    if (unavailable) return std::unexpected(*unavailable);
    token.reset();
    return {};
  }

  std::optional<std::string> token;
  std::optional<std::string> unavailable;    // the reason no store answers
  std::optional<std::string> refuse_writes;  // the reason writes fail
  int writes = 0;
};

}  // namespace qmrx::testing
