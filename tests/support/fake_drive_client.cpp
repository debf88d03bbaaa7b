/*
 * Wires an HTTP client and a token manager to the fake server, and gives the Drive client a wait
 * function that stores the duration under a mutex, so retries take no time.
 */
#include "support/fake_drive_client.h"

namespace qmrx::testing {

namespace gd = sync::google_drive;

FakeDriveClient::FakeDriveClient(FakeGoogle& fake, gd::RetryPolicy policy)
    : http_(std::make_shared<gd::HttpClient>()),
      tokens_(std::make_shared<gd::TokenManager>(fake.oauth_config(), http_, fake.issue_refresh_token())) {
  client_ = std::make_unique<gd::DriveClient>(http_, fake.base_url(), tokens_, policy, [this](std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(d);
  });
}

std::vector<std::chrono::nanoseconds> FakeDriveClient::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

}  // namespace qmrx::testing
