#!/usr/bin/env bash
# The keymap around Tolvan: a layout change while it runs is followed
# (characters the new layout lacks get keys of their own); once it has
# ended, whether closed, asked to end with SIGTERM or SIGINT, the keymap
# is exactly as before (xkbcomp dumps); what a killed Tolvan left is taken
# back by the next one.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
export E2E_LAYOUT=de E2E_UTF8=1
e2e_setup "$1"

dump() { xkbcomp -xkb "$DISPLAY" "$E2E_TMP/$1.xkb" 2>/dev/null; }
same() { cmp -s "$E2E_TMP/$1.xkb" "$E2E_TMP/$2.xkb"; }
fail() { echo "FAIL: $*" >&2; tail -n 20 "$E2E_TMP/tolvan.log" >&2; exit 1; }

dump de
setxkbmap us
dump us

settings='[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=e2e\n[e2e]\nNumericOnly=OFF\nCR=CR\n'
expected="$E2E_TMP/expected.utf8"
: >"$expected"
# type BYTES_AS_PRINTF_FORMAT: one burst, and what it must come out as.
type_burst() {
    printf "$1\n" >&7
    printf "$1\r" | iconv -f CP1252 -t UTF-8 >>"$expected"
    e2e_await_same "$expected" "$E2E_OUT" 20 && return 0
    od -c "$E2E_OUT" | tail -5 >&2
    fail "burst \"$1\" was not typed exactly"
}
start() {
    e2e_start_tolvan "$settings"
    e2e_activate "$E2E_XTERM"
}
gone() { ! kill -0 "$E2E_TOLVAN_PID" 2>/dev/null; }
wait_gone() { e2e_until 60 gone || fail "Tolvan did not end"; }

# kept FROM TO: every key line and modifier map line of FROM is still in
# TO, as it was (only keys that had no symbols were given any, and no
# modifier some key sets got another key).
kept() {
    local lost
    lost=$(grep -E '^ *(key +<|modifier_map)' "$E2E_TMP/$1.xkb" |
        grep -vxFf <(grep -E '^ *(key +<|modifier_map)' "$E2E_TMP/$2.xkb") || true)
    [[ -z $lost ]] || fail "keys that had symbols, or modifiers in use, were changed: $lost"
}

# "us" lacks more characters than four levels of its free keycodes hold:
# they get eight, the upper four reached with Num Lock on.
start
dump running
same running us && fail "no keys were bound for what \"us\" lacks"
kept us running
eight() { grep -cE '^ *key <[^>]+> *\{ *\[ *([^],]+,){7}[^],]+\]' "$E2E_TMP/$1.xkb" || true; }
(($(eight running) > $(eight us))) || fail "no keys of eight levels were bound on \"us\""
# Letters (first levels) and characters of the upper levels.
type_burst 'a\xe9\xfc\xc4\x8a\x99\x9c\x84\x85\xbf'
kill -TERM "$E2E_TOLVAN_PID"
wait_gone
dump us-after-term
same us-after-term us || fail "the keymap on \"us\" after SIGTERM differs from before: $(diff "$E2E_TMP/us.xkb" "$E2E_TMP/us-after-term.xkb" | head -5)"
# Killed with eight levels bound: the next Tolvan takes it all back.
start
type_burst '\x8a\xe9'
kill -KILL "$E2E_TOLVAN_PID"
wait_gone
dump us-after-kill
same us-after-kill us && fail "a killed Tolvan left nothing behind on \"us\"? (the test proves nothing)"
start
type_burst '\x99\xfc'
kill -INT "$E2E_TOLVAN_PID"
wait_gone
dump us-after-int
same us-after-int us || fail "the keymap on \"us\" after a kill and SIGINT differs from before: $(diff "$E2E_TMP/us.xkb" "$E2E_TMP/us-after-int.xkb" | head -5)"
echo "us, eight levels: keymap as before after SIGTERM, and after a kill, restart and SIGINT"

start
type_burst 'a\xe9\xfc\xc4'
# The desktop switches to "de": its AltGr characters, its dead-key-only
# characters and what it lacks.
setxkbmap de
sleep 1
type_burst '@{\\}\x80^`\xb4\xe9\xea\xf1'
kill -TERM "$E2E_TOLVAN_PID"
wait_gone
dump after-term
same after-term de || fail "the keymap after SIGTERM differs from before: $(diff "$E2E_TMP/de.xkb" "$E2E_TMP/after-term.xkb" | head -5)"
echo "SIGTERM: keymap as before"

# Killed outright: the bindings stay, and the next Tolvan takes them back.
start
type_burst '\xe9\xf1'
kill -KILL "$E2E_TOLVAN_PID"
wait_gone
dump after-kill
same after-kill de && fail "a killed Tolvan left nothing behind? (the test proves nothing)"
start
type_burst '\xe9\xf1\xea'
kill -INT "$E2E_TOLVAN_PID"
wait_gone
dump after-int
same after-int de || fail "the keymap after SIGINT differs from before: $(diff "$E2E_TMP/de.xkb" "$E2E_TMP/after-int.xkb" | head -5)"
echo "killed, restarted, ended by SIGINT: keymap as before"
echo "PASS"
