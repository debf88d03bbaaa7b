#!/usr/bin/env bash
# Installs what is missing (ripgrep for the comparison included), builds an optimised
# build and runs every benchmark program.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing "$QMRX_ROOT/scripts/packages.txt" "$QMRX_ROOT/scripts/packages-bench.txt"
build "$QMRX_ROOT/build/bench" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMRX_BUILD_TESTS=OFF -DQMRX_BUILD_BENCH=ON
for program in "$QMRX_ROOT"/build/bench/bench/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program"
done
