#!/usr/bin/env bash
# Starts the development daemon on a private socket and, with it:
# - when there is a display ($DISPLAY or $WAYLAND_DISPLAY), the menu-bar application, on a
#   device without registration, so the onboarding leads to a registration and the popover
#   then switches protection on and off (the daemon stops when the application quits);
# - otherwise, a walk through the daemon's requests with loxo-cli.
# The daemon stops when the script ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja >/dev/null

devd=build/release/loxo-ipc/devd/loxo-devd
cli=build/release/loxo-cli/loxo-cli
app=build/release/app/vantorel-tessaly
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  mode=app
  cmake --build build/release -j 4 --target loxo-devd vantorel-tessaly
else
  mode=cli
  cmake --build build/release -j 4 --target loxo-devd loxo-cli
fi

workdir=$(mktemp -d /tmp/loxo-run.XXXXXX)
export LOXO_SOCKET_PATH=$workdir/daemon.sock
pids=()
cleanup() {
  # Newest first: the listener goes before the daemon it listens to.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$devd" --socket "$LOXO_SOCKET_PATH" --status-delay-ms 20 2>"$workdir/daemon.log" &
pids+=($!)
# The socket appears under its name once the daemon listens.
for _ in $(seq 500); do
  [ -S "$LOXO_SOCKET_PATH" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || { cat "$workdir/daemon.log" >&2; exit 1; }
  sleep 0.01
done
[ -S "$LOXO_SOCKET_PATH" ] || { echo "the development daemon did not start" >&2; exit 1; }
echo "development daemon on $LOXO_SOCKET_PATH"

if [ "$mode" = app ]; then
  echo "starting Vantorel Tessaly; quit it from its popover's menu"
  # Its settings, logs and login item stay in this run's folder.
  XDG_CONFIG_HOME="$workdir/config" XDG_STATE_HOME="$workdir/state" "$app"
  exit 0
fi

# A listener prints every state change the daemon pushes, beside the answers below.
"$cli" -l > >(sed -u 's/^/    [listener] /') &
pids+=($!)
sleep 0.2

run() {
  printf '$ loxo-cli'
  printf ' %q' "$@"
  echo
  "$cli" "$@" || echo "(exit status $?)"
  sleep 0.1  # lets the listener's lines for this step come before the next command
}
run status
run register
run status
run settings
run set-mode loxo+dot
run connect
run account
run devices
run network
run add-ssid "Home network"
run set-families-mode malware
run settings
run rm-ssid "Home network"
run disable-wifi
run status
run enable-wifi
run disconnect
run add-ssid "a name that is longer than thirty-two bytes"
run set-mode dns
