#!/usr/bin/env bash
# Bursts on COM1 arrive in an xterm exactly and in order; nothing is typed
# while Tolvan itself is active, and what waited is typed once it is left.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
e2e_setup "$1"

e2e_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=e2e\n[e2e]\nNumericOnly=OFF\nCR=TAB\nEND0=CR\n'
[[ $(xdotool getwindowpid "$E2E_TOLVAN") == "$E2E_TOLVAN_PID" ]] || { echo "FAIL: the window found is not Tolvan's" >&2; exit 1; }
e2e_activate "$E2E_TOLVAN"
# What Tolvan's own window is typed: it must stay empty.
e2e_watch_keys "$E2E_TOLVAN" "$E2E_TMP/tolvan-keys.txt"
sleep 1

burst1='Tolvan Scan 0123456789 MiXeD'
e2e_send "$burst1"
sleep 2
e2e_unwatch_keys
if [[ -s $E2E_OUT ]] || grep -q KeyPress "$E2E_TMP/tolvan-keys.txt"; then
    echo "FAIL: keys were typed while Tolvan was the active window" >&2
    e2e_show
    grep -A2 KeyPress "$E2E_TMP/tolvan-keys.txt" | head -20 >&2
    exit 1
fi
if [[ $(xdotool getactivewindow) != "$E2E_TOLVAN" ]]; then
    echo "FAIL: Tolvan did not stay the active window, so the check above means nothing" >&2
    exit 1
fi

e2e_activate "$E2E_XTERM"
expected="$burst1"$'\t\r'
e2e_wait_for "$expected" 20 || { echo "FAIL: the waiting burst was not typed after leaving Tolvan" >&2; e2e_show; exit 1; }

bursts=('!@#$%^&*()_+{}|:"<>?~' 'lower UPPER 42' "a-b=c[d]e;f'g,h.i/j\\k\`l")
# Apart by more than the quiet interval, so each is a burst of its own and
# gets its macro; they still come faster than one is typed.
for b in "${bursts[@]}"; do
    e2e_send "$b"
    expected+="$b"$'\t\r'
    sleep 0.4
done
if ! e2e_wait_for "$expected" 30; then
    echo "FAIL: the file differs from what was sent" >&2
    printf '%s' "$expected" | od -c | head -20 >&2
    echo "got:" >&2
    e2e_show
    exit 1
fi
kill -0 "$E2E_TOLVAN_PID" || { echo "FAIL: Tolvan ended" >&2; exit 1; }
echo "PASS: $(wc -c <"$E2E_OUT") bytes typed exactly"
