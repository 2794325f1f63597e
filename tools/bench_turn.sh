#!/usr/bin/env bash
# Several Tolvans taking turns on one display: ten instances, each with a
# reader of its own, each sent a scan of 400 characters at once, against
# one instance sent the same ten scans; both under Xvfb into one xterm and
# checked line by line.  Figures: the CPU all the instances used while they
# typed (user and system time of their processes) and the time from the
# sending to the last line typed.
#
#   tools/bench_turn.sh [BUILD_DIR]     (make bench calls it through bench.sh)
#   BENCH_INSTANCES=n: 10 unless told; BENCH_ROUNDS=n: 3 unless told
set -euo pipefail
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
for tool in Xvfb openbox xterm xdotool; do
    command -v $tool >/dev/null || { echo "== turn comparison skipped: $tool is missing"; exit 0; }
done
source "$here/tests/e2e/lib.sh"
export E2E_LAYOUT=us
e2e_setup "$bin"
n=${BENCH_INSTANCES:-10} rounds=${BENCH_ROUNDS:-3}
hz=$(getconf CLK_TCK)

# Readers 2..n beside the one lib.sh made (COM1).
for ((i = 2; i <= n; i++)); do
    mkfifo "$E2E_TMP/reader$i.in"
    "$E2E_BIN/tolvan-vserial" --link "$E2E_TMP/com$i" --linger 3600 <"$E2E_TMP/reader$i.in" >"$E2E_TMP/reader$i.out" 2>&1 &
    E2E_PIDS+=($!)
    eval "exec {fd}>\"\$E2E_TMP/reader$i.in\""
    printf -v "FD_$i" '%s' "$fd"
    for _ in $(seq 50); do grep -q '^READY' "$E2E_TMP/reader$i.out" && break; sleep 0.1; done
done
FD_1=7

# start I: Tolvan I on reader I (its COM1), from a copy of its own; sets
# PID_I.
start() {
    local i=$1 dir="$E2E_TMP/app$1" w=
    [[ -d $dir ]] || cp -r "$E2E_TMP/app" "$dir"
    printf '[ports]\nCOM1:=%s\n[keyboard]\nOutput=xtest\n' "$E2E_TMP/com$i" >"$dir/system.ini"
    printf '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=b\n[b]\nNumericOnly=OFF\nCR=CR\n' >"$dir/tolvan.ini"
    TOLVAN_SYSTEM_INI="$dir/system.ini" XDG_CONFIG_HOME="$E2E_TMP/config$i" "$dir/tolvan" >"$E2E_TMP/tolvan$i.log" 2>&1 &
    printf -v "PID_$i" '%s' "$!"
    E2E_PIDS+=($!)
    for _ in $(seq 100); do
        w=$(xdotool search --onlyvisible --pid "$!" --class '^tolvan$' 2>/dev/null | head -1 || true)
        [[ -n $w ]] && return 0
        sleep 0.1
    done
    echo "Tolvan $i did not come up" >&2
    exit 1
}
stop() {
    local pid=$1
    kill -TERM "$pid"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
}
cpu() {  # PIDS...: their user and system ticks together
    local t=0 p
    for p; do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat"))); done
    echo $t
}
scan() {  # I ROUND: 400 characters, named
    printf 'S%02d-%02d ' "$1" "$2"
    head -c 4000 /dev/urandom | tr -dc 'A-Za-z0-9' | head -c 393 || true
}

# run INSTANCES: every round, ten scans sent at once, to ten instances or
# to the one; prints the CPU seconds and wall seconds of each round.
run() {
    local k=$1 r i pids=() want t0 c0 lines
    for ((i = 1; i <= k; i++)); do start "$i"; done
    for ((i = 1; i <= k; i++)); do local v=PID_$i; pids+=("${!v}"); done
    sleep 1
    e2e_activate "$E2E_XTERM"
    sleep 0.5
    # Each instance opens its keyboard with the first scan it types (the
    # keymap read, the watcher started): not what is measured.
    for ((i = 1; i <= k; i++)); do
        local f=FD_$i
        printf 'W%02d\n' "$i" >&"${!f}"
    done
    for _ in $(seq 1000); do
        (($(tr '\r' '\n' <"$E2E_OUT" | grep -c '^W[0-9][0-9]$') >= k)) && break
        sleep 0.01
    done
    sleep 1
    for ((r = 1; r <= rounds; r++)); do
        want="$E2E_TMP/want-$k-$r"
        : >"$want"
        for ((i = 1; i <= n; i++)); do scan "$i" "$r" >"$E2E_TMP/scan-$i"; cat "$E2E_TMP/scan-$i" >>"$want"; echo >>"$want"; done
        base=$(stat -c %s "$E2E_OUT")
        c0=$(cpu "${pids[@]}")
        t0=$(date +%s.%N)
        for ((i = 1; i <= n; i++)); do
            local f=FD_$(((i - 1) % k + 1))
            { cat "$E2E_TMP/scan-$i"; echo; } >&"${!f}"
        done
        for _ in $(seq 6000); do
            lines=$(tail -c "+$((base + 1))" "$E2E_OUT" | tr '\r' '\n' | grep -cxFf "$want" || true)
            ((lines >= n)) && break
            sleep 0.01
        done
        local t1 c1
        t1=$(date +%s.%N)
        c1=$(cpu "${pids[@]}")
        ((lines >= n)) || { echo "  round $r: only $lines of $n scans typed whole" >&2; exit 1; }
        echo "$(echo "($c1 - $c0) / $hz" | bc -l) $(echo "$t1 - $t0" | bc -l)"
        sleep 1
    done
    for p in "${pids[@]}"; do stop "$p"; done
}
summary() {  # COLUMN FILE: median of the column, fastest and slowest
    awk -v c="$1" '{print $c}' "$2" | sort -g | awk '{v[NR] = $1} END {printf "%.2f s (%.2f to %.2f)", v[int((NR + 1) / 2)], v[1], v[NR]}'
}
run "$n" >"$E2E_TMP/many"
run 1 >"$E2E_TMP/one"
echo "== $n scans of 400 characters sent at once under Xvfb, median of $rounds rounds: CPU of all instances, and time to the last scan typed"
printf '  %-32s CPU %s, time %s\n' "$n instances, one scan each" "$(summary 1 "$E2E_TMP/many")" "$(summary 2 "$E2E_TMP/many")"
printf '  %-32s CPU %s, time %s\n' "one instance, all $n scans" "$(summary 1 "$E2E_TMP/one")" "$(summary 2 "$E2E_TMP/one")"
