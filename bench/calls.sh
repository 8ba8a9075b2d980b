#!/usr/bin/env bash
# Times three calls whose cost once grew or waited: SetGlobalVar (20,000 and
# 100,000 names), CreateMail (1,000 new netmails; MSGID serials must not wait for
# the clock) and Select with a relaxed TEXTSTRING block (ten calls per message over
# 10,000 echomails). Floor: the same REXX loop calling a do-nothing external
# function in place of the measured one. The count is the number of calls timed.
# One run each.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" normal vorla bench_make_area vorlanoop >/dev/null
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vorla-calls-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/net" "$work/src"
cp "$here/build/libvorla.so" "$here/build/bench/libvorlanoop.so" "$here/build/bench/bench_make_area" "$work/bin/"
export LD_LIBRARY_PATH="$work/bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
cat > "$work/vorlA.cfg" <<CFG
MAINADDRESS 2:5020/9999 fidonet
CHAT OFF
FIDOAREA $work/net NET
FIDOAREA $work/src SRC echomail
DATA TEXTSTRING Spam
cheap watches
casino bonus
lottery winner
#END#
CFG
source "$here/bench/timing.sh"
run() {  # run SCRIPT-BODY: wall seconds of a script that initialises the package first
  printf "call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'\ncall InitVorla\ncall RxFuncAdd 'Noop', 'vorlanoop', 'Noop'\n%s\ncall DeInitVorla\n" "$1" > "$work/b.rex"
  (cd "$work" && seconds regina ./b.rex)
}
row() { awk -v w="$1" -v n="$2" -v p="$3" -v f="$4" \
  'BEGIN { printf "%-28s %8d %10.3f %10.3f %9.1f %9.1f\n", w, n, p, f, p / n * 1e6, f / n * 1e6 }'; }
printf '%-28s %8s %10s %10s %9s %9s\n' what count package_s floor_s pkg_us floor_us
for n in 20000 100000; do
  p=$(run "do i = 1 to $n; call SetGlobalVar 'name'i, i; end")
  f=$(run "do i = 1 to $n; call Noop 'name'i, i; end")
  row SetGlobalVar "$n" "$p" "$f"
done
p=$(run "do i = 1 to 1000; call CreateMail 'NET', '@2:5020/1 Sysop', '-l @line'; end")
f=$(run "do i = 1 to 1000; call Noop 'NET', '@2:5020/1 Sysop', '-l @line'; end")
row "CreateMail (fsync each)" 1000 "$p" "$f"
"$work/bin/bench_make_area" "$work/src" 10000
# Ten Selects per message read, beside ten do-nothing calls: the difference is what
# the relaxed TEXTSTRING block costs (3 items over 17 lines of about 60 characters).
f=$(run "n = Scan('SRC'); do while ReadMsg() = 1; do 10; x = Noop('~Spam'); end; end")
p=$(run "n = Scan('SRC'); do while ReadMsg() = 1; do 10; x = Select('~Spam'); end; end")
row "Select('~Spam') x10 per msg" 100000 "$p" "$f"
