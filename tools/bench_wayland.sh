#!/usr/bin/env bash
# Typing speed under Wayland: a 4000-character scan typed under sway's
# headless backend by Tolvan through the compositor's virtual keyboard,
# beside wtype typing the same text in one call, into foot, a GTK 3 text
# view and a Qt one (the test's editors, which write their text to a file
# after every change); every result checked byte for byte.  Tolvan's time
# runs from the first key event its playback delivered to the last
# character the application has, wtype's from its start.  Tolvan goes no
# faster than the application reads (it would cut the application off),
# so into the slower two the application's own speed is what it shows.
# First the same scan under KWin (tools/bench_kwin.sh).
#
#   tools/bench_wayland.sh [BUILD_DIR]     (make bench calls it)
#   BENCH_ROUNDS=n: Tolvan's rounds into foot, 5 unless told, 3 into the
#   others (wtype types once: it takes that long)
set -euo pipefail
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
# The same scan under KWin, through its fake input, into the GTK editor.
"$here/tools/bench_kwin.sh" "$build"
for tool in sway foot wtype; do
    command -v $tool >/dev/null || { echo "== Wayland typing comparison skipped: $tool is missing"; exit 0; }
done

source "$here/tests/wayland/sway_lib.sh"
source "$here/tools/bench_timed.sh"
SW_BENCH=1 sw_setup "$bin"
export TOLVAN_PLAYBACK_CLOCK="$SW_TMP/shared/playback.clock"
sw_start_tolvan '[options]\nPort=1\nParity=NONE\nCurrentConfig=bench\n[bench]\nCR=CR\n'
sw_focus_target
sleep 1

bench_text
# Tolvan ends the scan with the CR the reader sent (a new line in the
# editors); wtype types the text.
printf '%s\r' "$text" >"$SW_TMP/burst.txt"
printf '%s\n' "$text" >"$SW_TMP/burst.editor.txt"
printf '%s' "$text" >"$SW_TMP/text.txt"



# race NAME PID CRITERIA GOT BURST ROUNDS: Tolvan's rounds, then wtype once,
# into the application; prints the figures.
race() {
    local name=$1 pid=$2 criteria=$3 got=$4 burst=$5 rounds=$6 off wt
    local tolvan=()
    TIMED_GOT=$got
    sw_focus "$pid" "$criteria"
    bench_rounds "$rounds" "$burst" "$SW_TMP/com1.in"
    off=$(stat -c %s "$got")
    sw_user_cmd wtype -- "$text"
    wt=$(timed "$off" 0 "$SW_TMP/text.txt" "${SW_CMD[@]}")
    kill -0 "$pid" 2>/dev/null || echo "  $name ended during the run"
    echo "== typing ${#text} characters into $name under sway (headless), output checked byte for byte"
    bench_report "virtual keyboard" "wtype, one call" "$wt" "wtype / Tolvan"
}

foot_pid=
for p in $(sw_windows | awk '{print $1}'); do
    [[ $(cat /proc/$p/comm) == foot ]] && foot_pid=$p
done
race foot "$foot_pid" '[app_id="tolvan-target"]' "$SW_OUT" "$SW_TMP/burst.txt" "${BENCH_ROUNDS:-5}"

# start_editor OUT COMMAND...: the editor's pid once its window is there.
start_editor() {
    local out=$1 pid
    shift
    sw_user_cmd "$@"
    "${SW_CMD[@]}" >"$SW_TMP/editor.log" 2>&1 &
    pid=$!
    SW_PIDS+=($pid)
    for _ in $(seq 300); do grep -q "^$pid " <<<"$(sw_windows)" && [[ -e $out ]] && break; sleep 0.1; done
    echo "$pid"
}
gtk_out="$SW_TMP/shared/gtk.txt"
gtk_pid=$(start_editor "$gtk_out" GDK_BACKEND=wayland python3 "$here/tests/e2e/gtk_editor.py" tolvan-bench-gtk "$gtk_out")
race "a GTK 3 text view" "$gtk_pid" '[title="tolvan-bench-gtk"]' "$gtk_out" "$SW_TMP/burst.editor.txt" "${BENCH_ROUNDS:-3}"
if [[ -x $bin/qt_editor ]]; then
    cp "$bin/qt_editor" "$SW_TMP/app/"
    chmod a+rx "$SW_TMP/app/qt_editor"
    qt_out="$SW_TMP/shared/qt.txt"
    qt_pid=$(start_editor "$qt_out" QT_QPA_PLATFORM=wayland "$SW_TMP/app/qt_editor" tolvan-bench-qt "$qt_out")
    race "a Qt text view" "$qt_pid" '[app_id="tolvan-bench-qt"]' "$qt_out" "$SW_TMP/burst.editor.txt" "${BENCH_ROUNDS:-3}"
fi
