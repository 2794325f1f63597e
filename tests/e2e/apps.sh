#!/usr/bin/env bash
# Every character a reader can send, typed by Tolvan on the keyboard layout
# given into a GTK 3 text view or into a textarea of a page in Chromium:
# each as a burst of its own, then all in one burst, then all once more with
# Caps Lock on.  The text the application holds, read back from it, must be
# exactly the text sent, character by character (a CR is a new line there).
#
#   apps.sh BIN_DIR LAYOUT gtk3|chromium
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
export E2E_LAYOUT=$2
app=$3
e2e_setup "$1"

chars="$E2E_TMP/chars.bin"
e2e_all_chars "$chars"
got="$E2E_TMP/got.utf8"
case $app in
    gtk3)
        e2e_start_gtk_editor "$got"
        target=$E2E_GTK
        read_back() { :; }  # the editor writes the file itself
        ;;
    chromium)
        e2e_start_chromium
        target=$E2E_CHROMIUM
        read_back() { e2e_chromium_eval "document.getElementById('text').value" "$got" || : >"$got"; }
        ;;
    *)
        echo "usage: apps.sh BIN_DIR LAYOUT gtk3|chromium" >&2
        exit 2
        ;;
esac

e2e_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=e2e\n[e2e]\nNumericOnly=OFF\nCR=CR\n'
sleep 1
e2e_activate "$target"
sleep 0.5
if [[ $app == chromium ]]; then
    # The keys must reach the textarea, not the page around it.
    for _ in $(seq 50); do
        e2e_chromium_eval "document.hasFocus() && document.activeElement.id" "$E2E_TMP/focus" 2>/dev/null || true
        [[ $(cat "$E2E_TMP/focus" 2>/dev/null) == text ]] && break
        sleep 0.2
    done
    [[ $(cat "$E2E_TMP/focus" 2>/dev/null) == text ]] || { echo "FAIL: the textarea did not get the focus" >&2; exit 1; }
fi

expected="$E2E_TMP/expected.utf8"
: >"$expected"
# A CR the reader sends is a Return, which starts a new line in both.
add_expected() { iconv -f CP1252 -t UTF-8 | tr '\r' '\n' >>"$expected"; }

# wait_and_compare SECONDS WHAT
wait_and_compare() {
    local until=$((SECONDS + $1))
    while ((SECONDS < until)); do
        read_back
        cmp -s "$got" "$expected" && return 0
        sleep 0.25
    done
    echo "FAIL ($E2E_LAYOUT, $app, $2): the application holds something else" >&2
    e2e_show_difference "$expected" "$got"
    tail -n 20 "$E2E_TMP/tolvan.log" >&2
    exit 1
}

e2e_type_every_char "$chars" "$app, "
kill -0 "$E2E_TOLVAN_PID" || { echo "FAIL: Tolvan ended" >&2; exit 1; }
echo "PASS: $app on $E2E_LAYOUT"
