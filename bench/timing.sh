# Timing helpers of the benchmark scripts; sourced by each of them.

now() { date +%s.%N; }

# seconds command...: the wall time of one run in seconds (four decimals). Its
# standard output goes to $TIMED_OUT, /dev/null when that is not set.
seconds() {
  local t0 t1
  t0=$(now); "$@" >"${TIMED_OUT:-/dev/null}"; t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}

# best_of_3 command...: the shortest wall time of three runs. $BEFORE_RUN, when set,
# is run before each of them, untimed.
best_of_3() {
  local best="" d
  for _ in 1 2 3; do
    if [ -n "${BEFORE_RUN:-}" ]; then eval "$BEFORE_RUN"; fi
    d=$(seconds "$@")
    if [ -z "$best" ] || awk -v d="$d" -v b="$best" 'BEGIN { exit !(d < b) }'; then best=$d; fi
  done
  printf '%s' "$best"
}
