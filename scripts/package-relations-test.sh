#!/usr/bin/env bash
# Checks the Debian package's relations that no linker finds: it depends on the SVG plugins
# that Qt loads at run time and on dig (the General tab's protocol row), and recommends
# xdg-open (opening links). Needs no root.
# Usage: scripts/package-relations-test.sh BUILD-FOLDER   builds the package there first
#        scripts/package-relations-test.sh --deb FILE      checks a package already built
set -euo pipefail
fail() { echo "package relations: $*" >&2; exit 1; }
# Ends with the status that ctest reports as skipped, saying why.
skip() { echo "package relations not checked: $*" >&2; exit 77; }

command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
if [[ ${1:-} == --deb ]]; then
  deb=$2
else
  build=${1:?usage: $0 BUILD-FOLDER | --deb FILE}
  scratch=$(mktemp -d "$build/package-relations.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  "${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
  deb=$(echo "$scratch"/*.deb)
fi
[ -f "$deb" ] || fail "no package at $deb"

# has FIELD NAME: the package's FIELD names the package NAME, with or without a version.
has() { dpkg-deb -f "$deb" "$1" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | grep -qx "$2"; }
for name in libqt6svg6 bind9-dnsutils; do
  has Depends "$name" || fail "the package does not depend on $name: $(dpkg-deb -f "$deb" Depends)"
done
has Recommends xdg-utils ||
  fail "the package does not recommend xdg-utils: $(dpkg-deb -f "$deb" Recommends)"
