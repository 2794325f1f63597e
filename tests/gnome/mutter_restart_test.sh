#!/usr/bin/env bash
# GNOME's compositor ends and a new one starts on the same session bus:
# a scan sent meanwhile waits and is typed into the new one whole, nothing
# typed twice, nothing lost; Tolvan says once that the connection was lost.
# Killed in the middle of a scan, Tolvan leaves no key held.
#   mutter_restart_test.sh BIN_DIR
MU_HERE=$(cd "$(dirname "$0")" && pwd)
source "$MU_HERE/mutter_lib.sh"
source "$MU_HERE/../e2e/chars.sh"
mu_setup "$1"
mu_start_mutter us
mu_start_foot
mu_new_reader com1
mu_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=gnome\n[gnome]\nNumericOnly=OFF\nCR=CR\n'

printf 'before\r' >"$MU_TMP/want"
printf 'before\n' >&7
e2e_await_same "$MU_TMP/want" "$MU_OUT" 20 || mu_fail "the first scan did not arrive: $(od -c "$MU_OUT" | head)"

kill -TERM "$MU_MUTTER_PID"
wait "$MU_MUTTER_PID" 2>/dev/null || true
wait "$MU_FOOT_PID" 2>/dev/null || true
printf 'while away\n' >&7
# Long enough for Tolvan to have tried, and failed, to type it.
sleep 2
# Held while the new compositor and foot come up: keys typed before foot
# has the focus would go nowhere, which is the test's doing, not Tolvan's.
kill -STOP "$MU_TOLVAN_PID"
mu_start_mutter us
mu_start_foot
sleep 0.5
kill -CONT "$MU_TOLVAN_PID"
printf 'while away\r' >"$MU_TMP/want"
e2e_await_same "$MU_TMP/want" "$MU_OUT" 30 || {
    e2e_show_difference "$MU_TMP/want" "$MU_OUT"
    mu_fail "the scan sent while the compositor was away did not arrive whole: $(cat "$MU_TMP/tolvan.log")"
}
printf 'after\n' >&7
printf 'while away\rafter\r' >"$MU_TMP/want"
e2e_await_same "$MU_TMP/want" "$MU_OUT" 20 || {
    e2e_show_difference "$MU_TMP/want" "$MU_OUT"
    mu_fail "the scan after the new compositor came did not arrive"
}
n=$(grep -c 'was lost' "$MU_TMP/tolvan.log" || true)
[[ $n -eq 1 ]] || mu_fail "the lost connection was told $n times: $(cat "$MU_TMP/tolvan.log")"
kill -0 "$MU_TOLVAN_PID" || mu_fail "Tolvan ended"
echo "mutter restarted: the scan that waited came whole, and the loss was told once"

# Killed while a long scan is typed: no key is left held, and a new Tolvan
# types on cleanly.
kill -TERM "$MU_TOLVAN_PID"
wait "$MU_TOLVAN_PID" 2>/dev/null || true
MU_KEYBOARD='[keyboard]\nPace=1\n'
mu_new_reader com2
mu_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=gnome\n[gnome]\nNumericOnly=OFF\nCR=CR\n'
cp "$MU_OUT" "$MU_TMP/before"
e2e_kill_mid_scan "$MU_TOLVAN_PID" "$MU_TMP/before" "$MU_OUT"
cp "$MU_OUT" "$MU_TMP/want"
MU_KEYBOARD=
mu_new_reader com3
mu_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=gnome\n[gnome]\nNumericOnly=OFF\nCR=CR\n'
printf 'after\n' >&7
printf 'after\r' >>"$MU_TMP/want"
e2e_await_same "$MU_TMP/want" "$MU_OUT" 20 || mu_fail "a scan after the kill did not arrive exactly"
echo "killed mid-scan: no key left held; the next Tolvan types exactly"
echo "PASS: mutter restarted, Tolvan killed"
