#!/usr/bin/env bash
# Builds and runs every test: a plain build, then address+undefined-behaviour and
# thread sanitizer builds, then a short fuzz run of the message readers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
run_tests() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "$@"
}

echo "== plain build: every test"
configure_and_build build/release
run_tests build/release -LE fuzz
echo "== the Debian package installs, runs and removes cleanly"
JOBS=$jobs scripts/package-test.sh build/release

echo "== address and undefined-behaviour sanitizers: every test"
configure_and_build build/asan -DLOXO_SANITIZE=address -DLOXO_BUILD_BENCH=OFF
run_tests build/asan -LE fuzz

echo "== thread sanitizer: runtime and client library"
configure_and_build build/tsan -DLOXO_SANITIZE=thread -DLOXO_BUILD_BENCH=OFF -DLOXO_BUILD_APP=OFF
run_tests build/tsan -LE fuzz

echo "== fuzzing the message readers"
CC=clang CXX=clang++ configure_and_build build/fuzz -DLOXO_FUZZ=ON -DLOXO_BUILD_APP=OFF -DLOXO_BUILD_BENCH=OFF
run_tests build/fuzz -L fuzz
# The same clang build runs the runtime and client tests, so that a coroutine
# miscompiled by either compiler shows.
echo "== runtime and client tests built by clang"
build/fuzz/tarn/tests/tarn_tests
build/fuzz/loxo-ipc/tests/loxo-ipc-tests
build/fuzz/loxo-ipc/tests/loxo-ipc-devd-tests
