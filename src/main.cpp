#include "util/log.h"

int main() {
  qmrx::log::init_from_env();
  return 0;
}
