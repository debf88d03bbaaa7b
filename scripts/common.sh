# Shared steps of run.sh and test.sh: install what is missing, then configure and build.
set -euo pipefail

QMRX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Runs apt-get as root, waiting up to ten minutes when another process (an automatic
# upgrade, another install) holds the package manager's lock: dpkg's own wait covers the
# install, and a run that still found a lock held (the package lists) is tried again.
apt_get() {
  local deadline=$((SECONDS + 600)) log status
  log="$(mktemp)"
  while true; do
    status=0
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
    if [ "$status" -ne 0 ] && [ "$SECONDS" -lt "$deadline" ] &&
       grep -qE 'Could not get lock|Unable to acquire the .* lock|Unable to lock' "$log"; then
      echo "Waiting for the package manager's lock..."
      sleep 5
      continue
    fi
    rm -f "$log"
    return "$status"
  done
}

# Installs the packages listed in the given files that are not installed yet;
# the package lists are refreshed only when something is missing.
install_missing() {
  local missing=() pkg
  while read -r pkg; do
    [ -z "$pkg" ] && continue
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done < <(cat "$@" | sed -e 's/#.*//' -e 's/[[:space:]]//g')
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt_get update
    apt_get install -y --no-install-recommends "${missing[@]}"
  fi
}

# build DIR [cmake options...]
build() {
  local dir="$1"; shift
  cmake -S "$QMRX_ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" --parallel "$(nproc)"
}
