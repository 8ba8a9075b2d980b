#!/usr/bin/env bash
# Squish areas: times, beside their floors measured in the same run,
#   - a REXX loop of Scan, ReadMsg and GetFrom over the real base of the test data
#     and over generated bases (default 10,000 and 100,000 messages of about 1 KB);
#   - a REXX loop of Scan, ReadMsg and Move from a *.MSG area into an empty squish
#     area (default 10,000 and 100,000 messages).
# Floors: the same REXX loop calling a do-nothing external function (libvorlanoop),
# and a C++ program that reads (or reads the *.MSG files and appends) the same bytes
# (bench_squish read / move).
# Usage: bench/squish.sh [sizes...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" normal vorla bench_make_area bench_squish vorlanoop >/dev/null
bin="$here/build/bench"
export LD_LIBRARY_PATH="$here/build:$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
work=$(mktemp -d "${TMPDIR:-/tmp}/vorla-bench-squish-XXXXXX")
trap 'rm -rf "$work"' EXIT
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)
real="$here/../shared/data/squish/ru.linux.chainik"

source "$here/bench/timing.sh"
floor_rex() {  # floor_rex n: the REXX floor of n loop turns with two calls each
  cat > "$work/floor.rex" <<REX
call RxFuncAdd 'Noop', 'vorlanoop', 'Noop'
do i = 1 to $1
  x = Noop()
  y = Noop()
end
REX
  best_of_3 regina "$work/floor.rex"
}
row() {  # row what n package rexx cpp
  awk -v w="$1" -v n="$2" -v p="$3" -v r="$4" -v c="$5" 'BEGIN {
    printf "%-6s %8s %10.3f %10.3f %10.3f %8.1f %8.1f %10.1f\n", w, n, p, r, c, p / r, p / c, p / n * 1e6 }'
}

cd "$work"
cat > read.rex <<'REX'
call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'
call InitVorla
n = Scan('SQ')
do while ReadMsg() = 1
  from = GetFrom()
end
call DeInitVorla
REX
cat > move.rex <<'REX'
call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'
call InitVorla
n = Scan('NET')
do while ReadMsg() = 1
  call Move 'SQ'
end
call DeInitVorla
REX

printf '%-6s %8s %10s %10s %10s %8s %8s %10s\n' what messages package_s rexx_s cpp_s pkg/rexx pkg/cpp us/msg
read_one() {  # read_one base n
  cat > vorlA.cfg <<CFG
MAINADDRESS 2:5020/9999 fidonet
CHAT OFF
SQUISHAREA $1 SQ echomail
CFG
  local pkg rexx cpp
  pkg=$(best_of_3 regina ./read.rex)
  rexx=$(floor_rex "$2")
  cpp=$("$bin/bench_squish" read "$1" | cut -d' ' -f1)
  row read "$2" "$pkg" "$rexx" "$cpp"
  rm -f vorlA.log
}
if [ -f "$real.sqd" ]; then
  cp "$real.sqd" "$real.sqi" "$work/" && chmod u+w "$work"/ru.linux.chainik.*
  read_one "$work/ru.linux.chainik" 1834
fi
for n in "${sizes[@]}"; do
  "$bin/bench_squish" make "$work/gen$n" "$n"
  read_one "$work/gen$n" "$n"
  rm -f "$work/gen$n".*
done
for n in "${sizes[@]}"; do
  mkdir -p "$work/net"
  cat > vorlA.cfg <<CFG
MAINADDRESS 2:5020/9999 fidonet
CHAT OFF
FIDOAREA $work/net NET echomail
SQUISHAREA $work/sq SQ echomail
CFG
  # One run each: a move empties the area, which is written again for the floor.
  "$bin/bench_make_area" "$work/net" "$n"
  rm -f "$work"/sq.sq?
  pkg=$(seconds regina ./move.rex)
  rm -rf "$work/net" "$work"/sq.sq? vorlA.log
  mkdir -p "$work/net"
  "$bin/bench_make_area" "$work/net" "$n"
  "$bin/bench_squish" make "$work/sq" 0
  cpp=$("$bin/bench_squish" move "$work/net" "$n" "$work/sq")
  rexx=$(floor_rex "$n")
  row move "$n" "$pkg" "$rexx" "$cpp"
  rm -rf "$work/net" "$work"/sq.sq?
done
