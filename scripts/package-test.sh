#!/usr/bin/env bash
# Builds the Debian package from a build folder, installs it with dpkg, runs the installed
# programs against the development daemon (the application offscreen, taking a screenshot
# and quitting), checks every desktop entry it installs or writes, purges the package and
# checks that nothing of it is left.
# Needs root (or sudo). Usage: scripts/package-test.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
package=vantorel-tessaly

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; }
if installed; then
  echo "$package is installed already; this test installs and removes it itself" >&2
  exit 1
fi

cmake --build "$build" -j "${JOBS:-3}" >/dev/null
scratch=$(mktemp -d /tmp/package-test.XXXXXX)
devd_pid=
we_installed=
cleanup() {
  if [[ -n $devd_pid ]]; then kill "$devd_pid" 2>/dev/null || true; wait "$devd_pid" 2>/dev/null || true; fi
  if [[ -n $we_installed ]] && dpkg-query -W "$package" >/dev/null 2>&1; then "${sudo_cmd[@]}" dpkg -P "$package" >/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

echo "-- building the package"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(echo "$scratch"/package/"$package"_*.deb)
[ -f "$deb" ] || fail "cpack made no package"
# Every file and link the package holds, as installed paths.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$' >"$scratch/files"
scripts/package-relations-test.sh --deb "$deb"

# validate ENTRY...: desktop-file-validate finds no error nor warning in each entry (its
# hints are suggestions, shown but not held against the entry).
validate() {
  local entry report
  for entry in "$@"; do
    report=$(desktop-file-validate "$entry" 2>&1) || fail "$entry is not a valid desktop entry: $report"
    if grep -q ': warning: ' <<<"$report"; then fail "desktop-file-validate warns about $entry: $report"; fi
    [ -z "$report" ] || echo "$report"
  done
}

echo "-- installing"
we_installed=yes
"${sudo_cmd[@]}" dpkg -i "$deb" >/dev/null
installed || fail "dpkg -i did not install $package"
for path in /usr/bin/vantorel-tessaly /usr/bin/loxo-cli /usr/libexec/vantorel-tessaly/kestrum \
  /usr/share/applications/com.vantorel.tessaly.desktop \
  /usr/share/icons/hicolor/scalable/apps/com.vantorel.tessaly.svg \
  /usr/include/loxo/ipc.h /usr/include/loxo/ipc_records.h; do
  [ -e "$path" ] || fail "$path is missing after installation"
done
grep -qx 'Exec=vantorel-tessaly' /usr/share/applications/com.vantorel.tessaly.desktop ||
  fail "the desktop entry does not start the application"
mapfile -t entries < <(grep '\.desktop$' "$scratch/files")
[ ${#entries[@]} -gt 0 ] || fail "the package installs no desktop entry"
validate "${entries[@]}"

echo "-- running the installed programs against the development daemon"
export LOXO_SOCKET_PATH=$scratch/loxo_service
"$build"/loxo-ipc/devd/loxo-devd --registered --status-delay-ms 0 2>"$scratch/devd.log" &
devd_pid=$!
for _ in $(seq 500); do
  [ -S "$LOXO_SOCKET_PATH" ] && break
  kill -0 "$devd_pid" 2>/dev/null || { cat "$scratch/devd.log" >&2; fail "loxo-devd ended"; }
  sleep 0.01
done
[ -S "$LOXO_SOCKET_PATH" ] || fail "loxo-devd did not start"

# Connected, so that the application's status shows it reached the daemon (its status
# reads Disconnected before it hears from one).
/usr/bin/loxo-cli connect >"$scratch/cli.out" || fail "the installed loxo-cli failed: $(cat "$scratch/cli.out")"

# A program built against the installed C header and shared library alone.
cat >"$scratch/client.c" <<'C'
#include <loxo/ipc.h>
#include <stdio.h>
int main(void) {
    IpcClientHandle* client = ipc_create();
    if (!client) return 1;
    ipc_dispose(client);
    puts("connected");
    return 0;
}
C
cc -o "$scratch/client" "$scratch/client.c" -lloxoipc || fail "the installed header and library do not build a client"
[ "$("$scratch/client")" = connected ] || fail "a client of the installed library did not connect"

XDG_STATE_HOME="$scratch/state" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  QT_QPA_PLATFORM=offscreen timeout 60 /usr/bin/vantorel-tessaly --screenshot "$scratch/shot.png" \
  >"$scratch/app.out" 2>&1 || { cat "$scratch/app.out" >&2; fail "the installed application failed"; }
grep -q 'Daemon status: Connected' "$scratch/app.out" || { cat "$scratch/app.out" >&2; fail "the application did not reach the daemon"; }
[ -s "$scratch/shot.png" ] || fail "the application saved no screenshot"
# Launching at login is on by default: the application wrote its launcher's entry.
autostart="$scratch/config/autostart/com.vantorel.tessaly.kestrum.desktop"
[ -f "$autostart" ] || fail "the application wrote no autostart entry ($autostart)"
validate "$autostart"

echo "-- purging"
"${sudo_cmd[@]}" dpkg -P "$package" >/dev/null
# Purged, dpkg holds no record of the package at all (removed, it keeps its state and
# its maintainer scripts).
! dpkg-query -W "$package" >/dev/null 2>&1 ||
  fail "dpkg still knows $package: $(dpkg-query -W -f='${Status}' "$package")"
left=()
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done <"$scratch/files"
for dir in /usr/libexec/vantorel-tessaly /usr/include/loxo; do
  [ -e "$dir" ] && left+=("$dir")
done
for record in /var/lib/dpkg/info/"$package".* /var/lib/dpkg/info/"$package":*.*; do
  [ -e "$record" ] && left+=("$record")
done
[ ${#left[@]} -eq 0 ] || fail "left behind after purging: ${left[*]}"
echo "package test: installed, ran and purged cleanly"
