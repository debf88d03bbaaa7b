#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing "$QMRX_ROOT/scripts/packages.txt"
build "$QMRX_ROOT/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMRX_BUILD_TESTS=OFF
exec "$QMRX_ROOT/build/release/quillmarrowex"
