#!/usr/bin/env bash
# Times the *.MSG script loops (read, stamp, Move, CopyArea, Kill) over areas of
# 1,000, 10,000 and 100,000 messages of about 1 KB, each beside its C++ floor: the
# same file operations, fsyncs included, made by bench_ops_floor (ops_floor.cpp).
# Move and CopyArea go into an area that already holds as many messages.
# Usage: bench/loops.sh [sizes...]   (default: 1000 10000 100000).
# LOOPS="read kill" (say) times only those loops.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" normal vorla bench_make_area bench_ops_floor >/dev/null
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vorla-loops-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Copies of what is measured, so that a rebuild during a long run changes nothing.
mkdir "$work/bin"
cp "$here/build/libvorla.so" "$here/build/bench/bench_make_area" "$here/build/bench/bench_ops_floor" "$work/bin/"
bin="$work/bin"
export LD_LIBRARY_PATH="$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
sizes=("$@")
loops=" ${LOOPS:-read stamp move copy kill} "
want() { [[ "$loops" == *" $1 "* ]]; }
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)

source "$here/bench/timing.sh"
# fresh NAME N [netmail]: an area directory NAME of N messages
fresh() { empty "$1"; "$bin/bench_make_area" "$work/$1" "$2" ${3:-}; }
empty() { rm -rf "${work:?}/$1"; mkdir -p "$work/$1"; }
empty src; empty dst; empty net

cat > "$work/vorlA.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
CHAT OFF
FIDOAREA $work/src SRC echomail
FIDOAREA $work/dst DST echomail
FIDOAREA $work/net NET
CFG
script() {  # script AREA BODY: the REXX script reading every message of AREA, BODY after each
  cat > "$work/loop.rex" <<REX
call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'
call InitVorla
n = Scan('$1')
do while ReadMsg() = 1
  $2
end
call DeInitVorla
REX
}
run() { (cd "$work" && exec regina ./loop.rex); }
loop() { script "$@"; seconds run; }  # loop AREA BODY: the seconds the script takes

# The floor is timed from outside, as the package is, so both include the start
# of their process. Start-up: the package over an empty area (regina, the library,
# InitVorla, Scan, DeInitVorla) and the floor over no message, best of three each;
# the last column compares the loops without them, per message.
script SRC 'nop'; p0=$(best_of_3 run); f0=$(best_of_3 "$bin/bench_ops_floor" read "$work/src" 0)
printf 'start-up: package %.3f s, floor %.3f s\n' "$p0" "$f0"
printf '%-9s %-6s %10s %10s %8s %8s %6s %6s\n' messages loop package_s floor_s pkg_us floor_us ratio loops
row() {  # row N NAME PACKAGE_S FLOOR_S
  awk -v n="$1" -v l="$2" -v p="$3" -v f="$4" -v p0="$p0" -v f0="$f0" \
    'BEGIN { printf "%-9s %-6s %10.3f %10.3f %8.1f %8.1f %6.2f %6.2f\n", n, l, p, f, p / n * 1e6, f / n * 1e6, p / f, (p - p0) / (f - f0) }'
}
floor() { seconds "$bin/bench_ops_floor" "$@"; }
for n in "${sizes[@]}"; do
  # Reading changes nothing, so it is timed five times (package and floor in turn)
  # and the best of each is kept; the writing loops change their areas and run once.
  if want read; then
    fresh src "$n"; sync
    p= f=
    for _ in 1 2 3 4 5; do
      a=$(loop SRC 'nop'); b=$(floor read "$work/src" "$n")
      p=$(awk -v a="$a" -v p="$p" 'BEGIN { print (p == "" || a < p) ? a : p }')
      f=$(awk -v b="$b" -v f="$f" 'BEGIN { print (f == "" || b < f) ? b : f }')
    done
    row "$n" read "$p" "$f"
  fi

  if want stamp; then
    fresh net "$n" netmail; sync
    p=$(loop NET 'nop')
    fresh net "$n" netmail; sync
    f=$(floor stamp "$work/net" "$n"); row "$n" stamp "$p" "$f"
    empty net
  fi

  for verb in Move CopyArea; do
    op=$(echo "$verb" | tr 'A-Z' 'a-z'); op=${op%area}
    want "$op" || continue
    fresh src "$n"; fresh dst "$n"; sync
    p=$(loop SRC "call $verb 'DST'")
    fresh src "$n"; fresh dst "$n"; sync
    f=$(floor "$op" "$work/src" "$work/dst" "$n"); row "$n" "$op" "$p" "$f"
  done
  empty dst

  if want kill; then
    fresh src "$n"; sync
    p=$(loop SRC 'call Kill')
    fresh src "$n"; sync
    f=$(floor kill "$work/src" "$n"); row "$n" kill "$p" "$f"
  fi
  empty src; rm -f "$work/vorlA.log"
done
