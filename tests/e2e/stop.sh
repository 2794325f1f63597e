#!/usr/bin/env bash
# Tolvan stopped (SIGSTOP, as Ctrl+Z or a debugger does) at random moments
# while it types a long burst without a pace, and continued after a while:
# during each stop every other X client still gets its answers (a client
# that connects and makes a round trip is answered well before the stop
# ends), and once continued Tolvan types the rest of the burst exactly, then
# reads and types the next bursts as well.
#
#   stop.sh BIN_DIR [STOPS]
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
export E2E_LAYOUT=de E2E_UTF8=1
stops=${2:-4}
e2e_setup "$1"
keys="$E2E_BIN/e2e_key_state"
fail() { echo "FAIL: $*" >&2; tail -n 10 "$E2E_TMP/tolvan.log" >&2; exit 1; }

# Every character a reader can send but CR, 16 times over (some 3,700,
# within what one burst may hold):
# the long burst, and the short one after the stops.
e2e_all_chars "$E2E_TMP/short.bin"
for _ in $(seq 16); do cat "$E2E_TMP/short.bin"; done >"$E2E_TMP/long.bin"
expected="$E2E_TMP/expected.utf8"
: >"$expected"
send() {  # short|long: that burst to the reader, and what the xterm should show
    { cat "$E2E_TMP/$1.bin"; echo; } >&7
    iconv -f CP1252 -t UTF-8 "$E2E_TMP/$1.bin" >>"$expected"
    printf '\r' >>"$expected"
}
typed_exactly() {  # WHAT
    e2e_await_same "$expected" "$E2E_OUT" 60 && return 0
    e2e_show_difference "$expected" "$E2E_OUT"
    fail "$1: the xterm passed on something else"
}

e2e_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=e2e\n[e2e]\nNumericOnly=OFF\nCR=CR\n'
sleep 1
e2e_activate "$E2E_XTERM"
sleep 0.5

# A stop lasts this long; a display held for the whole stop answers no
# sooner, one held for a moment at the most answers well within half.
stop_ms=1500 bound_ms=750
for ((s = 1; s <= stops; s++)); do
    base=$(stat -c %s "$E2E_OUT")
    send long
    # Somewhere in the typing: it starts once the burst is read, and takes
    # some hundreds of milliseconds.
    for _ in $(seq 500); do (($(stat -c %s "$E2E_OUT") > base)) && break; sleep 0.005; done
    sleep "$(printf '0.%03d' $((RANDOM % 300)))"
    kill -STOP "$E2E_TOLVAN_PID"
    ms=$(timeout 10 "$keys" answers) || ms=never
    sleep "$(printf '%d.%03d' $((stop_ms / 1000)) $((stop_ms % 1000)))"
    kill -CONT "$E2E_TOLVAN_PID"
    [[ $ms != never ]] && ((ms < bound_ms)) || fail "stop $s: another client was answered after $ms ms of a $stop_ms ms stop"
    echo "stop $s: another client answered in $ms ms"
    typed_exactly "after stop $s"
    echo "stop $s: the burst typed exactly after the continue"
done
# Reading goes on: the next bursts, without stops.
send short
sleep 0.5
send short
typed_exactly "the bursts after the stops"
"$keys" held 1000 || fail "keys left down after typing"
echo "PASS: $stops stops, the display answered in each, every burst exact"
