#pragma once
// A DriveClient signed in to the fake Google server: its own HTTP client, a token
// manager holding a fresh refresh token, and a sleeper that records the retry waits
// instead of sleeping.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "support/fake_google.h"
#include "sync/google_drive/client.h"
#include "sync/google_drive/token_manager.h"

namespace qmrx::testing {

class FakeDriveClient {
 public:
  explicit FakeDriveClient(FakeGoogle& fake, sync::google_drive::RetryPolicy policy = {});

  sync::google_drive::DriveClient& client() { return *client_; }
  sync::google_drive::TokenManager& tokens() { return *tokens_; }
  std::vector<std::chrono::nanoseconds> sleeps() const;

 private:
  std::shared_ptr<sync::google_drive::HttpClient> http_;
  std::shared_ptr<sync::google_drive::TokenManager> tokens_;
  mutable std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> sleeps_;
  std::unique_ptr<sync::google_drive::DriveClient> client_;
};

}  // namespace qmrx::testing
