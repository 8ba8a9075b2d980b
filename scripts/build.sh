#!/usr/bin/env bash
# Builds the package: build.sh [normal|sanitize] [target...] (default: normal, all).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/deps.sh"
kind=${1:-normal}
shift || true
jobs=${VORLA_JOBS:-$(nproc 2>/dev/null || echo 2)}
case "$kind" in
  # Line tables only (-g1) keep stack traces readable and the build quick on two cores.
  normal) dir="$here/build"; flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1") ;;
  sanitize) dir="$here/build-asan"; flags=(-DVORLA_SANITIZE=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1") ;;
  *) echo "usage: build.sh [normal|sanitize]" >&2; exit 2 ;;
esac
cmake -S "$here" -B "$dir" "${flags[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" -j"$jobs" "${targets[@]}"
