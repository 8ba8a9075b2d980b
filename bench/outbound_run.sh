#!/usr/bin/env bash
# Moves a *.MSG netmail area into an outbound area and merges it (Move for every
# message, then DoBinkOutbound), beside a C++ floor that appends the same messages
# to the destinations' packets of an outbound, with and without an fsync per
# message. Each number of destinations is run with the messages given and with
# half as many: the difference is the cost of the messages alone (the fixed cost
# of making a file per destination drops out), which must not grow with the
# number of destinations.
# Usage: bench/outbound_run.sh [messages [destinations...]]  (default: 10000 10 1000)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
VORLA_JOBS=${VORLA_JOBS:-4} "$here/scripts/build.sh" normal vorla bench_make_netmail_area bench_outbound_floor >/dev/null
bin="$here/build/bench"
export LD_LIBRARY_PATH="$here/build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
work=$(mktemp -d "${TMPDIR:-/tmp}/vorla-outbench-XXXXXX")
trap 'rm -rf "$work"' EXIT
n=${1:-10000}
shift || true
dests=("$@")
[ ${#dests[@]} -gt 0 ] || dests=(10 1000)

source "$here/bench/timing.sh"
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# One run of the package: messages, destinations; prints its seconds.
run_package() {
  local n=$1 d=$2
  rm -rf "$work/src" "$work/net" "$work/out" "$work/out.ITX"
  mkdir -p "$work/src" "$work/net" "$work/out"
  "$bin/bench_make_netmail_area" "$work/src" "$n" "$d"
  cp "$work/src/"*.msg "$work/net/"
  cat > "$work/vorlA.cfg" <<CFG
MAINADDRESS 2:5020/1 fidonet
CHAT OFF
FIDOAREA $work/net NET
BINKAREA $work/out OUT
CFG
  cat > "$work/package.rex" <<'REX'
call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'
call InitVorla
call Scan 'NET'
do while ReadMsg() = 1
  call Move 'OUT'
end
call DoBinkOutbound 'OUT'
call DeInitVorla
REX
  cd "$work"
  sync
  local t0 t1
  t0=$(now); regina ./package.rex >/dev/null; t1=$(now)
  local got
  got=$(find "$work/out" -iname '*.OUT' | wc -l)
  [ "$got" -eq "$d" ] || { echo "package wrote $got packets for $d destinations" >&2; exit 1; }
  [ -z "$(ls "$work/net")" ] || { echo "package left messages in the netmail area" >&2; exit 1; }
  [ -z "$(ls "$work/out.ITX")" ] || { echo "package left intermediate files" >&2; exit 1; }
  elapsed "$t0" "$t1"
}

printf '%-8s %6s %10s %10s %12s %12s %14s %14s\n' messages dests vorla_s floor_s floor_sync_s \
  vorla/sync half_n_vorla_s us/extra_msg
for d in "${dests[@]}"; do
  half=$(run_package $((n / 2)) "$d")
  pkg=$(run_package "$n" "$d")
  rm -rf "$work/floor" && mkdir -p "$work/floor"
  sync
  floor=$("$bin/bench_outbound_floor" "$work/src" "$work/floor" | cut -d' ' -f1)
  rm -rf "$work/floor" && mkdir -p "$work/floor"
  sync
  fsync=$("$bin/bench_outbound_floor" "$work/src" "$work/floor" sync | cut -d' ' -f1)
  awk -v n="$n" -v d="$d" -v p="$pkg" -v f="$floor" -v s="$fsync" -v h="$half" \
    'BEGIN { printf "%-8s %6s %10.3f %10.3f %12.3f %12.2f %14.3f %14.1f\n", n, d, p, f, s, p / s, h, (p - h) / (n - int(n / 2)) * 1e6 }'
done
