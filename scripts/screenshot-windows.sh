#!/usr/bin/env bash
# Renders the settings window's three tabs and the About window, in the light and the dark
# look, against the development daemon (registered, limited account, protection on). The
# DNS check answers through a stand-in resolver tool; the trace page is not reached.
# Usage: scripts/screenshot-windows.sh [output-dir]   (default build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
outdir=$(realpath -m "${1:-build/screenshots}")

cmake -S . -B build/release -G Ninja >/dev/null
cmake --build build/release -j 4 --target tessaly-window-shot loxo-devd loxo-cli

scratch=$(mktemp -d)
devd_pid=
cleanup() {
  if [[ -n $devd_pid ]]; then kill "$devd_pid" 2>/dev/null || true; wait "$devd_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

export LOXO_SOCKET_PATH="$scratch/loxo_service"
build/release/loxo-ipc/devd/loxo-devd --status-delay-ms 0 --registered --account-type limited \
  2>"$scratch/devd.log" &
devd_pid=$!
for _ in $(seq 100); do
  [[ -S $LOXO_SOCKET_PATH ]] && break
  kill -0 "$devd_pid" 2>/dev/null || { cat "$scratch/devd.log" >&2; exit 1; }
  sleep 0.05
done
[[ -S $LOXO_SOCKET_PATH ]] || { echo "loxo-devd did not start" >&2; exit 1; }
build/release/loxo-cli/loxo-cli connect >/dev/null

printf '#!/bin/sh\necho "\\"doh\\""\n' >"$scratch/dig"
chmod +x "$scratch/dig"
printf '[Tools]\ndig=%s\n[Service]\ntraceHost=127.0.0.1:9\n' "$scratch/dig" >"$scratch/Configuration.ini"

mkdir -p "$outdir"
for look in light dark; do
  for window in general account feedback about; do
    XDG_STATE_HOME="$scratch/home/state" XDG_CONFIG_HOME="$scratch/home/config" \
      TESSALY_CONFIG="$scratch/Configuration.ini" TESSALY_APPEARANCE="$look" \
      QT_QPA_PLATFORM=xcb timeout 60 xvfb-run -a -s "-screen 0 800x700x24" \
      build/release/app/tessaly-window-shot "$window" "$outdir/window-$window-$look.png"
    echo "screenshot: $outdir/window-$window-$look.png"
  done
done
