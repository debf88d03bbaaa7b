#!/usr/bin/env bash
# Fetches Dear ImGui's source from Debian's source package into DEST (a folder inside the
# build folder) and unpacks it there, once. apt's signature check covers the index; the
# tarball is checked against the known SHA-256. The system's apt configuration is untouched.
set -euo pipefail

DEST="$1"
VERSION="1.92.2b"
PACKAGE_VERSION="1.92.2b+ds-1"
TARBALL="imgui_1.92.2b+ds.orig.tar.xz"
SHA256="e7bd201d56b5ee90d24d5dac85e5c12f98bdb95410252a62d27b7f89e4566d48"

if [ -f "$DEST/imgui-$VERSION/imgui.h" ]; then
  exit 0
fi

mkdir -p "$DEST/apt/lists/partial" "$DEST/download"

# The Debian mirror this machine already uses (never written into the repository).
mirror="$(grep -h '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' | grep -v -- '-security' | head -n1 || true)"
if [ -z "$mirror" ]; then
  mirror="$(grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | awk '{print $2}' | grep -v -- '-security' | head -n1 || true)"
fi
if [ -z "$mirror" ]; then
  echo "fetch_imgui: no Debian mirror found in the apt sources" >&2
  exit 1
fi
echo "deb-src $mirror sid main" > "$DEST/apt/src.list"

apt_opts=(-o "Dir::Etc::SourceList=$DEST/apt/src.list" -o "Dir::Etc::SourceParts=/dev/null"
          -o "Dir::State::Lists=$DEST/apt/lists")
if [ ! -f "$DEST/download/$TARBALL" ]; then
  apt-get "${apt_opts[@]}" update
  (cd "$DEST/download" && apt-get "${apt_opts[@]}" source --download-only "imgui=$PACKAGE_VERSION")
fi

echo "$SHA256  $DEST/download/$TARBALL" | sha256sum --check --status || {
  echo "fetch_imgui: $TARBALL does not have the expected SHA-256" >&2
  rm -f "$DEST/download/$TARBALL"
  exit 1
}
tar -xJf "$DEST/download/$TARBALL" -C "$DEST"
test -f "$DEST/imgui-$VERSION/imgui.h"
