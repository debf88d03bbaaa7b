#include "platform/credential_store.h"

#include "support/memory_credential_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qmrx::platform {
namespace {

// Runs against a real Secret Service, but only the private one the test command starts
// (a D-Bus session with an unlocked gnome-keyring under a temporary HOME): on a user's
// own session it would replace and delete their stored sign-in.
TEST(SecretServiceStore, StoresReplacesLoadsAndDeletes) {
  if (std::getenv("QMRX_TEST_PRIVATE_SECRET_SERVICE") == nullptr) {
    GTEST_SKIP() << "no private Secret Service (scripts/test.sh starts one)";
  }
  CredentialStore& store = secret_service_store();
  if (auto available = store.availability(); !available) GTEST_SKIP() << "no Secret Service: " << available.error();

  ASSERT_TRUE(store.delete_refresh_token().has_value());
  EXPECT_FALSE(store.load_refresh_token());
  EXPECT_TRUE(store.delete_refresh_token().has_value()) << "deleting nothing succeeds";

  ASSERT_TRUE(store.store_refresh_token("1//first").has_value());
  EXPECT_EQ(store.load_refresh_token(), "1//first");
  ASSERT_TRUE(store.store_refresh_token("1//second").has_value());
  EXPECT_EQ(store.load_refresh_token(), "1//second");

  ASSERT_TRUE(store.store_refresh_token("").has_value());
  EXPECT_FALSE(store.load_refresh_token()) << "an empty secret counts as none";

  ASSERT_TRUE(store.delete_refresh_token().has_value());
  EXPECT_FALSE(store.load_refresh_token());
}

}  // namespace
}  // namespace qmrx::platform
