#!/usr/bin/env bash
# Builds the development daemon and the command-line client, starts the daemon on a
# private socket and drives it with loxo-cli. The daemon stops when the script ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja >/dev/null
cmake --build build/release -j 4 --target loxo-devd loxo-cli

devd=build/release/loxo-ipc/devd/loxo-devd
cli=build/release/loxo-cli/loxo-cli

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
