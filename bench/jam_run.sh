#!/usr/bin/env bash
# Times, over JAM bases of 10,000 and 100,000 messages of about 1 KB:
#   - move: a REXX loop of Scan and ReadMsg over a *.MSG echomail area with Move
#     of every message into a JAM echomail area, beside the C++ floor that does the
#     same file work (read the file, append text, header and index record with the
#     same syncs, remove the file);
#   - read: a REXX loop of Scan, ReadMsg and GetFrom over the JAM base, beside the
#     REXX floor (a do-nothing external function) and the C++ floor of positioned
#     reads of every index record, header, subfields and text.
# Usage: bench/jam_run.sh [sizes...]   (default: 10000 100000). Needs only the build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" normal vorla bench_make_area bench_jam_floor vorlanoop >/dev/null
bin="$here/build/bench"
export LD_LIBRARY_PATH="$here/build:$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
work=$(mktemp -d "${TMPDIR:-/tmp}/vorla-jambench-XXXXXX")
trap 'rm -rf "$work"' EXIT
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)

source "$here/bench/timing.sh"
us() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.1f", s * 1e6 / n }'; }

printf '%-8s %9s %9s %7s %9s %9s %9s %7s\n' messages move_s floor_s us/msg read_s rexx_s cpp_s us/msg
for n in "${sizes[@]}"; do
  area="$work/msg$n"
  mkdir -p "$area" "$work/jam" "$work/floor"
  "$bin/bench_make_area" "$area" "$n"
  cat > "$work/vorlA.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
CHAT OFF
FIDOAREA $area SRC echomail
JAMAREA $work/jam/base JAM echomail
CFG
  cat > "$work/move.rex" <<'REX'
call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'
call InitVorla
n = Scan('SRC')
do while ReadMsg() = 1
  call Move 'JAM'
end
call DeInitVorla
REX
  cat > "$work/read.rex" <<'REX'
call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'
call InitVorla
n = Scan('JAM')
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
  move=$(seconds regina ./move.rex)
  read=$(seconds regina ./read.rex)
  rexx=$(seconds regina ./floor.rex)
  cpp=$("$bin/bench_jam_floor" read "$work/jam/base" | cut -d' ' -f1)
  # The move floor needs the *.MSG files again.
  rm -rf "$area"; mkdir -p "$area"; "$bin/bench_make_area" "$area" "$n"
  mfloor=$("$bin/bench_jam_floor" move "$area" "$n" "$work/floor/base")
  printf '%-8s %9s %9s %7s %9s %9s %9s %7s\n' "$n" "$move" "$mfloor" "$(us "$move" "$n")" \
    "$read" "$rexx" "$cpp" "$(us "$read" "$n")"
  rm -rf "$area" "$work/jam" "$work/floor" vorlA.log
done
