#!/usr/bin/env bash
# Renders the application under a virtual X server against the development daemon, one
# picture per state, in the light and the dark look: both onboarding pages, and the
# popover disconnected, connected (resolver), connected (tunnel) and after the daemon has
# gone (IPC error), and a click on the status item of an application started without its
# daemon. The pictures are not committed.
# Usage: scripts/screenshot.sh [output-dir]   (default build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
outdir=$(realpath -m "${1:-build/screenshots}")

cmake -S . -B build/release -G Ninja >/dev/null
cmake --build build/release -j 4 --target vantorel-tessaly loxo-devd loxo-cli

devd=build/release/loxo-ipc/devd/loxo-devd
cli=build/release/loxo-cli/loxo-cli
app=build/release/app/vantorel-tessaly

# Keep the sockets, logs and settings of these runs out of the user's own.
scratch=$(mktemp -d)
devd_pid=
stop_daemon() {
  if [[ -n $devd_pid ]]; then kill "$devd_pid" 2>/dev/null || true; wait "$devd_pid" 2>/dev/null || true; fi
  devd_pid=
}
cleanup() {
  stop_daemon
  rm -rf "$scratch"
}
trap cleanup EXIT

export LOXO_SOCKET_PATH="$scratch/loxo_service"
start_daemon() {
  rm -f "$LOXO_SOCKET_PATH"
  "$devd" --status-delay-ms 0 "$@" 2>"$scratch/devd.log" &
  devd_pid=$!
  for _ in $(seq 100); do
    [[ -S $LOXO_SOCKET_PATH ]] && return 0
    kill -0 "$devd_pid" 2>/dev/null || { cat "$scratch/devd.log" >&2; exit 1; }
    sleep 0.05
  done
  echo "loxo-devd did not start" >&2
  exit 1
}

# shoot NAME LOOK [application options...]: one picture of the whole screen.
shoot() {
  local name=$1 look=$2
  shift 2
  rm -rf "$scratch/home"
  XDG_STATE_HOME="$scratch/home/state" XDG_CONFIG_HOME="$scratch/home/config" \
    TESSALY_APPEARANCE="$look" QT_QPA_PLATFORM=xcb timeout 60 \
    xvfb-run -a -s "-screen 0 800x600x24" \
    "$app" --screenshot "$outdir/$name-$look.png" "$@"
  echo "screenshot: $outdir/$name-$look.png"
}

mkdir -p "$outdir"
for look in light dark; do
  start_daemon --unregistered
  shoot onboarding-guide "$look"
  stop_daemon
  start_daemon --unregistered
  shoot onboarding-privacy "$look" --press continueButton
  stop_daemon

  start_daemon --registered
  "$cli" set-mode doh >/dev/null
  shoot disconnected "$look"
  "$cli" enable-always-on >/dev/null  # what the main switch asks for
  shoot connected "$look"
  "$cli" set-mode loxo >/dev/null
  shoot connected-tunnel "$look"
  stop_daemon

  # The daemon goes away while the popover is shown.
  start_daemon --registered
  (sleep 4; kill "$devd_pid") &
  shoot ipc-error "$look" --screenshot-delay 6000
  wait
  stop_daemon

  # Started without a daemon: a click on the status item shows the popover.
  rm -f "$LOXO_SOCKET_PATH"
  shoot no-daemon "$look" --press statusItem
done

# The settings window's tabs and the About window, light and dark, in the same folder.
scripts/screenshot-windows.sh "$outdir"
