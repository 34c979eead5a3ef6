#!/usr/bin/env bash
# Regenerates loxo-ipc/src/proto/json/escape_table.inc from the ICU installed here
# (needs libicu-dev, which the build itself does not).
#   scripts/gen-escape-table.sh           rewrite the table
#   scripts/gen-escape-table.sh --check   only compare it with a fresh one
set -euo pipefail
cd "$(dirname "$0")/.."

table=loxo-ipc/src/proto/json/escape_table.inc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2046
g++ -std=c++20 -O1 -Wall -Wextra -o "$work/gen" loxo-ipc/tools/gen_escape_table.cpp \
  $(pkg-config --cflags --libs icu-uc)
"$work/gen" >"$work/table.inc"

if [ "${1:-}" = --check ]; then
  diff -u "$table" "$work/table.inc" && echo "$table matches ICU $(pkg-config --modversion icu-uc)"
else
  mv "$work/table.inc" "$table"
  echo "wrote $table"
fi
