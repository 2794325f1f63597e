#!/usr/bin/env bash
# The benchmarks side by side in one run: every bench_* executable, then,
# under Xvfb, a 4000-character burst typed into an xterm by Tolvan against
# xdotool on the same text, and Tolvan's idle CPU and memory.
#
#   tools/bench.sh [BUILD_DIR] [IDLE_SECONDS]     (make bench calls it)
set -euo pipefail
build=${1:-build}
idle=${2:-60}
bin=$(cd "$build/bin" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)

for b in ${BENCH_ONLY:-"$bin"/bench_*}; do
    [[ -x $b ]] || continue
    echo "== $(basename "$b")"
    TOLVAN_SYSTEM_INI=/nonexistent QT_QPA_PLATFORM=offscreen "$b" --benchmark_min_time=0.5s 2>/dev/null ||
        TOLVAN_SYSTEM_INI=/nonexistent QT_QPA_PLATFORM=offscreen "$b"
done

for tool in Xvfb openbox xterm xdotool; do
    command -v $tool >/dev/null || { echo "== typing comparison skipped: $tool is missing"; exit 0; }
done

source "$here/tests/e2e/lib.sh"
e2e_setup "$bin"
e2e_start_tolvan '[options]\nPort=1\nParity=NONE\nCurrentConfig=bench\n[bench]\nCR=CR\n'
# Tolvan activates itself as it comes up; only then is the xterm made active.
sleep 1
xdotool windowactivate --sync "$E2E_TOLVAN" 2>/dev/null || true
sleep 0.5
xdotool windowactivate --sync "$E2E_XTERM"
sleep 1

text=$(head -c 40000 /dev/urandom | tr -dc 'A-Za-z0-9 .,:;!?@#%&*()+=/-' | head -c 4000 || true)
now() { date +%s.%N; }

: >"$E2E_OUT"
t0=$(now)
e2e_send "$text"
e2e_wait_for "$text"$'\r' 120 || { echo "Tolvan's output differs"; e2e_show; tail -n 5 "$E2E_TMP/tolvan.log" "$E2E_TMP/reader.out"; exit 1; }
t1=$(now)
tolvan_s=$(echo "$t1 - $t0" | bc)

: >"$E2E_OUT"
sleep 0.5
t0=$(now)
xdotool type --delay 0 -- "$text"
xdotool key Return
xdo_same=identical
if ! e2e_wait_for "$text"$'\r' 30; then
    # xdotool's output is not always right at full speed; how far off?
    xdo_same="differs: $(stat -c %s "$E2E_OUT") bytes for $((${#text} + 1)), $( (cmp -l "$E2E_OUT" "$E2E_TMP/expected.txt" 2>/dev/null || true) | wc -l) bytes unequal"
fi
t1=$(now)
xdo_s=$(echo "$t1 - $t0" | bc)
[[ $xdo_same == identical ]] || xdo_s="(timed out)"

echo "== typing 4000 characters into an xterm under Xvfb (identical output checked)"
printf '  Tolvan (burst, quiet interval and playback)  %6.2f s, output identical\n' "$tolvan_s"
printf '  xdotool type --delay 0                       %6s s, output %s\n' "$xdo_s" "$xdo_same"

stat_cpu() { awk '{print $14 + $15}' "/proc/$E2E_TOLVAN_PID/stat"; }
hz=$(getconf CLK_TCK)
c0=$(stat_cpu)
sleep "$idle"
c1=$(stat_cpu)
rss=$(awk '/VmRSS/ {print $2, $3}' "/proc/$E2E_TOLVAN_PID/status")
echo "== Tolvan idle for $idle s with its window up and the port open"
printf '  CPU  %.3f s (%.2f %%)\n' "$(echo "($c1 - $c0) / $hz" | bc -l)" "$(echo "($c1 - $c0) * 100 / $hz / $idle" | bc -l)"
echo "  resident memory  $rss"
