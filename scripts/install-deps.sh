#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need,
# when any is missing. Debian 12, as root.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libfmt-dev libexpat1-dev liburiparser-dev
  libglib2.0-dev libgdk-pixbuf-2.0-dev libsqlite3-dev
  shared-mime-info
  libwebkit2gtk-4.1-dev libsoup-3.0-dev xvfb xauth
  openbox xdotool wmctrl dbus-daemon
  clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
