# Shared by the Wayland and GNOME typing benchmarks.

# bench_text: $text, 4000 random characters every layout types on its
# main keys.
bench_text() {
    text=$(head -c 40000 /dev/urandom | tr -dc 'A-Za-z0-9 .,:;!?@#%&*()+=/-' | head -c 4000 || true)
}

# timed OFFSET CLOCK FILE COMMAND...: runs COMMAND, waits until the
# application's text (the file TIMED_GOT names) holds FILE after OFFSET,
# checks it and prints the seconds taken (from the playback's first event,
# as TOLVAN_PLAYBACK_CLOCK notes it, when CLOCK is 1).
timed() {
    local off=$1 clock=$2 want=$3
    shift 3
    python3 - "$TIMED_GOT" "$off" "$(stat -c %s "$want")" "$TOLVAN_PLAYBACK_CLOCK" "$clock" "$want" "$@" <<'PY'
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

# bench_rounds ROUNDS BURST READER_IN: Tolvan's rounds of the scan
# (TIMED_GOT receiving it, BURST what it must hold, READER_IN the reader's
# input), their seconds in the array tolvan; one that differs ends them.
bench_rounds() {
    local rounds=$1 burst=$2 reader=$3 r t off
    tolvan=()
    for ((r = 0; r < rounds; r++)); do
        off=$(stat -c %s "$TIMED_GOT")
        t=$(timed "$off" 1 "$burst" sh -c 'printf "%s\n" "$1" >"$2"' sh "$text" "$reader")
        [[ $t == differs* ]] && { tolvan=("$t"); break; }
        tolvan+=("$t")
        sleep 0.5
    done
}

# bench_report WHAT OTHER OTHER_TIME RATIO: Tolvan's median of the rounds in
# the array tolvan beside the other tool's one time, and their ratio.
bench_report() {
    local what=$1 other=$2 ot=$3 ratio=$4 med
    if [[ ${tolvan[0]} == differs* ]]; then
        printf '  %-31s output %s\n' "Tolvan ($what)" "${tolvan[0]}"
    else
        med=$(printf '%s\n' "${tolvan[@]}" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
        printf '  %-31s %6.3f s, median of %d rounds (%s)\n' "Tolvan ($what)" "$med" "${#tolvan[@]}" \
            "$(printf '%s\n' "${tolvan[@]}" | sort -g | tr '\n' ' ' | sed 's/ $//')"
    fi
    if [[ $ot == differs* ]]; then
        printf '  %-31s output %s\n' "$other" "$ot"
    else
        printf '  %-31s %6.3f s\n' "$other" "$ot"
    fi
    if [[ ${tolvan[0]} != differs* && $ot != differs* ]]; then
        printf '  %-31s %6.1f\n' "$ratio" "$(echo "$ot / $med" | bc -l)"
    fi
}
