#!/usr/bin/env bash
# Tolvan's own window clicked with the real pointer while a paced scan is
# typed into an xterm, then the xterm clicked again, a few times in one
# scan: no key reaches Tolvan's window, no dialog of it opens, no key is
# held while it is active, and the xterm receives the scan exactly, nothing
# lost and nothing twice.
#   focus.sh BIN_DIR X11_PROBE [LAYOUT]
here=$(cd "$(dirname "$0")" && pwd)
export E2E_LAYOUT=${3:-us} E2E_UTF8=1
source "$here/lib.sh"
e2e_setup "$1"
probe=$2

printf '[ports]\nCOM1:=%s\n[keyboard]\nOutput=xtest\nPace=5\n' "$E2E_TMP/com1" >"$E2E_TMP/system.ini"
e2e_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=e2e\n[e2e]\nNumericOnly=OFF\n'
e2e_activate "$E2E_XTERM"

# Shifted letters and signs, and on layouts that have them characters
# typed with AltGr, so that a stop can fall while a shift key is down.
scan=
for i in $(seq 12); do scan+="Ab1 Cd2!XyZ?-\$%/=$i "; done
[[ $E2E_LAYOUT == de ]] && scan+='@{[]}\~| '
scan+=end

# A point of Tolvan's window that is no button: the lamp box, whose clicks
# go through to the window itself.
eval "$(xdotool getwindowgeometry --shell "$E2E_TOLVAN")"
lamp_x=$((WIDTH * 9 / 10)) lamp_y=$((HEIGHT / 2))

e2e_watch_keys "$E2E_TOLVAN" "$E2E_TMP/tolvan-keys.txt"
e2e_send "$scan"
for round in 1 2 3; do
    # Into the scan: the xterm has received part of it.
    want=$((round * 60))
    for _ in $(seq 500); do (($(stat -c %s "$E2E_OUT") >= want)) && break; sleep 0.02; done
    (($(stat -c %s "$E2E_OUT") >= want)) || { echo "FAIL: nothing typed in 10 s (round $round)" >&2; cat "$E2E_TMP/tolvan.log" >&2; exit 1; }
    (($(stat -c %s "$E2E_OUT") < ${#scan})) || { echo "FAIL: the scan was typed before round $round" >&2; exit 1; }
    xdotool mousemove --window "$E2E_TOLVAN" "$lamp_x" "$lamp_y" click 1 || { echo "FAIL: xdotool could not click Tolvan's window" >&2; exit 1; }
    for _ in $(seq 250); do [[ $(xdotool getactivewindow 2>/dev/null) == "$E2E_TOLVAN" ]] && break; sleep 0.02; done
    [[ $(xdotool getactivewindow 2>/dev/null) == "$E2E_TOLVAN" ]] ||
        { echo "FAIL: the click did not make Tolvan's window active (round $round)" >&2; exit 1; }
    # What was typed before the stop may still be on its way through the
    # xterm; once the file has stood still for half a second it is all in.
    at=-1
    for _ in $(seq 40); do
        now=$(stat -c %s "$E2E_OUT")
        ((now == at)) && break
        at=$now
        sleep 0.5
    done
    held=$("$probe" pressed)
    [[ -z $held ]] || { echo "FAIL: keycodes held while Tolvan is active (round $round): $held" >&2; exit 1; }
    sleep 1
    (($(stat -c %s "$E2E_OUT") == at)) || { echo "FAIL: keys went on while Tolvan was active (round $round)" >&2; exit 1; }
    windows=$(xdotool search --onlyvisible --pid "$E2E_TOLVAN_PID" 2>/dev/null | wc -l)
    ((windows == 1)) || { echo "FAIL: Tolvan shows $windows windows: a dialog opened (round $round)" >&2; exit 1; }
    echo "round $round: stopped after $at bytes, nothing held, no dialog"
    xdotool mousemove --window "$E2E_XTERM" 200 200 click 1
    e2e_activate "$E2E_XTERM"
done
e2e_unwatch_keys
if grep -q KeyPress "$E2E_TMP/tolvan-keys.txt"; then
    echo "FAIL: keys reached Tolvan's window:" >&2
    grep -A2 KeyPress "$E2E_TMP/tolvan-keys.txt" | head -20 >&2
    exit 1
fi
printf '%s\r' "$scan" >"$E2E_TMP/expected.txt"
if ! e2e_await_same "$E2E_TMP/expected.txt" "$E2E_OUT" 60; then
    echo "FAIL: the xterm's text is not the scan" >&2
    e2e_show_difference "$E2E_TMP/expected.txt" "$E2E_OUT"
    exit 1
fi
echo "PASS ($E2E_LAYOUT): ${#scan} characters typed exactly around three stops"
