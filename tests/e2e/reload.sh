#!/usr/bin/env bash
# The desktop changes the layout while Tolvan runs and the xterm stays open:
# a switch (de -> us), the same layout set again twice (as a desktop does on
# every switch), and switches in the middle of a long burst.  Every
# character must arrive in the xterm as itself; the keymap is as before once
# Tolvan has ended.
# With a pace, the key of each character waits for its release while the
# shift keys before it go out apart, and the switches land in those waits
# as well.  With more SWITCHES the desktop switches back and forth that
# many times during three long bursts, four a second: a stress for finding
# what one switch in a hundred does, too slow for every run.
#
#   reload.sh BIN_DIR [PACE [SWITCHES]]
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
export E2E_LAYOUT=de E2E_UTF8=1
e2e_setup "$1"
pace=${2:-0}
switches=${3:-1}
# A long burst: some 4,000 characters, fewer at a pace, which types slower.
long=18 into=1500 bursts=1
((pace > 0)) && long=4 into=300
((switches > 1)) && bursts=3
printf '[ports]\nCOM1:=%s\n[keyboard]\nOutput=xtest\nPace=%d\n' "$E2E_TMP/com1" "$pace" >"$TOLVAN_SYSTEM_INI"

fail() { echo "FAIL: $*" >&2; tail -n 20 "$E2E_TMP/tolvan.log" >&2; exit 1; }

# Every character a reader can send but CR, as Windows-1252 bytes.
chars="$E2E_TMP/chars.bin"
e2e_all_chars "$chars"

expected="$E2E_TMP/expected.utf8"
: >"$expected"
# burst TIMES: all the characters TIMES over in one burst.
burst() {
    local i
    { for ((i = 0; i < $1; i++)); do cat "$chars"; done; printf '\n'; } >&7
    { for ((i = 0; i < $1; i++)); do cat "$chars"; done; printf '\r'; } | iconv -f CP1252 -t UTF-8 >>"$expected"
}
# compare WHAT SECONDS
compare() {
    e2e_await_same "$expected" "$E2E_OUT" "$2" && return 0
    e2e_show_difference "$expected" "$E2E_OUT"
    fail "$1: the xterm passed on something else"
}

setxkbmap us
xkbcomp -xkb "$DISPLAY" "$E2E_TMP/us.xkb" 2>/dev/null
setxkbmap de
e2e_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=e2e\n[e2e]\nNumericOnly=OFF\nCR=CR\n'
sleep 1
e2e_activate "$E2E_XTERM"
sleep 0.5

burst 1
compare "on de" 30
echo "de: exact"
setxkbmap us
sleep 1
burst 1
compare "after de -> us" 30
echo "after a switch de -> us: exact"
for n in 1 2; do
    setxkbmap us
    sleep 1
    burst 1
    compare "after us was set again ($n)" 30
    echo "after us was set again ($n): exact"
done
# A long burst, and the desktop switching to "de" and back to "us" while
# it is typed: what the program built before a switch is typed as the
# characters it stood for.
for n in 1 2; do
    base=$(stat -c %s "$E2E_OUT")
    for ((b = 1; b <= bursts; b++)); do
        burst "$long"
        ((b < bursts)) && sleep 0.4
    done
    # A quarter in, the switch; it must come before the end.
    for _ in $(seq 500); do (($(stat -c %s "$E2E_OUT") > base + into)) && break; sleep 0.01; done
    for ((k = 1; k < switches; k++)); do setxkbmap de; sleep 0.13; setxkbmap us; sleep 0.11; done
    setxkbmap de
    cmp -s "$E2E_OUT" "$expected" && fail "the burst was typed before the layout changed: the test proves nothing"
    sleep 0.5
    setxkbmap us
    compare "with the layout switched twice during a long burst ($n)" 120
    echo "layout switched twice during a long burst ($n): exact"
done
kill -TERM "$E2E_TOLVAN_PID"
for _ in $(seq 100); do kill -0 "$E2E_TOLVAN_PID" 2>/dev/null || break; sleep 0.1; done
xkbcomp -xkb "$DISPLAY" "$E2E_TMP/after.xkb" 2>/dev/null
cmp -s "$E2E_TMP/us.xkb" "$E2E_TMP/after.xkb" || fail "the keymap differs after Tolvan ended: $(diff "$E2E_TMP/us.xkb" "$E2E_TMP/after.xkb" | head -5)"
echo "PASS"
