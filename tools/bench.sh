#!/usr/bin/env bash
# The benchmarks side by side in one run: every bench_* executable, then
# under sway Tolvan against wtype (tools/bench_wayland.sh), under mutter
# against one remote-desktop call per key (tools/bench_gnome.sh), then, under Xvfb, a 4000-character burst typed into an xterm by Tolvan against
# a plain XTEST client that sends the same key events with one flush and
# against xdotool, on the same text, and Tolvan's idle CPU, wake-ups and
# memory.
#
#   tools/bench.sh [BUILD_DIR] [IDLE_SECONDS]     (make bench calls it)
#   BENCH_ROUNDS=n: typing rounds of each, 5 unless told
#   SOAK_BURSTS=n: scans of the soak (bench_soak), 5000 unless told
#   SOAK_INSTANCES=n, SOAK_SCANS=n: the soak with instances of the program
#   side by side (bench_soak_side), 10 of 60 scans each unless told, run
#   once on the machine as it is and once with an instance stopped now and
#   then, as a loaded machine does; SOAK_STALLS=0 or 1: only that run
set -euo pipefail
build=${1:-build}
idle=${2:-60}
bin=$(cd "$build/bin" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)

# BENCH_X_ONLY=1: only the typing comparison under Xvfb and what follows it.
[[ ${BENCH_X_ONLY:-0} == 1 ]] && BENCH_ONLY=/nonexistent
for b in ${BENCH_ONLY:-"$bin"/bench_*}; do
    [[ -x $b ]] || continue
    if [[ $(basename "$b") == bench_soak ]]; then
        # Not a Google benchmark: it prints its own figures, and fails when
        # a scan was lost, changed or typed out of order.
        "$b" "${SOAK_BURSTS:-5000}"
        continue
    fi
    if [[ $(basename "$b") == bench_soak_side ]]; then
        # Late ticks are what merges a burst with the scan after it, so
        # the figures with stalls are the ones the loss shows in.
        for stalls in ${SOAK_STALLS:-0 1}; do
            SOAK_STALLS=$stalls "$b" "${SOAK_INSTANCES:-10}" "${SOAK_SCANS:-60}"
        done
        continue
    fi
    echo "== $(basename "$b")"
    TOLVAN_SYSTEM_INI=/nonexistent QT_QPA_PLATFORM=offscreen "$b" --benchmark_min_time=0.5s 2>/dev/null ||
        TOLVAN_SYSTEM_INI=/nonexistent QT_QPA_PLATFORM=offscreen "$b"
done

# Under Wayland: Tolvan through sway's virtual keyboard against wtype.
if [[ ${BENCH_X_ONLY:-0} != 1 ]]; then
    "$here/tools/bench_wayland.sh" "$build"
    # On GNOME: Tolvan through mutter's remote desktop against one call per key.
    "$here/tools/bench_gnome.sh" "$build"
fi

for tool in Xvfb openbox xterm xdotool; do
    command -v $tool >/dev/null || { echo "== typing comparison skipped: $tool is missing"; exit 0; }
done

source "$here/tests/e2e/lib.sh"
export E2E_UTF8=1 E2E_BENCH=1
e2e_setup "$bin"
export TOLVAN_PLAYBACK_CLOCK="$E2E_TMP/playback.clock"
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

# watch OFFSET: in the background, until the file holds the burst after
# OFFSET; then prints the seconds from the start of the typing (for Tolvan
# the first event its playback delivered, as it notes it; for the others the
# start of the watch) to the last byte, and from the start of the watch.
watch() {
    python3 - "$E2E_OUT" "$1" "$burst_len" "$E2E_TMP/playback.clock" <<'PY' &
import os, sys, time
path, off, n, clock = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
t0 = time.monotonic()
# Ready: only now may the typing start (an interpreter takes its time to
# come up, which must not count against the typist).
open(clock + ".ready", "w").close()
deadline = t0 + 120
while time.monotonic() < deadline:
    if os.stat(path).st_size >= off + n:
        done = time.monotonic()
        # Tolvan's run starts where its playback noted it did.
        starts = [float(l) for l in open(clock)] if os.path.exists(clock) else []
        starts = [s for s in starts if s >= t0]
        start = starts[0] if starts else t0
        print(f"{done - start:.4f} {done - t0:.4f}")
        sys.exit(0)
    time.sleep(0.0005)
print("timeout timeout")
PY
    watcher=$!
}

# run NAME COMMAND...: one typing run, checked byte for byte; appends the
# playback time to NAME_times, or sets NAME_same to how it differed.
run() {
    local name=$1 off t
    shift
    off=$(stat -c %s "$E2E_OUT")
    rm -f "$E2E_TMP/playback.clock.ready"
    watch "$off" >"$E2E_TMP/watch.out"
    while [[ ! -e $E2E_TMP/playback.clock.ready ]]; do sleep 0.005; done
    "$@"
    wait "$watcher" || true
    if ! typed_since "$off" 5; then
        printf -v "${name}_same" 'differs in round %d: %s' $((r + 1)) "$(describe_since "$off")"
        return 1
    fi
    read -r t _ <"$E2E_TMP/watch.out"
    eval "${name}_times+=($t)"
    sleep 0.5
}

printf '%s\r' "$text" >"$E2E_TMP/burst.raw"
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
report() {  # NAME LABEL
    local -n times=${1}_times same=${1}_same
    if [[ $same == identical ]]; then
        printf '  %-44s %s, output identical\n' "$2" "$(printf '%s\n' "${times[@]}" | summary)"
    else
        printf '  %-44s output %s\n' "$2" "$same"
    fi
}
# The same text on each layout, the three typists taking turns round by
# round, so that a machine busy with something else slows all of them.
for layout in ${BENCH_LAYOUTS:-us de}; do
    setxkbmap "$layout"
    sleep 1
    tolvan_times=() plain_times=() xdo_times=() tolvan_same=identical plain_same=identical xdo_same=identical
    for ((r = 0; r < rounds; r++)); do
        [[ $tolvan_same == identical ]] && run tolvan e2e_send "$text"
        [[ $plain_same == identical ]] && run plain "$bin/tolvan-xtest-typist" "$E2E_TMP/burst.raw"
        [[ $xdo_same == identical ]] && run xdo sh -c 'xdotool type --delay 0 -- "$1" && xdotool key Return' sh "$text"
    done
    echo "== typing ${#text} characters and a CR into an xterm under Xvfb on \"$layout\", median of $rounds rounds (fastest to slowest),"
    echo "   from the first key event sent to the last character the xterm passes on; output checked byte for byte"
    report tolvan "Tolvan (playback after the quiet interval)"
    report plain "plain XTEST client, one flush"
    report xdo "xdotool type --delay 0"
    if [[ $tolvan_same == identical && $plain_same == identical && ${#plain_times[@]} -gt 0 ]]; then
        p=$(median "${plain_times[@]}")
        printf '  Tolvan / plain client  %.2f\n' "$(echo "$(median "${tolvan_times[@]}") / $p" | bc -l)"
        [[ $xdo_same == identical ]] && printf '  xdotool / plain client %.2f\n' "$(echo "$(median "${xdo_times[@]}") / $p" | bc -l)"
    fi
done

# Ten instances taking turns against one typing the same.
"$here/tools/bench_turn.sh" "$build"

# What each types of the characters the layout lacks: on "de", every
# Windows-1252 character from 0x80 on, as one burst (Tolvan) and one
# xdotool call; counted as the characters that arrive in order.
setxkbmap de
sleep 1
python3 - "$E2E_TMP" <<'PY'
import sys
out = bytearray()
for b in range(0x80, 0x100):
    try:
        bytes([b]).decode("cp1252")
    except UnicodeDecodeError:
        continue
    out.append(b)
open(sys.argv[1] + "/lacking.cp1252", "wb").write(bytes(out))
open(sys.argv[1] + "/lacking.utf8", "wb").write(bytes(out).decode("cp1252").encode())
PY
# settled OFFSET: waits until the file stops growing, then prints how many of
# the characters arrived, in order.
settled() {
    local last=-1 size
    while :; do
        size=$(stat -c %s "$E2E_OUT")
        ((size == last)) && break
        last=$size
        sleep 1.5
    done
    python3 - "$E2E_OUT" "$1" "$E2E_TMP/lacking.utf8" <<'PY'
import difflib, sys
got = open(sys.argv[1], "rb").read()[int(sys.argv[2]):].decode("utf-8", "replace").rstrip("\r")
want = open(sys.argv[3], "rb").read().decode()
m = sum(b.size for b in difflib.SequenceMatcher(None, want, got, autojunk=False).get_matching_blocks())
print(f"{m} of {len(want)} exact, {len(got)} characters typed")
PY
}
lacking=$(cat "$E2E_TMP/lacking.cp1252")
off=$(stat -c %s "$E2E_OUT")
e2e_send "$lacking"
tolvan_lacking=$(settled "$off")

stat_cpu() { awk '{print $14 + $15}' "/proc/$E2E_TOLVAN_PID/stat"; }
# Wake-ups: each time one of its threads went to sleep and was woken again
# (the voluntary context switches the kernel counts, over all threads).
wakeups() { cat /proc/"$E2E_TOLVAN_PID"/task/*/status | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'; }
hz=$(getconf CLK_TCK)
c0=$(stat_cpu) w0=$(wakeups)
sleep "$idle"
c1=$(stat_cpu) w1=$(wakeups)
rss=$(awk '/VmRSS/ {print $2, $3}' "/proc/$E2E_TOLVAN_PID/status")
echo "== Tolvan idle for $idle s with another application active, its window up and the port open"
printf '  CPU  %.3f s (%.2f %%), %.1f wake-ups a second\n' "$(echo "($c1 - $c0) / $hz" | bc -l)" \
    "$(echo "($c1 - $c0) * 100 / $hz / $idle" | bc -l)" "$(echo "($w1 - $w0) / $idle" | bc -l)"
echo "  resident memory  $rss"

# xdotool on its own: Tolvan's keys for those characters go with it.
kill -TERM "$E2E_TOLVAN_PID"
for _ in $(seq 100); do kill -0 "$E2E_TOLVAN_PID" 2>/dev/null || break; sleep 0.1; done
off=$(stat -c %s "$E2E_OUT")
xdotool type --delay 0 -- "$(cat "$E2E_TMP/lacking.utf8")"
xdo_lacking=$(settled "$off")
echo "== the $(wc -c <"$E2E_TMP/lacking.cp1252") Windows-1252 characters from 0x80 on, on the \"de\" layout, in one go"
echo "  Tolvan                  $tolvan_lacking"
echo "  xdotool type --delay 0  $xdo_lacking (with Tolvan ended, so its keys are gone)"
