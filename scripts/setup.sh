#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run.
# Idempotent: does nothing (and says nothing) when everything is already there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev liblz4-dev libsystemd-dev libssl-dev openssl iproute2
  qt6-base-dev qt6-base-dev-tools libqt6svg6
  # The widget tests switch Qt's accessibility on under the offscreen platform, where Qt
  # would otherwise drop every accessibility event before a test could see it.
  qt6-base-private-dev
  # The X input extension's raw presses close a popover that has not the keyboard on a click
  # in another window; the desktop tests click through the X test extension.
  libxcb-xinput-dev libxcb-xtest0-dev
  clang libclang-rt-14-dev clang-format
  dnsutils openssl xvfb xauth dbus dbus-x11 fonts-dejavu-core
  desktop-file-utils
  # The Debian package's library dependencies: cpack tells the programs among its files by
  # file(1), and dpkg-shlibdeps reads them.
  dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
