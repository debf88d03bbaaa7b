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

# The tests run in a private D-Bus session with their own gnome-keyring, unlocked with a
# throwaway password under a temporary HOME, so the credential-store test has a Secret
# Service and never touches the user's own keyring.
test_home="$(mktemp -d)"
trap 'rm -rf "$test_home"' EXIT
mkdir -m 0700 "$test_home/run"
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u DBUS_SESSION_BUS_ADDRESS \
  HOME="$test_home" XDG_RUNTIME_DIR="$test_home/run" QMRX_TEST_PRIVATE_SECRET_SERVICE=1 \
  dbus-run-session -- sh -c '
    eval "$(printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
    exec "$@"' sh "${run_ctest[@]}"
