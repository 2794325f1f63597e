#!/usr/bin/env bash
# GNOME's remote desktop refuses the session: Tolvan says so once, with the
# fix, keeps the scans waiting and asks again now and then without saying
# it again.
#   refused_test.sh BIN_DIR
MU_HERE=$(cd "$(dirname "$0")" && pwd)
source "$MU_HERE/mutter_lib.sh"
mu_setup "$1"
asked=$(mu_shared_file asked)
mu_start_stand_in "$MU_TMP/fake.out" "the stand-in" python3 "$MU_HERE/fake_mutter.py" refuse "$asked"
mu_new_reader com1
setup=$(mu_as_user "$MU_TMP/app/tolvan" --print-setup)
grep -qx 'key-output=gnome' <<<"$setup" || mu_fail "GNOME's remote desktop is not chosen: $setup"
mu_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=g\n[g]\nNumericOnly=OFF\nCR=CR\n'
printf 'waits\n' >&7
# Two tries at least (every 5 seconds).
for _ in $(seq 150); do [[ $(wc -l <"$asked") -ge 2 ]] && break; sleep 0.1; done
[[ $(wc -l <"$asked") -ge 2 ]] || mu_fail "the session was not asked for again"
log=$(cat "$MU_TMP/tolvan.log")
[[ $(grep -c 'refused Tolvan a remote-desktop session' <<<"$log") -eq 1 ]] || mu_fail "the refusal was not told once: $log"
grep -q 'org.freedesktop.DBus.Error.AccessDenied' <<<"$log" || mu_fail "the service's reason is not named: $log"
grep -q 'Output=portal' <<<"$log" || mu_fail "no fix is named: $log"
kill -0 "$MU_TOLVAN_PID" || mu_fail "Tolvan ended"
printf "%s\n" "$log" | head -n 8
echo "PASS: a refused session is told once, with the fix; Tolvan keeps asking quietly"
