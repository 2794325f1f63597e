#!/usr/bin/env bash
# Closed by the window manager while it types a long scan with another
# waiting, at two paces and at several moments: Tolvan stops, lets go of
# every key, shows one box that says what was not typed and, once that box
# is closed, ends with status 0.  Nothing else wakes its loop: no other
# window of its own, and its timers end with the close.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
e2e_setup "$1"
probe=$2

scan1=$(printf 'Ab1%.0s' $(seq 100))
scan2='second'

# Tolvan's visible windows titled Error (xdotool's search by name alone
# also gives others of the process).
error_boxes() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$E2E_TOLVAN_PID" --name '^Error$' 2>/dev/null || true); do
        [[ $(xdotool getwindowname "$w" 2>/dev/null) == Error ]] && echo "$w"
    done
    return 0
}

# close_at PACE SECONDS
close_at() {
    local pace=$1 moment=$2 what="pace $1 ms, closed after $2 s"
    printf '[ports]\nCOM1:=%s\n[keyboard]\nOutput=xtest\nPace=%s\n' "$E2E_TMP/com1" "$pace" >"$E2E_TMP/system.ini"
    : >"$E2E_OUT"
    e2e_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=e2e\n[e2e]\nNumericOnly=OFF\n'
    e2e_activate "$E2E_XTERM"
    # Two bursts: apart by more than the quiet interval.
    e2e_send "$scan1"
    sleep 0.4
    e2e_send "$scan2"
    sleep "$moment"
    [[ -s $E2E_OUT ]] || { echo "FAIL ($what): nothing was typed before the close" >&2; exit 1; }
    "$probe" close "$E2E_TOLVAN"

    local boxes= i
    for ((i = 0; i < 100; i++)); do
        boxes=$(error_boxes)
        [[ -n $boxes ]] && break
        kill -0 "$E2E_TOLVAN_PID" 2>/dev/null || break
        sleep 0.1
    done
    [[ -n $boxes ]] || { echo "FAIL ($what): no box came" >&2; cat "$E2E_TMP/tolvan.log" >&2; exit 1; }
    # The box is up: typing has stopped, and every key is up.
    local held
    held=$("$probe" pressed)
    [[ -z $held ]] || { echo "FAIL ($what): keycodes held while the box is up: $held" >&2; exit 1; }
    local typed
    typed=$(<"$E2E_OUT")
    sleep 0.5
    [[ $(<"$E2E_OUT") == "$typed" ]] || { echo "FAIL ($what): keys were typed while the box was up" >&2; exit 1; }
    [[ "$scan1"$'\r'"$scan2"$'\r' == "$typed"* ]] || { echo "FAIL ($what): typed text is not a prefix of the scans" >&2; e2e_show; exit 1; }
    boxes=$(error_boxes)
    [[ $(wc -l <<<"$boxes") -eq 1 ]] || { echo "FAIL ($what): more than one box: $boxes" >&2; exit 1; }
    "$probe" close "$boxes"

    for ((i = 0; i < 100; i++)); do
        kill -0 "$E2E_TOLVAN_PID" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$E2E_TOLVAN_PID" 2>/dev/null; then
        echo "FAIL ($what): Tolvan did not end after its box was closed" >&2
        kill -9 "$E2E_TOLVAN_PID"
        exit 1
    fi
    local status=0
    wait "$E2E_TOLVAN_PID" || status=$?
    [[ $status -eq 0 ]] || { echo "FAIL ($what): exit status $status" >&2; cat "$E2E_TMP/tolvan.log" >&2; exit 1; }
    held=$("$probe" pressed)
    [[ -z $held ]] || { echo "FAIL ($what): keycodes held after the end: $held" >&2; exit 1; }
    echo "ok: $what: $(wc -c <"$E2E_OUT") of $(( ${#scan1} + ${#scan2} + 2 )) characters typed"
}

for moment in 0.3 0.7 1.1; do close_at 2 "$moment"; done
for moment in 0.5 3 8; do close_at 20 "$moment"; done
echo "PASS: every close ended with every key up, one box and status 0"
