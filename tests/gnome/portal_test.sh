#!/usr/bin/env bash
# Tolvan through the desktop portal, against a stand-in portal on a session
# bus of the test's own: the first start says that a dialog asks and keys
# wait until it is answered, then go out in order (a Shift first, which a
# new session drops on GNOME); the restore token is kept in the user's
# state folder, 0600, and spares the dialog at the next start; a portal
# that ends and comes back gets the next scan, told once; a refusal is told
# once and not asked again at once.
#   portal_test.sh BIN_DIR
MU_HERE=$(cd "$(dirname "$0")" && pwd)
source "$MU_HERE/mutter_lib.sh"
mu_setup "$1"
keys=$(mu_shared_file keys) plog=$(mu_shared_file portal.log)
start_portal() {
    : >"$MU_TMP/portal.out"
    mu_start_stand_in "$MU_TMP/portal.out" "the stand-in portal" python3 "$MU_HERE/fake_portal.py" "$keys" "$plog"
    PORTAL_PID=$MU_STAND_IN_PID
}
start_portal
answer() { mu_as_user busctl --user call org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop org.tolvan.Test Answer b "$1"; }
# await_file FILE TEXT SECONDS: until FILE holds exactly TEXT.
await_file() {
    printf '%s' "$2" >"$MU_TMP/want"
    local i
    for ((i = 0; i < $3 * 10; i++)); do cmp -s "$1" "$MU_TMP/want" && return 0; sleep 0.1; done
    echo "$1 holds:" >&2; cat "$1" >&2
    return 1
}
token_file="$MU_TMP/state/tolvan/portal-restore-token"
settings='[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=p\n[p]\nNumericOnly=OFF\nCR=CR\n'

MU_KEYBOARD='[keyboard]\nOutput=portal\n'
mu_new_reader com1
setup=$(mu_as_user "$MU_TMP/app/tolvan" --print-setup)
grep -qx 'key-output=portal' <<<"$setup" || mu_fail "Output=portal is not taken: $setup"

# First start: no token, the dialog asks; keys wait for the answer.
mu_start_tolvan "$settings"
for _ in $(seq 100); do grep -q 'A dialog of the desktop asks' "$MU_TMP/tolvan.log" && break; sleep 0.1; done
grep -q 'A dialog of the desktop asks' "$MU_TMP/tolvan.log" || mu_fail "not told that a dialog asks: $(cat "$MU_TMP/tolvan.log")"
printf 'Ab1\n' >&7
sleep 1.5
[[ ! -s $keys ]] || mu_fail "keys went out before the dialog was answered: $(cat "$keys")"
[[ $(grep -c DIALOG "$plog") -eq 1 ]] || mu_fail "the dialog was not asked once: $(cat "$plog")"
answer true
first=$'42 1\n42 0\n42 1\n30 1\n30 0\n42 0\n48 1\n48 0\n2 1\n2 0\n28 1\n28 0\n'
await_file "$keys" "$first" 20 || mu_fail "the keys that waited did not go out in order"
token=$(sed -n 's/^TOKEN //p' "$plog" | tail -1)
for _ in $(seq 50); do [[ -s $token_file ]] && break; sleep 0.1; done
[[ $(cat "$token_file" 2>/dev/null) == "$token" ]] || mu_fail "the token kept is not the portal's: $(cat "$token_file" 2>&1)"
[[ $(stat -c %a "$token_file") == 600 && $(stat -c %a "$(dirname "$token_file")") == 700 ]] ||
    mu_fail "the token is not the user's alone: $(stat -c '%a %n' "$token_file" "$(dirname "$token_file")")"
echo "first start: a dialog asked once, the keys waited for it and went out in order; token kept 0600"

kill -TERM "$MU_TOLVAN_PID"
wait "$MU_TOLVAN_PID" 2>/dev/null || true

# Second start: the token spares the dialog, keys go at once.
mu_new_reader com2
mu_start_tolvan "$settings"
printf 'z\n' >&7
second="$first"$'42 1\n42 0\n44 1\n44 0\n28 1\n28 0\n'
await_file "$keys" "$second" 20 || mu_fail "the keys did not go out on the second start"
grep -q "RESTORED $token" "$plog" || mu_fail "the token was not given to the portal: $(cat "$plog")"
[[ $(grep -c DIALOG "$plog") -eq 1 ]] || mu_fail "the dialog asked again: $(cat "$plog")"
! grep -q 'A dialog of the desktop asks' "$MU_TMP/tolvan.log" || mu_fail "told of a dialog that did not ask"
new=$(sed -n 's/^TOKEN //p' "$plog" | tail -1)
for _ in $(seq 50); do [[ $(cat "$token_file") == "$new" ]] && break; sleep 0.1; done
[[ $(cat "$token_file") == "$new" ]] || mu_fail "the new token was not kept"
echo "second start: the token spared the dialog; the new token is kept"

# The portal ends and another comes: the next scan waits for a session
# of the new one (the token spares its dialog too), one message says so.
kill "$PORTAL_PID"
wait "$PORTAL_PID" 2>/dev/null || true
start_portal
printf 'x\n' >&7
third="$second"$'42 1\n42 0\n45 1\n45 0\n28 1\n28 0\n'
await_file "$keys" "$third" 20 || mu_fail "the scan after the portal came back did not go out: $(cat "$MU_TMP/tolvan.log")"
[[ $(grep -c 'session ended' "$MU_TMP/tolvan.log") -eq 1 ]] || mu_fail "the lost session was not told once: $(cat "$MU_TMP/tolvan.log")"
[[ $(grep -c DIALOG "$plog") -eq 1 ]] || mu_fail "the new portal's dialog asked: $(cat "$plog")"
echo "the portal came back: the scan waited for it and went out, told once"
kill -TERM "$MU_TOLVAN_PID"
wait "$MU_TOLVAN_PID" 2>/dev/null || true

# A token file others may read is not trusted, and a refusal is told once;
# the scan waits and the dialog is not asked again at once.
chmod 644 "$token_file"
mu_new_reader com3
mu_start_tolvan "$settings"
for _ in $(seq 100); do [[ $(grep -c DIALOG "$plog") -ge 2 ]] && break; sleep 0.1; done
[[ $(grep -c DIALOG "$plog") -eq 2 ]] || mu_fail "a token others may read was used: $(cat "$plog")"
printf 'q\n' >&7
sleep 0.5
answer false
sleep 3
[[ $(grep -c DIALOG "$plog") -eq 2 ]] || mu_fail "the dialog asked again at once after a refusal: $(cat "$plog")"
[[ $(grep -c 'did not allow' "$MU_TMP/tolvan.log") -eq 1 ]] || mu_fail "the refusal was not told once: $(cat "$MU_TMP/tolvan.log")"
! grep -q 'session ended' "$MU_TMP/tolvan.log" || mu_fail "a refusal was told as a lost session"
await_file "$keys" "$third" 1 || mu_fail "keys went out without permission"
kill -0 "$MU_TOLVAN_PID" || mu_fail "Tolvan ended"
echo "a token others may read is not used; a refusal is told once, the scan waits"
echo "PASS: portal"
