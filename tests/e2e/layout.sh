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
e2e_all_chars "$chars"

e2e_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=e2e\n[e2e]\nNumericOnly=OFF\nCR=CR\n'
sleep 1
xdotool windowactivate --sync "$E2E_XTERM"
sleep 0.5

e2e_compare_into "$E2E_TMP/expected.utf8" "$E2E_OUT" "$E2E_TMP/tolvan.log" "$E2E_LAYOUT" "the xterm"

e2e_type_every_char "$chars" ""
kill -0 "$E2E_TOLVAN_PID" || { echo "FAIL: Tolvan ended" >&2; exit 1; }
echo "PASS: $E2E_LAYOUT"
