#!/usr/bin/env bash
# Tolvan waiting with another application active, its window up and the
# port open: CPU and wake-ups over a stretch of time, and (with
# IDLE_STRACE=1) the system calls of that stretch counted by strace.
#
#   tools/bench_idle.sh [BUILD_DIR] [SECONDS]     (20 s unless told)
set -euo pipefail
build=${1:-build}
secs=${2:-20}
bin=$(cd "$build/bin" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
for tool in Xvfb openbox xterm xdotool; do
    command -v $tool >/dev/null || { echo "== idle benchmark skipped: $tool is missing"; exit 0; }
done
source "$here/tests/e2e/lib.sh"
e2e_setup "$bin"
e2e_start_tolvan '[options]\nPort=1\nParity=NONE\nCurrentConfig=bench\n[bench]\nCR=CR\n'
sleep 1
e2e_activate "$E2E_XTERM"
# One scan first, so that the output is open as after real use.
e2e_send "idle"
e2e_wait_for $'idle\r' 20 || { echo "FAIL: the scan before the idle stretch was not typed" >&2; exit 1; }
sleep 2

# CPU time in nanoseconds over all threads, as the scheduler counts it
# (finer than the clock ticks of /proc/PID/stat).
cpu_ns() { cat /proc/"$E2E_TOLVAN_PID"/task/*/schedstat | awk '{n += $1} END {print n}'; }
# Wake-ups: each time one of its threads went to sleep and was woken again
# (the voluntary context switches the kernel counts, over all threads).
wakeups() { cat /proc/"$E2E_TOLVAN_PID"/task/*/status | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'; }
t0=$(date +%s.%N) c0=$(cpu_ns) w0=$(wakeups)
if [[ ${IDLE_PERF:-} == 1 ]] && command -v perf >/dev/null; then
    perf record -q -F 20000 --call-graph ${IDLE_PERF_GRAPH:-fp} -p "$E2E_TOLVAN_PID" -o "$E2E_TMP/perf.data" -- sleep "$secs" 2>/dev/null || true
    perf report -q -i "$E2E_TMP/perf.data" --children --percent-limit ${IDLE_PERF_LIMIT:-1.5} --stdio -g none 2>/dev/null | head -60 >"$E2E_TMP/perf.txt" || true
elif [[ ${IDLE_STRACE:-} == trace ]] && command -v strace >/dev/null; then
    # One second of calls in order, to see what one tick does.
    timeout -s INT 1 strace -f -tt -p "$E2E_TOLVAN_PID" -o "$E2E_TMP/strace.txt" 2>/dev/null || true
    sleep "$((secs > 1 ? secs - 1 : 0))"
elif [[ ${IDLE_STRACE:-} == 1 ]] && command -v strace >/dev/null; then
    timeout -s INT "$secs" strace -c -f -p "$E2E_TOLVAN_PID" -o "$E2E_TMP/strace.txt" || true
else
    sleep "$secs"
fi
t1=$(date +%s.%N) c1=$(cpu_ns) w1=$(wakeups)
span=$(echo "$t1 - $t0" | bc -l)
echo "== Tolvan idle for $secs s with another application active, its window up and the port open"
printf '  CPU  %.4f s (%.3f %%), %.1f wake-ups a second, %d threads\n' "$(echo "($c1 - $c0) / 10^9" | bc -l)" \
    "$(echo "($c1 - $c0) * 100 / 10^9 / $span" | bc -l)" "$(echo "($w1 - $w0) / $span" | bc -l)" \
    "$(ls /proc/"$E2E_TOLVAN_PID"/task | wc -l)"
[[ -s ${E2E_TMP}/perf.txt ]] && { echo "  where the time goes (perf, self):"; sed 's/^/    /' "$E2E_TMP/perf.txt"; }
[[ -s $E2E_TMP/strace.txt ]] && { echo "  system calls (strace -c -f, slows the process):"; sed 's/^/    /' "$E2E_TMP/strace.txt"; }
exit 0
