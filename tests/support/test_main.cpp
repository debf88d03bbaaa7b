#include <gtest/gtest.h>

#include <cstdlib>

#include "util/log.h"

int main(int argc, char** argv) {
  // Tests log only what goes wrong unless QMRX_LOG asks for more.
  setenv("QMRX_LOG", "error", 0);
  qmrx::log::init_from_env();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
