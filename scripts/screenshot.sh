#!/usr/bin/env bash
# Starts the development daemon on a private socket and the application against it under
# a virtual X server, and saves a screenshot of the popover.
# Usage: scripts/screenshot.sh [output.png] [dark|light]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshot.png}")
look=${2:-light}

cmake -S . -B build/release -G Ninja >/dev/null
cmake --build build/release -j 4 --target vantorel-tessaly loxo-devd

# Keep the socket, logs and settings of this run out of the user's own.
scratch=$(mktemp -d)
devd_pid=
cleanup() {
  if [[ -n $devd_pid ]]; then kill "$devd_pid" 2>/dev/null || true; wait "$devd_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

export LOXO_SOCKET_PATH="$scratch/loxo_service"
build/release/loxo-ipc/devd/loxo-devd --registered 2>"$scratch/devd.log" &
devd_pid=$!
for _ in $(seq 100); do
  [[ -S $LOXO_SOCKET_PATH ]] && break
  kill -0 "$devd_pid" 2>/dev/null || { cat "$scratch/devd.log" >&2; exit 1; }
  sleep 0.05
done
[[ -S $LOXO_SOCKET_PATH ]] || { echo "loxo-devd did not start" >&2; exit 1; }

mkdir -p "$(dirname "$out")"
XDG_STATE_HOME="$scratch/state" XDG_CONFIG_HOME="$scratch/config" TESSALY_APPEARANCE="$look" \
  QT_QPA_PLATFORM=xcb timeout 60 \
  xvfb-run -a -s "-screen 0 800x800x24" \
  build/release/app/vantorel-tessaly --screenshot "$out"
echo "screenshot: $out"

# The settings window's tabs and the About window, light and dark.
scripts/screenshot-windows.sh "$(dirname "$out")"
