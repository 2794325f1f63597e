#!/usr/bin/env bash
# The benchmarks side by side in one run: every bench_* executable, then,
# under Xvfb, a 4000-character burst typed into an xterm by Tolvan against
# xdotool on the same text, and Tolvan's idle CPU and memory.
#
#   tools/bench.sh [BUILD_DIR] [IDLE_SECONDS]     (make bench calls it)
#   BENCH_ROUNDS=n: typing rounds of each, 5 unless told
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

# Characters every layout's base keys type, so xdotool needs no keycode of
# its own making for any of them on the server's keymap ("us").
text=$(head -c 40000 /dev/urandom | tr -dc 'A-Za-z0-9 .,:;!?@#%&*()+=/-' | head -c 4000 || true)
printf '%s\r' "$text" >"$E2E_TMP/burst.txt"
burst_len=$(stat -c %s "$E2E_TMP/burst.txt")
rounds=${BENCH_ROUNDS:-5}
now() { date +%s.%N; }

# The xterm's cat keeps writing at its own offset, so the file cannot be
# emptied between runs (a truncated file only grows a hole of NULs up to
# that offset): each run is compared from where the last one ended.
typed_since() {  # OFFSET SECONDS: until the file holds the burst after OFFSET
    local off=$1 i
    for ((i = 0; i < $2 * 100; i++)); do
        if (($(stat -c %s "$E2E_OUT") >= off + burst_len)); then
            cmp -s -i "$off:0" "$E2E_OUT" "$E2E_TMP/burst.txt"
            return
        fi
        sleep 0.01
    done
    return 1
}
describe_since() {  # OFFSET: how the output after OFFSET differs
    local off=$1 size
    size=$(($(stat -c %s "$E2E_OUT") - off))
    echo "$size bytes for $burst_len, $( (cmp -l -i "$off:0" "$E2E_OUT" "$E2E_TMP/burst.txt" 2>/dev/null || true) | wc -l) bytes unequal"
}
# Median, then the fastest and the slowest run, of the numbers on stdin.
summary() {
    sort -g | awk '{v[NR] = $1} END {printf "%6.2f s (%.2f to %.2f)", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[1], v[NR]}'
}

tolvan_times=() xdo_times=() tolvan_same=identical xdo_same=identical
for ((r = 0; r < rounds; r++)); do
    off=$(stat -c %s "$E2E_OUT")
    t0=$(now)
    e2e_send "$text"
    if ! typed_since "$off" 120; then
        tolvan_same="differs in round $((r + 1)): $(describe_since "$off")"
        tail -n 5 "$E2E_TMP/tolvan.log" "$E2E_TMP/reader.out"
        break
    fi
    tolvan_times+=("$(echo "$(now) - $t0" | bc)")
    sleep 0.5

    off=$(stat -c %s "$E2E_OUT")
    t0=$(now)
    xdotool type --delay 0 -- "$text"
    xdotool key Return
    if ! typed_since "$off" 30; then
        xdo_same="differs in round $((r + 1)): $(describe_since "$off")"
        break
    fi
    xdo_times+=("$(echo "$(now) - $t0" | bc)")
    sleep 0.5
done

echo "== typing ${#text} characters and a CR into an xterm under Xvfb, median of $rounds rounds (fastest to slowest), output checked byte for byte"
if [[ $tolvan_same == identical ]]; then
    printf '  Tolvan (burst, quiet interval and playback)  %s, output identical\n' "$(printf '%s\n' "${tolvan_times[@]}" | summary)"
else
    printf '  Tolvan (burst, quiet interval and playback)  output %s\n' "$tolvan_same"
fi
if [[ $xdo_same == identical ]]; then
    printf '  xdotool type --delay 0                       %s, output identical\n' "$(printf '%s\n' "${xdo_times[@]}" | summary)"
else
    printf '  xdotool type --delay 0                       output %s\n' "$xdo_same"
fi

stat_cpu() { awk '{print $14 + $15}' "/proc/$E2E_TOLVAN_PID/stat"; }
hz=$(getconf CLK_TCK)
c0=$(stat_cpu)
sleep "$idle"
c1=$(stat_cpu)
rss=$(awk '/VmRSS/ {print $2, $3}' "/proc/$E2E_TOLVAN_PID/status")
echo "== Tolvan idle for $idle s with its window up and the port open"
printf '  CPU  %.3f s (%.2f %%)\n' "$(echo "($c1 - $c0) / $hz" | bc -l)" "$(echo "($c1 - $c0) * 100 / $hz / $idle" | bc -l)"
echo "  resident memory  $rss"
