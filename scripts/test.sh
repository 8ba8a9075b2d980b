#!/usr/bin/env bash
# Builds and runs every test twice: a normal build and an AddressSanitizer +
# UndefinedBehaviorSanitizer build. Any failure or sanitizer report fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${VORLA_JOBS:-$(nproc 2>/dev/null || echo 2)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for kind in normal sanitize; do
  echo "=== $kind build ==="
  "$here/scripts/build.sh" "$kind"
  dir="$here/build"; [ "$kind" = sanitize ] && dir="$here/build-asan"
  echo "=== $kind tests ==="
  (cd "$dir" && ctest --output-on-failure -j"$jobs" </dev/null)
done
