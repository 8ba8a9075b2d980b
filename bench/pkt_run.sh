#!/usr/bin/env bash
# Tosses a pkt area of 1 KB echomail into a *.MSG area with a REXX loop of ReadMsg
# and Move, beside crashmail tossing the same packets into the same kind of area,
# and beside two floors measured in the same run:
#   - the same REXX loop calling a do-nothing external function instead;
#   - a C++ program that reads the packets and writes each message as a file.
# Usage: bench/pkt_run.sh [sizes...]   (default: 100000). Needs the build and crashmail.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
VORLA_JOBS=${VORLA_JOBS:-4} "$here/scripts/build.sh" normal vorla bench_make_pkt_area bench_toss_floor vorlanoop >/dev/null
bin="$here/build/bench"
export LD_LIBRARY_PATH="$here/build:$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
work=$(mktemp -d "${TMPDIR:-/tmp}/vorla-pktbench-XXXXXX")
trap 'rm -rf "$work"' EXIT
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000)
per_packet=500
command -v crashmail >/dev/null || { echo "crashmail is not installed (scripts/deps.sh)" >&2; exit 1; }

source "$here/bench/timing.sh"
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

printf '%-8s %10s %10s %10s %10s %10s %12s %12s %12s %9s\n' messages vorla_s vorla_pkt_s crashmail_s \
  rexx_floor cpp_floor vorla_msg/s pkt_msg/s cm_msg/s vorla/cm
for n in "${sizes[@]}"; do
  rm -rf "$work/src" && mkdir -p "$work/src"
  "$bin/bench_make_pkt_area" "$work/src" "$n" "$per_packet"

  # The package: ReadMsg and Move for every message.
  rm -rf "$work/in" "$work/echo" && mkdir -p "$work/in" "$work/echo"
  cp "$work/src/"*.PKT "$work/in/"
  cat > "$work/vorlA.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
CHAT OFF
PKTAREA $work/in IN echomail
FIDOAREA $work/echo ECHO echomail
CFG
  cat > "$work/package.rex" <<'REX'
call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'
call InitVorla
call Scan 'IN'
do while ReadMsg() = 1
  call Move 'ECHO'
end
call DeInitVorla
REX
  cd "$work"
  sync
  t0=$(now); regina ./package.rex >/dev/null; t1=$(now)
  pkg=$(elapsed "$t0" "$t1")
  got=$(find "$work/echo" -name '*.msg' | wc -l)
  [ "$got" -eq "$n" ] || { echo "package wrote $got of $n messages" >&2; exit 1; }

  # The package again, moving every message into another pkt area.
  rm -rf "$work/in" "$work/out" && mkdir -p "$work/in" "$work/out"
  cp "$work/src/"*.PKT "$work/in/"
  sed -i "s|^FIDOAREA .*|PKTAREA $work/out ECHO echomail|" "$work/vorlA.cfg"
  sync
  t0=$(now); regina ./package.rex >/dev/null; t1=$(now)
  pkt=$(elapsed "$t0" "$t1")
  [ -z "$(ls "$work/in")" ] || { echo "package left packets in the inbound" >&2; exit 1; }

  # crashmail: the same packets into a *.MSG echo area.
  rm -rf "$work/cm" && mkdir -p "$work/cm/"{in,out,tmp,pkt,netmail,bad,echo}
  i=0
  for f in "$work/src/"*.PKT; do cp "$f" "$work/cm/in/$(printf '%08x' $((0x100 + i))).pkt"; i=$((i + 1)); done
  cat > "$work/cm/cm.prefs" <<CFG
SYSOP "Bench"
LOGFILE "$work/cm/cm.log"
LOGLEVEL 1
DUPEFILE "$work/cm/cm.dupes" 200
DUPEMODE IGNORE
INBOUND "$work/cm/in"
OUTBOUND "$work/cm/out"
TEMPDIR "$work/cm/tmp"
CREATEPKTDIR "$work/cm/tmp"
PACKETDIR "$work/cm/pkt"
STATSFILE "$work/cm/cm.stats"
AKA 2:5020/9999
DOMAIN "fidonet"
NETMAIL "NETMAIL" 2:5020/9999 MSG "$work/cm/netmail"
AREA "BAD" 2:5020/9999 MSG "$work/cm/bad"
AREA "BENCH.ECHO" 2:5020/9999 MSG "$work/cm/echo"
CFG
  cd "$work/cm"
  sync
  t0=$(now); crashmail SETTINGS cm.prefs TOSS NOSECURITY >/dev/null 2>&1 </dev/null; t1=$(now)
  cm=$(elapsed "$t0" "$t1")
  got=$(find "$work/cm/echo" -name '*.msg' | wc -l)
  [ "$got" -ge "$n" ] || { echo "crashmail wrote $got of $n messages" >&2; exit 1; }

  # The floors.
  cat > "$work/floor.rex" <<REX
call RxFuncAdd 'Noop', 'vorlanoop', 'Noop'
do i = 1 to $n
  x = Noop()
  y = Noop()
end
REX
  cd "$work"
  t0=$(now); regina ./floor.rex >/dev/null; t1=$(now)
  rexx=$(elapsed "$t0" "$t1")
  rm -rf "$work/floor" && mkdir -p "$work/floor"
  sync
  cpp=$("$bin/bench_toss_floor" "$work/src" "$work/floor" | cut -d' ' -f1)
  awk -v n="$n" -v p="$pkg" -v k="$pkt" -v c="$cm" -v r="$rexx" -v f="$cpp" \
    'BEGIN { printf "%-8s %10.3f %10.3f %10.3f %10.3f %10.3f %12.0f %12.0f %12.0f %9.2f\n", n, p, k, c, r, f, n / p, n / k, n / c, c / p }'
done
