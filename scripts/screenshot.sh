#!/usr/bin/env bash
# Starts the application under a virtual X server and saves a screenshot of its popover.
# Usage: scripts/screenshot.sh [output.png] [dark|light]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshot.png}")
look=${2:-light}

cmake -S . -B build/release -G Ninja >/dev/null
cmake --build build/release -j 4 --target vantorel-tessaly

# Keep logs and settings of this run out of the user's own.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$(dirname "$out")"
XDG_STATE_HOME="$scratch/state" XDG_CONFIG_HOME="$scratch/config" TESSALY_APPEARANCE="$look" \
  QT_QPA_PLATFORM=xcb timeout 60 \
  xvfb-run -a -s "-screen 0 800x800x24" \
  build/release/app/vantorel-tessaly --screenshot "$out"
echo "screenshot: $out"
