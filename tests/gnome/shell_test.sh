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
command -v gnome-shell >/dev/null || mu_skip "gnome-shell is not installed"
# Without IBus the shell never records which source is in use.
command -v ibus-daemon >/dev/null || mu_skip "ibus is not installed"
mu_setup "$1"
MU_SYSBUS=$(mu_bus system)
mu_user_cmd python3 "$MU_HERE/fake_localed.py" us
"${MU_CMD[@]}" >"$MU_TMP/localed.log" 2>&1 &
MU_PIDS+=($!)
for _ in $(seq 100); do grep -q '^READY' "$MU_TMP/localed.log" && break; sleep 0.05; done
mu_as_user gsettings set org.gnome.desktop.input-sources sources "[('xkb', 'us'), ('xkb', 'de')]"
mu_user_cmd env XDG_CURRENT_DESKTOP=GNOME gnome-shell --headless --wayland --no-x11 --virtual-monitor 1024x768
"${MU_CMD[@]}" >"$MU_TMP/shell.log" 2>&1 &
shell=$!
MU_PIDS+=($shell)
for _ in $(seq 300); do
    mu_as_user busctl --user status org.gnome.Mutter.RemoteDesktop >/dev/null 2>&1 && [[ -e $MU_TMP/run/wayland-0 ]] && break
    kill -0 "$shell" 2>/dev/null || break
    sleep 0.1
done
mu_as_user busctl --user status org.gnome.Mutter.RemoteDesktop >/dev/null 2>&1 ||
    mu_skip "gnome-shell --headless cannot start here: $(tail -n 5 "$MU_TMP/shell.log")"
mu_as_user busctl --user status org.gnome.Mutter.RemoteDesktop | grep -q '^Comm=gnome-shell' ||
    mu_fail "the remote desktop is not gnome-shell's"
mu_start_foot
# The shell starts in its overview; Escape leaves it for foot.
sleep 1
mu_as_user python3 "$MU_HERE/tap_key.py" 1 >/dev/null
sleep 0.5

MU_KEYBOARD=${SHELL_TEST_KEYBOARD:-}
mu_new_reader com1
mu_user_cmd env XDG_CURRENT_DESKTOP=GNOME "$MU_TMP/app/tolvan" --print-setup
setup=$("${MU_CMD[@]}")
grep -qx 'key-output=gnome' <<<"$setup" || mu_fail "the default is not GNOME's remote desktop: $setup"
printf '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=g\n[g]\nNumericOnly=OFF\nCR=CR\n' >"$MU_TMP/app/tolvan.ini"
chmod 666 "$MU_TMP/app/tolvan.ini"
mu_user_cmd env XDG_CURRENT_DESKTOP=GNOME "$MU_TMP/app/tolvan"
"${MU_CMD[@]}" >"$MU_TMP/tolvan.log" 2>&1 &
MU_TOLVAN_PID=$!
MU_PIDS+=($MU_TOLVAN_PID)
for _ in $(seq 100); do [[ -s $MU_TMP/tolvan.log ]] && break; sleep 0.1; done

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
