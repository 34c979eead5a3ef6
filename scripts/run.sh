#!/usr/bin/env bash
# Builds everything, starts the development daemon on a private socket and drives it
# with the command-line client.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja >/dev/null
cmake --build build/release -j "$(nproc)"
echo "(the development daemon and loxo-cli are not built yet)"
