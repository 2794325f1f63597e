#!/usr/bin/env bash
# Typing speed under Wayland: a 4000-character scan typed into foot under
# sway's headless backend by Tolvan through the compositor's virtual
# keyboard, beside wtype typing the same text in one call; both checked
# byte for byte.  Tolvan's time runs from the first key event its playback
# delivered to the last character foot passed on, wtype's from its start.
#
#   tools/bench_wayland.sh [BUILD_DIR]     (make bench calls it)
#   BENCH_ROUNDS=n: Tolvan's rounds, 5 unless told (wtype types once: it
#   takes that long)
set -euo pipefail
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
for tool in sway foot wtype; do
    command -v $tool >/dev/null || { echo "== Wayland typing comparison skipped: $tool is missing"; exit 0; }
done

source "$here/tests/wayland/sway_lib.sh"
SW_BENCH=1 sw_setup "$bin"
export TOLVAN_PLAYBACK_CLOCK="$SW_TMP/shared/playback.clock"
sw_start_tolvan '[options]\nPort=1\nParity=NONE\nCurrentConfig=bench\n[bench]\nCR=CR\n'
sw_focus_target
sleep 1

text=$(head -c 40000 /dev/urandom | tr -dc 'A-Za-z0-9 .,:;!?@#%&*()+=/-' | head -c 4000 || true)
# Tolvan ends the scan with the CR the reader sent; wtype types the text.
printf '%s\r' "$text" >"$SW_TMP/burst.txt"
printf '%s' "$text" >"$SW_TMP/text.txt"

# timed OFFSET CLOCK FILE COMMAND...: runs COMMAND, waits until foot has
# passed on FILE after OFFSET, checks it and prints the seconds taken (from
# the playback's first event when CLOCK is 1).
timed() {
    local off=$1 clock=$2 want=$3
    shift 3
    python3 - "$SW_OUT" "$off" "$(stat -c %s "$want")" "$TOLVAN_PLAYBACK_CLOCK" "$clock" "$want" "$@" <<'PY'
import os, subprocess, sys, time
path, off, n, clock, useclock, want = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5] == "1", sys.argv[6]
t0 = time.monotonic()
subprocess.Popen(sys.argv[7:])
while time.monotonic() < t0 + 120 and os.stat(path).st_size < off + n:
    time.sleep(0.0005)
done = time.monotonic()
with open(path, "rb") as f:
    f.seek(off)
    got = f.read(n)
if got != open(want, "rb").read():
    exp = open(want, "rb").read()
    diffs = [i for i, (a, b) in enumerate(zip(got, exp)) if a != b]
    bad = len(diffs) + abs(len(got) - len(exp))
    first = f", first at {diffs[0]}: {got[diffs[0]:diffs[0] + 1]!r} for {exp[diffs[0]:diffs[0] + 1]!r}" if diffs else ""
    print(f"differs ({len(got)} bytes for {len(exp)}, {bad} unequal{first}, {done - t0:.1f} s)")
    sys.exit(0)
start = t0
if useclock and os.path.exists(clock):
    starts = [float(l) for l in open(clock) if float(l) >= t0]
    start = starts[0] if starts else t0
print(f"{done - start:.4f}")
PY
}

rounds=${BENCH_ROUNDS:-5}
tolvan=()
for ((r = 0; r < rounds; r++)); do
    off=$(stat -c %s "$SW_OUT")
    t=$(timed "$off" 1 "$SW_TMP/burst.txt" sh -c 'printf "%s\n" "$1" >"$2"' sh "$text" "$SW_TMP/com1.in")
    [[ $t == differs* ]] && { tolvan=("$t"); break; }
    tolvan+=("$t")
    sleep 0.5
done
off=$(stat -c %s "$SW_OUT")
sw_user_cmd wtype -- "$text"
wt=$(timed "$off" 0 "$SW_TMP/text.txt" "${SW_CMD[@]}")

echo "== typing ${#text} characters into foot under sway (headless), output checked byte for byte"
if [[ ${tolvan[0]} == differs* ]]; then
    echo "  Tolvan (virtual keyboard)     output ${tolvan[0]}"
else
    med=$(printf '%s\n' "${tolvan[@]}" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
    printf '  Tolvan (virtual keyboard)     %6.3f s, median of %d rounds (%s)\n' "$med" "$rounds" "$(printf '%s\n' "${tolvan[@]}" | sort -g | tr '\n' ' ' | sed 's/ $//')"
fi
if [[ $wt == differs* ]]; then
    echo "  wtype, one call               output $wt"
else
    printf '  wtype, one call               %6.3f s\n' "$wt"
fi
if [[ ${tolvan[0]} != differs* && $wt != differs* ]]; then
    printf '  wtype / Tolvan                %6.1f\n' "$(echo "$wt / $med" | bc -l)"
fi
