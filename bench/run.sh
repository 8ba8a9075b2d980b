#!/usr/bin/env bash
# Times a REXX loop of Scan, ReadMsg and GetFrom over *.MSG areas of 10,000 and
# 20,000 messages of about 1 KB, beside two floors measured in the same run:
#   - the same REXX loop calling a do-nothing external function instead;
#   - a C++ program that opens, reads and closes the same files.
# Usage: bench/run.sh [sizes...]   (default: 10000 20000). Needs only the build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" normal vorla bench_make_area bench_read_floor vorlanoop >/dev/null
bin="$here/build/bench"
export LD_LIBRARY_PATH="$here/build:$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
# regina looks in its add-on directory first: the build, not an installed copy.
export REGINA_ADDON_DIR="$here/build"
work=$(mktemp -d "${TMPDIR:-/tmp}/vorla-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 20000)

source "$here/bench/timing.sh"

printf '%-8s %12s %12s %12s %10s %10s\n' messages package_s rexx_floor_s cpp_floor_s pkg/rexx pkg/cpp
for n in "${sizes[@]}"; do
  area="$work/area$n"
  mkdir -p "$area"
  "$bin/bench_make_area" "$area" "$n"
  cat > "$work/vorlA.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
CHAT OFF
FIDOAREA $area BENCH echomail
CFG
  cat > "$work/package.rex" <<'REX'
call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'
call InitVorla
n = Scan('BENCH')
do while ReadMsg() = 1
  from = GetFrom()
end
call DeInitVorla
REX
  cat > "$work/floor.rex" <<REX
call RxFuncAdd 'Noop', 'vorlanoop', 'Noop'
do i = 1 to $n
  x = Noop()
  from = Noop()
end
REX
  cd "$work"
  pkg=$(best_of_3 regina ./package.rex)
  rexx=$(best_of_3 regina ./floor.rex)
  sync
  cpp=$("$bin/bench_read_floor" "$area" "$n" | cut -d' ' -f1)
  awk -v n="$n" -v p="$pkg" -v r="$rexx" -v c="$cpp" \
    'BEGIN { printf "%-8s %12.3f %12.3f %12.3f %10.1f %10.1f\n", n, p, r, c, p / r, p / c }'
  rm -rf "$area" vorlA.log
done
