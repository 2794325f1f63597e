#!/usr/bin/env bash
# Tolvan under gnome-shell's headless compositor, whose remote desktop it
# serves, with two input sources (us, de): a scan arrives exactly; the user
# switches to the next source (Super+Space) while Tolvan runs, and the next
# scan arrives exactly too, typed with the keys of de.  GNOME tells only the
# focused client of the switch; Tolvan reads it from GNOME's settings.
# The shell hands keys to IBus and back but not the modifiers, so a Shift
# could overtake its key: the shifted characters show it does not.
#   shell_test.sh BIN_DIR
MU_HERE=$(cd "$(dirname "$0")" && pwd)
source "$MU_HERE/mutter_lib.sh"
source "$MU_HERE/../e2e/chars.sh"
mu_setup "$1"
mu_start_shell "[('xkb', 'us'), ('xkb', 'de')]"
mu_as_user busctl --user status org.gnome.Mutter.RemoteDesktop | grep -q '^Comm=gnome-shell' ||
    mu_fail "the remote desktop is not gnome-shell's"
mu_start_foot
mu_leave_overview

mu_new_reader com1
setup=$(mu_as_user "$MU_TMP/app/tolvan" --print-setup)
grep -qx 'key-output=gnome' <<<"$setup" || mu_fail "the default is not GNOME's remote desktop: $setup"
mu_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=g\n[g]\nNumericOnly=OFF\nCR=CR\n'

# Keys that differ between the two layouts: y and z change places, @ is
# AltGr+Q on de, ; is Shift+comma, [ AltGr+8.
scan='yzYZ@;:[]{}\|<>/?'
scan="$scan$scan${scan}Tolvan ABC-123 xyz"
printf '%s\r' "$scan" >"$MU_TMP/want"
printf '%s\n' "$scan" >&7
e2e_await_same "$MU_TMP/want" "$MU_OUT" 20 || {
    e2e_show_difference "$MU_TMP/want" "$MU_OUT"
    mu_fail "the scan on us did not arrive exactly: $(cat "$MU_TMP/tolvan.log")"
}
echo "us: exact"

mu_as_user python3 "$MU_HERE/tap_key.py" 125+57 >/dev/null
for _ in $(seq 50); do
    mu_as_user gsettings get org.gnome.desktop.input-sources mru-sources | grep -q "^\[('xkb', 'de')" && break
    sleep 0.1
done
mu_as_user gsettings get org.gnome.desktop.input-sources mru-sources | grep -q "^\[('xkb', 'de')" ||
    mu_fail "the shell did not switch to de"
printf '%s\r%s\r' "$scan" "$scan" >"$MU_TMP/want"
printf '%s\n' "$scan" >&7
e2e_await_same "$MU_TMP/want" "$MU_OUT" 20 || {
    e2e_show_difference "$MU_TMP/want" "$MU_OUT"
    mu_fail "the scan after the switch to de did not arrive exactly"
}
echo "switched to de while Tolvan ran: exact"
echo "PASS: gnome-shell"
