#!/usr/bin/env bash
# Every character a reader can send (printable ASCII, CR, TAB and every
# assigned Windows-1252 character from 0x80 on), typed by Tolvan into a
# UTF-8 xterm on the keyboard layout given, each as a burst of its own and
# then all in one burst, and once more with Caps Lock on: what the xterm
# passes on must be exactly the text, character by character.
#
#   layout.sh BIN_DIR LAYOUT
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
export E2E_LAYOUT=$2 E2E_UTF8=1
e2e_setup "$1"

# The characters, as Windows-1252 bytes in a file (bash strings are no
# place for them).
chars="$E2E_TMP/chars.bin"
python3 - "$chars" <<'PY'
import sys
out = bytearray(range(0x20, 0x7F)) + b"\t"
for b in range(0x80, 0x100):
    try:
        bytes([b]).decode("cp1252")
    except UnicodeDecodeError:
        continue
    out.append(b)
open(sys.argv[1], "wb").write(out)
PY

e2e_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=e2e\n[e2e]\nNumericOnly=OFF\nCR=CR\n'
sleep 1
xdotool windowactivate --sync "$E2E_XTERM"
sleep 0.5

# expect FILE: what the xterm must have passed on so far, in UTF-8.
expected="$E2E_TMP/expected.utf8"
: >"$expected"
add_expected() { iconv -f CP1252 -t UTF-8 >>"$expected"; }

# wait_and_compare SECONDS WHAT
wait_and_compare() {
    local i
    for ((i = 0; i < $1 * 10; i++)); do
        cmp -s "$E2E_OUT" "$expected" && return 0
        sleep 0.1
    done
    echo "FAIL ($E2E_LAYOUT, $2): the xterm passed on something else" >&2
    python3 - "$expected" "$E2E_OUT" <<'PY' >&2
import sys
want = open(sys.argv[1], "rb").read().decode("utf-8", "replace")
got = open(sys.argv[2], "rb").read().decode("utf-8", "replace")
n = 0
for i in range(max(len(want), len(got))):
    w = want[i] if i < len(want) else None
    g = got[i] if i < len(got) else None
    if w != g:
        print(f"  at {i}: wanted {w!r} got {g!r}")
        n += 1
        if n > 15:
            break
print(f"  {len(want)} characters wanted, {len(got)} got")
PY
    tail -n 20 "$E2E_TMP/tolvan.log" >&2
    exit 1
}

# Each character as a burst of its own (a reader ends each with a CR).
n=$(stat -c %s "$chars")
for ((i = 0; i < n; i++)); do
    c=$(dd if="$chars" bs=1 skip=$i count=1 2>/dev/null | od -An -tx1 | tr -d ' ')
    printf "\\x$c\n" >&7
    printf "\\x$c\r" | add_expected
    sleep 0.25
done
# The carriage return on its own.
printf '\n' >&7
printf '\r' | add_expected
wait_and_compare 60 "each character a burst"
echo "each of $((n + 1)) characters as its own burst: exact"

# All in one burst, a CR among them.
all() { head -c 95 "$chars"; printf '\r'; tail -c +96 "$chars"; }
{ all; printf '\n'; } >&7
{ all; printf '\r'; } | add_expected
wait_and_compare 30 "all in one burst"
echo "all in one burst: exact"

# With Caps Lock on, pressed as the user would.
xdotool key Caps_Lock
sleep 0.3
{ all; printf '\n'; } >&7
{ all; printf '\r'; } | add_expected
wait_and_compare 30 "all in one burst with Caps Lock on"
xdotool key Caps_Lock
echo "all in one burst with Caps Lock on: exact"
kill -0 "$E2E_TOLVAN_PID" || { echo "FAIL: Tolvan ended" >&2; exit 1; }
echo "PASS: $E2E_LAYOUT"
