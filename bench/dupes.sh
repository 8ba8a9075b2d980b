#!/usr/bin/env bash
# IsDupe at scale. Usage: bench/dupes.sh [N]   (default 100000). Needs only the build.
#   1. A REXX loop of ReadMsg and IsDupe over a pkt echomail area of N messages in
#      packets of 100, the second half repeating the first (so half of them are
#      dupes), with
#      DUPESMAXMSG N, beside the same loop without IsDupe. Each timed run starts
#      without a dupe base and ends with DeInitVorla writing it back.
#   2. The dupe cache beside the linear reference (bench/linear_dupes.h) on a base
#      of N keys, half of the checks dupes (bench_dupes_linear).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" normal vorla bench_make_pkt_area bench_dupes_linear >/dev/null
bin="$here/build/bench"
export LD_LIBRARY_PATH="$here/build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
work=$(mktemp -d "${TMPDIR:-/tmp}/vorla-dupes-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
n=${1:-100000}

source "$here/bench/timing.sh"
# Each timed run starts without a dupe base; the dupes found go to $work/out.
BEFORE_RUN='rm -rf "$work/dupes"; mkdir "$work/dupes"'
TIMED_OUT="$work/out"

mkdir -p "$work/area"
"$bin/bench_make_pkt_area" "$work/area" "$n" 100 dupes
cat > "$work/vorlA.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
CHAT OFF
PKTAREA $work/area BENCH echomail
DUPEBASEPATH $work/dupes
DUPESMAXMSG $n
CFG
cat > "$work/isdupe.rex" <<'REX'
call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'
call InitVorla
n = Scan('BENCH')
dupes = 0
do while ReadMsg() = 1
  dupes = dupes + IsDupe()
end
call DeInitVorla
say dupes
REX
cat > "$work/floor.rex" <<'REX'
call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'
call InitVorla
n = Scan('BENCH')
dupes = 0
do while ReadMsg() = 1
  dupes = dupes + 0
end
call DeInitVorla
say dupes
REX
cd "$work"
with=$(best_of_3 regina ./isdupe.rex)
found=$(tail -n 1 "$work/out")
if [ "$found" != "$((n / 2))" ]; then echo "IsDupe found $found dupes, not $((n / 2))" >&2; exit 1; fi
without=$(best_of_3 regina ./floor.rex)
mkdir -p "$work/c/ours" "$work/c/linear"
read -r ours linear ratio < <("$bin/bench_dupes_linear" "$work/c" "$n" "$n")

printf '%-9s %14s %14s %8s %16s %16s %8s\n' messages with_isdupe_s without_s ratio cache_checks/s linear_checks/s speedup
awk -v n="$n" -v w="$with" -v wo="$without" -v o="$ours" -v l="$linear" -v r="$ratio" \
  'BEGIN { printf "%-9s %14.3f %14.3f %8.2f %16s %16s %8s\n", n, w, wo, w / wo, o, l, r }'
