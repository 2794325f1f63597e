#!/usr/bin/env bash
# A GS1 scan's control characters typed into an xterm through the X server
# as the mapping's rules say: the group separator as the Tab key, RS as a
# text, EOT as Ctrl+J, FS as F5; the carriage return keeps its CR setting.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
e2e_setup "$1"

e2e_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=gs1\n[gs1]\nCR=CR\nGS=TAB\nRS="<RS>"\nEOT=CTRL+J\nFS=F5\n'
e2e_activate "$E2E_XTERM"
sleep 0.5

# GTIN, batch and expiry date; the batch is ended by GS.
e2e_send $'0104012345678901\x1d10ABC123\x1d17250101\x1e7\x04x\x1cy'
# The xterm passes on what the keys give it: Tab, Ctrl+J is a line feed, F5
# its escape sequence, Enter a carriage return.
expected=$'0104012345678901\t10ABC123\t17250101<RS>7\nx\e[15~y\r'
e2e_wait_for "$expected" 30 || {
    echo "FAIL: what the xterm received differs from what the rules say; expected, then got:" >&2
    printf '%s' "$expected" | od -c >&2
    e2e_show
    exit 1
}
kill -0 "$E2E_TOLVAN_PID" || { echo "FAIL: Tolvan ended" >&2; exit 1; }
echo "PASS: a GS1 scan typed as its rules say"
