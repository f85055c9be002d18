#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in ./build-sanitize and runs it; CI runs this after scripts/test.sh, which
# installs what it needs. The window and its tests are left out: Qt's own
# allocations and plugins report leaks that are not ours.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${QUORVEL_SANITIZE_BUILD:-build-sanitize}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=ON -DQUORVEL_BUILD_UI=OFF
cmake --build "$build"
cd "$build"
# handle_sigbus=0: the file storage handles bus errors of its own reads, and a
# test checks that any other one still ends the process with SIGBUS.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:handle_sigbus=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --output-on-failure -j "$(nproc)"
