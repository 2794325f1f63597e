#!/usr/bin/env bash
# Tolvan killed outright (SIGKILL) at random moments while it types
# shifted, AltGr and level-five characters into an xterm, with no pace and
# with a pace between events (the kills alternate): afterwards no key is
# down on the server and no modifier held, and nothing but a part of the
# burst from its start reached the xterm (a key left down would repeat into
# it).  Then stopped (SIGSTOP) and continued at random moments while typing
# with a pace: the burst arrives exactly, nothing repeated.
#
#   held_keys.sh BIN_DIR LAYOUT KILLS
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
export E2E_LAYOUT=$2 E2E_UTF8=1
kills=${3:-30}
e2e_setup "$1"
keys="$E2E_BIN/e2e_key_state"

# first_difference GOT WANTED: where two UTF-8 files part, as text.
first_difference() {
    python3 - "$1" "$2" <<'PY'
import sys
got, want = (open(p, "rb").read().decode("utf-8", "replace") for p in sys.argv[1:3])
i = next((k for k in range(min(len(got), len(want))) if got[k] != want[k]), min(len(got), len(want)))
print(f"at character {i} of {len(want)}: got {got[i:i + 12]!r}, wanted {want[i:i + 12]!r} ({len(got)} characters got)")
PY
}
fail() { echo "FAIL ($E2E_LAYOUT, kill $i, pace $pace): $*" >&2; tail -n 5 "$E2E_TMP/tolvan.log" >&2; exit 1; }

# A key left down starts repeating well within the wait after each kill.
"$keys" repeat 150 20 || { echo "FAIL: the autorepeat timing cannot be set" >&2; exit 1; }
"$keys" held || { echo "FAIL: keys are down before the test starts" >&2; exit 1; }

# Shifted letters, AltGr characters (on "de"; shifted ones on "us"),
# characters the layout lacks (level five on "us"), as Windows-1252.
unit='aB@{Z}\xe9~\x80|Q\\W\xa7\x8a\x99\x9c\xbf\xc4\xfc\x84\x85'
burst=
for _ in $(seq 70); do burst+=$unit; done
expected="$E2E_TMP/expected.utf8"
printf "$burst\r" | iconv -f CP1252 -t UTF-8 >"$expected"
settings='[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=e2e\n[e2e]\nNumericOnly=OFF\nCR=CR\n'

typed_more() { (($(stat -c %s "$E2E_OUT") > before)); }
for ((i = 1; i <= kills; i++)); do
    pace=$((i % 2 ? 0 : 3))
    printf '[ports]\nCOM1:=%s\n[keyboard]\nOutput=xtest\nPace=%d\n' "$E2E_TMP/com1" "$pace" >"$TOLVAN_SYSTEM_INI"
    e2e_start_tolvan "$settings"
    e2e_activate "$E2E_XTERM"
    # The xterm's writer keeps its offset: what this kill typed is what
    # follows the old end.
    before=$(stat -c %s "$E2E_OUT")
    printf "$burst\n" >&7
    e2e_until 60 typed_more || fail "nothing was typed"
    # Somewhere in the burst: all of it takes some 200 ms without a pace.
    if ((pace == 0)); then ms=$((RANDOM % 150)); else ms=$((RANDOM % 600)); fi
    sleep "$(printf '0.%03d' "$ms")"
    kill -KILL "$E2E_TOLVAN_PID"
    wait "$E2E_TOLVAN_PID" 2>/dev/null || true
    held=$("$keys" held 100) || fail "keys left down after the kill, $ms ms into typing: $held"
    # Long enough for a key left down to have repeated.
    sleep 0.3
    tail -c "+$((before + 1))" "$E2E_OUT" >"$E2E_TMP/typed-now"
    size=$(stat -c %s "$E2E_TMP/typed-now")
    ((size <= $(stat -c %s "$expected"))) && cmp -s -n "$size" "$E2E_TMP/typed-now" "$expected" ||
        fail "the xterm received more than, or other than, a part of the burst: $(od -c "$E2E_TMP/typed-now" | tail -n 4)"
done
echo "$kills kills: no key left down, no repeat"

# Stopped (SIGSTOP) at random moments while it types with a pace, so often
# between a key's press and its release: nothing repeats, and once it goes
# on the burst arrives exactly.
i=stops pace=3
printf '[ports]\nCOM1:=%s\n[keyboard]\nOutput=xtest\nPace=%d\n' "$E2E_TMP/com1" "$pace" >"$TOLVAN_SYSTEM_INI"
e2e_start_tolvan "$settings"
e2e_activate "$E2E_XTERM"
short=
for _ in $(seq 8); do short+=$unit; done
printf "$short\r" | iconv -f CP1252 -t UTF-8 >"$expected"
before=$(stat -c %s "$E2E_OUT")
printf "$short\n" >&7
e2e_until 60 typed_more || fail "nothing was typed"
for _ in $(seq 6); do
    sleep "$(printf '0.%03d' $((50 + RANDOM % 200)))"
    kill -STOP "$E2E_TOLVAN_PID"
    sleep 0.4
    kill -CONT "$E2E_TOLVAN_PID"
done
typed_all() { tail -c "+$((before + 1))" "$E2E_OUT" >"$E2E_TMP/typed-now" && cmp -s "$E2E_TMP/typed-now" "$expected"; }
e2e_until 60 typed_all || true
cmp -s "$E2E_TMP/typed-now" "$expected" ||
    fail "stopped and continued, it typed something else: $(first_difference "$E2E_TMP/typed-now" "$expected")"
"$keys" held 1000 || fail "keys left down after typing"
echo "PASS: $kills kills and 6 stops, no key left down, no repeat"
