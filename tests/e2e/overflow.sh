#!/usr/bin/env bash
# A scan of 10,000 bytes without a pause, longer than the receive buffer:
# typed through XTEST into an xterm and, headless, into the key log, it
# gives the same keys: the text kept before the overflow as one scan with
# its macro, nothing of the rest, and one report of the overflow.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
e2e_setup "$1"
probe=$2

settings='[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=e2e\n[e2e]\nNumericOnly=OFF\nCR=TAB\nEND0=CR\n'
# Letters and digits in no repeating order: a piece of the tail typed as a
# scan can never pass for the head, and each character is its own key.
chars=abcdefghijklmnopqrstuvwxyz0123456789
RANDOM=20
scan=
for ((i = 0; i < 10000; i++)); do scan+=${chars:RANDOM % 36:1}; done

# kept TYPED: the text a run typed must be the head of the scan, then the
# macro (tab, return), or nothing at all; prints the head's length.
kept() {
    local typed=$1
    if [[ -z $typed ]]; then echo 0; return 0; fi
    [[ $typed == *$'\t\r' ]] || return 1
    local head=${typed%$'\t\r'}
    [[ $scan == "$head"* ]] || return 1
    echo "${#head}"
}

# Under X11: the box waits for its OK, then the kept text is typed.
e2e_start_tolvan "$settings"
e2e_activate "$E2E_XTERM"
e2e_send "$scan"
box=
for _ in $(seq 100); do
    box=$(xdotool search --all --onlyvisible --pid "$E2E_TOLVAN_PID" --name '^Error$' 2>/dev/null | head -1 || true)
    [[ -n $box ]] && break
    sleep 0.1
done
[[ -n $box ]] || { echo "FAIL: no Buffer Overflow box under X11" >&2; cat "$E2E_TMP/tolvan.log" >&2; exit 1; }
# A box that comes up while another window is active waits there without
# taking the keyboard; it is closed as a user closes it, from its frame.
"$probe" close "$box"
for _ in $(seq 50); do
    xdotool search --all --onlyvisible --pid "$E2E_TOLVAN_PID" --name '^Error$' >/dev/null 2>&1 || break
    sleep 0.1
done
e2e_activate "$E2E_XTERM"
sleep 3
if xdotool search --all --onlyvisible --pid "$E2E_TOLVAN_PID" --name '^Error$' >/dev/null 2>&1; then
    echo "FAIL: a second box under X11" >&2
    for w in $(xdotool search --all --onlyvisible --pid "$E2E_TOLVAN_PID" --name "^Error$"); do echo "box $w (first $box)" >&2; done; cat "$E2E_TMP/tolvan.log" >&2; od -c "$E2E_OUT" | head -5 >&2
    exit 1
fi
x11=$(cat "$E2E_OUT")
x11_kept=$(kept "$x11") || { echo "FAIL: X11 typed something other than the head of the scan:" >&2; e2e_show; exit 1; }
kill "$E2E_TOLVAN_PID"
wait "$E2E_TOLVAN_PID" 2>/dev/null || true

# Headless: the box is a line on standard error; the keys go to the log.
log="$E2E_TMP/keys.log"
(umask 077 && : >"$log")
printf '[ports]\nCOM1:=%s\n[keyboard]\nOutput=log\nLog=%s\nLayout=us\n[display]\nMode=headless\n' "$E2E_TMP/com1" "$log" \
    >"$E2E_TMP/system.ini"
printf '%b' "$settings" >"$E2E_TMP/app/tolvan.ini"
"$E2E_TMP/app/tolvan" >"$E2E_TMP/headless.log" 2>&1 &
pid=$!
E2E_PIDS+=($pid)
for _ in $(seq 50); do grep -q "runs headless" "$E2E_TMP/headless.log" && break; sleep 0.1; done
e2e_send "$scan"
for _ in $(seq 100); do grep -q "Buffer Overflow" "$E2E_TMP/headless.log" && break; sleep 0.1; done
sleep 3
kill "$pid"
wait "$pid" 2>/dev/null || true
reports=$(grep -c "Buffer Overflow" "$E2E_TMP/headless.log" || true)
[[ $reports == 1 ]] || { echo "FAIL: $reports overflow reports headless" >&2; cat "$E2E_TMP/headless.log" >&2; exit 1; }
# The log's key presses back to text: letters and digits type as their own
# code, tab 09, return 0d.
headless=$(sed -n 's/^down //p' "$log" | while read -r vk; do
    case $vk in
    09) printf '\t' ;;
    0d) printf '\r' ;;
    *) printf "\\x$vk" | tr 'A-Z' 'a-z' ;;
    esac
done)
headless_kept=$(kept "$headless") || {
    echo "FAIL: headless typed something other than the head of the scan:" >&2
    od -c "$log" | head >&2
    exit 1
}
if ((headless_kept > 0)); then
    grep -q "Its first $headless_kept characters are typed" "$E2E_TMP/headless.log" ||
        { echo "FAIL: the headless report does not count $headless_kept kept characters" >&2; cat "$E2E_TMP/headless.log" >&2; exit 1; }
else
    grep -q "None of it is typed" "$E2E_TMP/headless.log" ||
        { echo "FAIL: the headless report does not say nothing was typed" >&2; cat "$E2E_TMP/headless.log" >&2; exit 1; }
fi
if [[ $x11 != "$headless" ]]; then
    echo "FAIL: X11 typed the first $x11_kept characters, headless the first $headless_kept" >&2
    exit 1
fi
if ((x11_kept > 0)); then what="the first $x11_kept characters of the scan and its macro"; else what="nothing"; fi
echo "PASS: both typed $what, nothing of the tail, one report each"
