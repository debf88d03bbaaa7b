#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing "$QMRX_ROOT/scripts/packages.txt" "$QMRX_ROOT/scripts/packages-test.txt"
build "$QMRX_ROOT/build/test" -DCMAKE_BUILD_TYPE=Debug -DQMRX_SANITIZE=ON -DQMRX_BUILD_TESTS=ON -DQMRX_BUILD_BENCH=ON
cd "$QMRX_ROOT/build/test"

# The window test needs a display: without one, the tests run inside a private Xvfb.
run_ctest=(ctest --output-on-failure --parallel "$(nproc)")
if [ -z "${DISPLAY:-}" ]; then
  run_ctest=(xvfb-run -a -s "-screen 0 1400x900x24" "${run_ctest[@]}")
fi
"${run_ctest[@]}"
