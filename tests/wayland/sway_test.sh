#!/usr/bin/env bash
# Tolvan under sway (headless), keys going out through the compositor's
# virtual keyboard as the default chooses: every character a reader can send
# (printable ASCII, TAB, CR and every assigned Windows-1252 character from
# 0x80 on) arrives in foot exactly, each as a scan of its own and all in one,
# on the layout sway is set to, and once more with Caps Lock on.  Killed in
# the middle of a scan, Tolvan leaves no key held.
#   sway_test.sh BIN_DIR LAYOUT [SCREENSHOT]
here=$(cd "$(dirname "$0")" && pwd)
source "$here/sway_lib.sh"
source "$here/../e2e/chars.sh"
layout=$2 shot=${3:-}
sw_setup "$1"
sw_msg input type:keyboard xkb_layout "$layout"

setup=$(sw_as_user "$SW_TMP/app/tolvan" --print-setup)
grep -qx 'key-output=wayland' <<<"$setup" || sw_fail "the default is not the virtual keyboard: $setup"
grep -qx 'key-output-why=the Wayland compositor offers a virtual keyboard' <<<"$setup" || sw_fail "no reason given: $setup"

chars="$SW_TMP/chars.bin"
e2e_all_chars "$chars"

sw_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=sway\n[sway]\nNumericOnly=OFF\nCR=CR\n'
if [[ -n $shot ]]; then
    sleep 1
    sw_as_user grim -t png "$SW_TMP/shared/shot.png"
    cp "$SW_TMP/shared/shot.png" "$shot"
    # The main window floats at its own size instead of being tiled.
    tree=$(sw_as_user swaymsg -s "$SW_IPC" -t get_tree)
    python3 - <<PY || sw_fail "Tolvan's window is not a floating window of its own size"
import json, sys
def walk(n, floating=False):
    if n.get("app_id") == "tolvan":
        yield n, floating
    for c in n.get("nodes", []):
        yield from walk(c, floating)
    for c in n.get("floating_nodes", []):
        yield from walk(c, True)
found = list(walk(json.loads('''$tree''')))
assert found, "no window"
node, floating = found[0]
print("Tolvan's window:", node["name"], node["rect"], "floating" if floating else "tiled")
assert floating and node["rect"]["width"] < 640, node["rect"]
PY
fi
sw_focus_target
sleep 0.5

expected="$SW_TMP/expected.utf8"
e2e_compare_into "$expected" "$SW_OUT" "$SW_TMP/tolvan.log" "$layout" foot

e2e_type_each_and_all "$chars" "$layout: "

# Caps Lock on: sway locks it on every keyboard it configures (this
# version takes the setting from its configuration only), and a keyboard of
# the user's has it locked, pressed as a typist would.
printf 'input type:keyboard xkb_capslock enabled\n' >>"$SW_TMP/sway.cfg"
sw_msg reload
sw_user_cmd wtype -k Caps_Lock -s 60000
"${SW_CMD[@]}" &
SW_PIDS+=($!)
sleep 0.5
sw_focus_target
{ e2e_all_in_one; printf '\n'; } >&7
{ e2e_all_in_one; printf '\r'; } | add_expected
wait_and_compare 30 "all in one scan with Caps Lock on"
echo "$layout: all in one scan with Caps Lock on: exact"
kill -0 "$SW_TOLVAN_PID" || sw_fail "Tolvan ended"

# Ended with SIGTERM it ends cleanly.  Killed while a long scan is typed,
# it leaves no key held, and a new Tolvan types on cleanly.
kill -TERM "$SW_TOLVAN_PID"
rc=0
wait "$SW_TOLVAN_PID" || rc=$?
[[ $rc -eq 0 ]] || sw_fail "Tolvan ended with $rc on SIGTERM: $(tail -n 5 "$SW_TMP/tolvan.log")"
SW_KEYBOARD='[keyboard]\nPace=1\n'
sw_new_reader com2
sw_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=sway\n[sway]\nNumericOnly=OFF\nCR=CR\n'
sw_focus_target
sleep 0.5
e2e_kill_mid_scan "$SW_TOLVAN_PID" "$expected" "$SW_OUT"
cp "$SW_OUT" "$expected"
sw_new_reader com3
sw_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=sway\n[sway]\nNumericOnly=OFF\nCR=CR\n'
sw_focus_target
sleep 0.5
printf 'after\n' >&7
printf 'after\r' >>"$expected"
wait_and_compare 20 "a scan after the kill"
echo "$layout: killed mid-scan, no key left held; the next Tolvan types exactly"
echo "PASS: sway $layout"
