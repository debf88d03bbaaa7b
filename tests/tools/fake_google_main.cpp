// Runs the fake Google server until interrupted, so the real window can sign in and
// sync against it:
//   fake-google [PORT]
//   QMRX_GOOGLE_TEST_BASE=<printed address> QMRX_GOOGLE_CLIENT_ID=<printed id> quillmarrowex
// The authorisation page consents at once and redirects any browser back to the program.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/fake_google.h"

namespace {
volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;
  qmrx::testing::FakeGoogle fake(port);
  std::printf("QMRX_GOOGLE_TEST_BASE=%s\nQMRX_GOOGLE_CLIENT_ID=%s\n", fake.base_url().c_str(),
              std::string(qmrx::testing::FakeGoogle::kClientId).c_str());
  std::fflush(stdout);
  while (!stop_requested) pause();
  return 0;
}
