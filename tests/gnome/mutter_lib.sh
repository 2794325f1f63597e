# Shared by the GNOME scripts: a session bus of its own, mutter's headless
# Wayland compositor on it (its remote desktop on that bus), a foot terminal
# that writes what it is typed to a file, a reader on a pseudo-terminal and
# a copy of Tolvan with fresh settings, run headless so that foot keeps the
# focus.  mutter takes its layout from localed on the system bus; a
# stand-in localed on a bus of its own gives it the layout asked for.
# As root, everything runs as nobody.
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
# The session's state under the names the GNOME scripts use.
declare -n MU_TMP=SESSION_TMP MU_BIN=SESSION_BIN MU_PIDS=SESSION_PIDS MU_CMD=SESSION_CMD
mu_fail() { echo "FAIL: $*" >&2; exit 1; }
# Exit status 77: ctest reports the test as skipped.
mu_skip() { echo "SKIP: $*"; exit 77; }

# mu_user_cmd CMD...: MU_CMD becomes CMD in the session, as the ordinary user.
mu_user_cmd() {
    session_user_cmd WAYLAND_DISPLAY=wayland-0 DBUS_SESSION_BUS_ADDRESS="${MU_BUS:-}" DBUS_SYSTEM_BUS_ADDRESS="${MU_SYSBUS:-}" \
        ${MU_DESKTOP:+XDG_CURRENT_DESKTOP=$MU_DESKTOP} XDG_STATE_HOME="$MU_TMP/state" "$@"
}
mu_as_user() {
    mu_user_cmd "$@"
    "${MU_CMD[@]}"
}

# mu_shared_file NAME: an empty file in shared/ that the user's programs
# may write (a stand-in's record); prints its path.
mu_shared_file() {
    : >"$MU_TMP/shared/$1"
    chmod 666 "$MU_TMP/shared/$1"
    printf '%s\n' "$MU_TMP/shared/$1"
}

# mu_start_stand_in LOG WHAT CMD...: CMD as the user, its output in LOG,
# until it says it serves; MU_STAND_IN_PID.
mu_start_stand_in() {
    local log=$1 what=$2
    shift 2
    mu_user_cmd "$@"
    session_start "$log"
    MU_STAND_IN_PID=$SESSION_PID
    session_await_ready "$log" || mu_fail "$what did not start: $(cat "$log")"
}

# mu_bus NAME VAR: a bus daemon of the user's, ended with the session; VAR
# its address.  Not in a command substitution: the daemon would be that
# subshell's, and outlive the script.
mu_bus() {
    local -n _addr=$2
    mu_user_cmd dbus-daemon --session --nofork --print-address=1
    "${MU_CMD[@]}" >"$MU_TMP/$1.addr" 2>"$MU_TMP/$1.log" &
    MU_PIDS+=($!)
    local _
    for _ in $(seq 100); do [[ -s $MU_TMP/$1.addr ]] && break; sleep 0.05; done
    [[ -s $MU_TMP/$1.addr ]] || mu_fail "dbus-daemon did not start: $(cat "$MU_TMP/$1.log")"
    _addr=$(head -1 "$MU_TMP/$1.addr")
}

# mu_start_mutter LAYOUT: mutter on fresh buses, with LAYOUT from a
# stand-in localed; MU_MUTTER_PID.
mu_start_mutter() {
    local layout=$1 _
    # A compositor started again finds the localed of the first.
    if [[ ${MU_LOCALED:-} != "$layout" ]]; then
        mu_bus system-$layout MU_SYSBUS
        mu_start_stand_in "$MU_TMP/localed-$layout.log" "the stand-in localed" python3 "$MU_HERE/fake_localed.py" "$layout"
        MU_LOCALED=$layout
    fi
    mu_user_cmd mutter --headless --wayland --no-x11 --virtual-monitor 1024x768
    session_start "$MU_TMP/mutter.log"
    MU_MUTTER_PID=$SESSION_PID
    for _ in $(seq 200); do
        [[ -e $MU_TMP/run/wayland-0 ]] && mu_as_user busctl --user status org.gnome.Mutter.RemoteDesktop >/dev/null 2>&1 && return 0
        kill -0 "$MU_MUTTER_PID" 2>/dev/null || break
        sleep 0.1
    done
    mu_skip "mutter --headless cannot start here: $(tail -n 5 "$MU_TMP/mutter.log")"
}

# mu_start_shell SOURCES: gnome-shell's headless compositor instead, with
# GNOME's input sources set to SOURCES (as gsettings writes them), out of
# its overview; skips when it cannot start.  Its programs run with
# XDG_CURRENT_DESKTOP=GNOME (mu_user_cmd).
mu_start_shell() {
    local _
    command -v gnome-shell >/dev/null || mu_skip "gnome-shell is not installed"
    # Without IBus the shell never records which source is in use.
    command -v ibus-daemon >/dev/null || mu_skip "ibus is not installed"
    mu_bus system MU_SYSBUS
    mu_start_stand_in "$MU_TMP/localed.log" "the stand-in localed" python3 "$MU_HERE/fake_localed.py" us
    mu_as_user gsettings set org.gnome.desktop.input-sources sources "$1"
    MU_DESKTOP=GNOME
    mu_user_cmd gnome-shell --headless --wayland --no-x11 --virtual-monitor 1024x768
    session_start "$MU_TMP/shell.log"
    MU_MUTTER_PID=$SESSION_PID
    for _ in $(seq 300); do
        mu_as_user busctl --user status org.gnome.Mutter.RemoteDesktop >/dev/null 2>&1 && [[ -e $MU_TMP/run/wayland-0 ]] && break
        kill -0 "$MU_MUTTER_PID" 2>/dev/null || break
        sleep 0.1
    done
    mu_as_user busctl --user status org.gnome.Mutter.RemoteDesktop >/dev/null 2>&1 ||
        mu_skip "gnome-shell --headless cannot start here: $(tail -n 5 "$MU_TMP/shell.log")"
}

# mu_leave_overview: the shell starts in its overview; Escape leaves it
# for the window that has the focus.
mu_leave_overview() {
    sleep 1
    mu_as_user python3 "$MU_HERE/tap_key.py" 1 >/dev/null
    sleep 0.5
}

# mu_start_foot: the terminal that gets the focus, writing to MU_OUT.
mu_start_foot() {
    MU_OUT="$MU_TMP/shared/typed.txt"
    rm -f "$MU_OUT"
    mu_user_cmd foot --app-id=tolvan-target sh -c "stty raw -echo; exec cat > '$MU_OUT'"
    session_start "$MU_TMP/foot.log"
    MU_FOOT_PID=$SESSION_PID
    local _
    for _ in $(seq 300); do [[ -e $MU_OUT ]] && break; sleep 0.1; done
    [[ -e $MU_OUT ]] || mu_fail "foot did not come up: $(cat "$MU_TMP/foot.log")"
}

# mu_setup BIN_DIR: the directories, the session bus, a copy of Tolvan.
mu_setup() {
    command -v mutter >/dev/null || mu_skip "mutter is not installed"
    command -v foot >/dev/null || mu_skip "foot is not installed"
    command -v dbus-daemon >/dev/null || mu_skip "dbus-daemon is not installed"
    env -i PATH=/usr/local/bin:/usr/bin:/bin python3 -c 'import dbus, gi' 2>/dev/null || mu_skip "python3-dbus and python3-gi are needed"
    session_setup mutter "$1"
    mu_bus session MU_BUS
    MU_KEYBOARD=
    session_copy_tolvan
}

# mu_new_reader NAME: a reader of its own for COM1, fed through fd 7 (see
# session_new_reader); headless, so that foot keeps the focus.
# MU_KEYBOARD: the [keyboard] lines of the system profile.
mu_new_reader() { session_new_reader "$1" "[display]\nMode=headless\n$MU_KEYBOARD"; }

# mu_start_tolvan SETTINGS_TEXT: MU_TOLVAN_PID; its standard error in
# $MU_TMP/tolvan.log.  Returns once its start line is out.
mu_start_tolvan() {
    session_settings "$1"
    : >"$MU_TMP/tolvan.log"
    mu_user_cmd "$MU_TMP/app/tolvan"
    session_start "$MU_TMP/tolvan.log"
    MU_TOLVAN_PID=$SESSION_PID
    local _
    for _ in $(seq 100); do [[ -s $MU_TMP/tolvan.log ]] && return 0; sleep 0.1; done
    mu_fail "Tolvan did not start: $(cat "$MU_TMP/tolvan.log")"
}
