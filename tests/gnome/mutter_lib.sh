# Shared by the GNOME scripts: a session bus of its own, mutter's headless
# Wayland compositor on it (its remote desktop on that bus), a foot terminal
# that writes what it is typed to a file, a reader on a pseudo-terminal and
# a copy of Tolvan with fresh settings, run headless so that foot keeps the
# focus.  mutter takes its layout from localed on the system bus; a
# stand-in localed on a bus of its own gives it the layout asked for.
# As root, everything runs as nobody.
set -euo pipefail

MU_PIDS=()
mu_cleanup() {
    local i
    for ((i = ${#MU_PIDS[@]} - 1; i >= 0; i--)); do kill "${MU_PIDS[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [[ -n ${MU_TMP:-} ]] && rm -rf "$MU_TMP"
}
mu_fail() { echo "FAIL: $*" >&2; exit 1; }
# Exit status 77: ctest reports the test as skipped.
mu_skip() { echo "SKIP: $*"; exit 77; }

# mu_user_cmd CMD...: MU_CMD becomes CMD in the session, as the ordinary user.
mu_user_cmd() {
    MU_CMD=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$MU_TMP/home" LANG=C.UTF-8
        XDG_RUNTIME_DIR="$MU_TMP/run" WAYLAND_DISPLAY=wayland-0
        DBUS_SESSION_BUS_ADDRESS="${MU_BUS:-}" DBUS_SYSTEM_BUS_ADDRESS="${MU_SYSBUS:-}"
        ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} ${LSAN_OPTIONS:+LSAN_OPTIONS=$LSAN_OPTIONS}
        ${UBSAN_OPTIONS:+UBSAN_OPTIONS=$UBSAN_OPTIONS} ${TOLVAN_PLAYBACK_CLOCK:+TOLVAN_PLAYBACK_CLOCK=$TOLVAN_PLAYBACK_CLOCK}
        ${MU_DESKTOP:+XDG_CURRENT_DESKTOP=$MU_DESKTOP} TOLVAN_SYSTEM_INI="$MU_TMP/system.ini" XDG_CONFIG_HOME="$MU_TMP/config" XDG_STATE_HOME="$MU_TMP/state" "$@")
    if [[ $(id -u) -eq 0 ]]; then MU_CMD=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${MU_CMD[@]}"); fi
}
mu_as_user() {
    mu_user_cmd "$@"
    "${MU_CMD[@]}"
}

# mu_bus NAME: a bus daemon of the user's; prints its address.
mu_bus() {
    mu_user_cmd dbus-daemon --session --nofork --print-address=1
    "${MU_CMD[@]}" >"$MU_TMP/$1.addr" 2>"$MU_TMP/$1.log" &
    MU_PIDS+=($!)
    local _
    for _ in $(seq 100); do [[ -s $MU_TMP/$1.addr ]] && break; sleep 0.05; done
    [[ -s $MU_TMP/$1.addr ]] || mu_fail "dbus-daemon did not start: $(cat "$MU_TMP/$1.log")"
    head -1 "$MU_TMP/$1.addr"
}

# mu_start_mutter LAYOUT: mutter on fresh buses, with LAYOUT from a
# stand-in localed; MU_MUTTER_PID.
mu_start_mutter() {
    local layout=$1 _
    # A compositor started again finds the localed of the first.
    if [[ ${MU_LOCALED:-} != "$layout" ]]; then
        MU_SYSBUS=$(mu_bus system-$layout)
        mu_user_cmd python3 "$MU_HERE/fake_localed.py" "$layout"
        "${MU_CMD[@]}" >"$MU_TMP/localed-$layout.log" 2>&1 &
        MU_PIDS+=($!)
        for _ in $(seq 100); do grep -q '^READY' "$MU_TMP/localed-$layout.log" && break; sleep 0.05; done
        grep -q '^READY' "$MU_TMP/localed-$layout.log" ||
            mu_fail "the stand-in localed did not start: $(cat "$MU_TMP/localed-$layout.log")"
        MU_LOCALED=$layout
    fi
    mu_user_cmd mutter --headless --wayland --no-x11 --virtual-monitor 1024x768
    "${MU_CMD[@]}" >"$MU_TMP/mutter.log" 2>&1 &
    MU_MUTTER_PID=$!
    MU_PIDS+=($MU_MUTTER_PID)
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
    MU_SYSBUS=$(mu_bus system)
    mu_user_cmd python3 "$MU_HERE/fake_localed.py" us
    "${MU_CMD[@]}" >"$MU_TMP/localed.log" 2>&1 &
    MU_PIDS+=($!)
    for _ in $(seq 100); do grep -q '^READY' "$MU_TMP/localed.log" && break; sleep 0.05; done
    mu_as_user gsettings set org.gnome.desktop.input-sources sources "$1"
    MU_DESKTOP=GNOME
    mu_user_cmd gnome-shell --headless --wayland --no-x11 --virtual-monitor 1024x768
    "${MU_CMD[@]}" >"$MU_TMP/shell.log" 2>&1 &
    MU_MUTTER_PID=$!
    MU_PIDS+=($MU_MUTTER_PID)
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
    "${MU_CMD[@]}" >"$MU_TMP/foot.log" 2>&1 &
    MU_FOOT_PID=$!
    MU_PIDS+=($MU_FOOT_PID)
    local _
    for _ in $(seq 300); do [[ -e $MU_OUT ]] && break; sleep 0.1; done
    [[ -e $MU_OUT ]] || mu_fail "foot did not come up: $(cat "$MU_TMP/foot.log")"
}

# mu_setup BIN_DIR: the directories, the session bus, a copy of Tolvan.
mu_setup() {
    MU_BIN=$1
    command -v mutter >/dev/null || mu_skip "mutter is not installed"
    command -v foot >/dev/null || mu_skip "foot is not installed"
    command -v dbus-daemon >/dev/null || mu_skip "dbus-daemon is not installed"
    env -i PATH=/usr/local/bin:/usr/bin:/bin python3 -c 'import dbus, gi' 2>/dev/null || mu_skip "python3-dbus and python3-gi are needed"
    MU_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tolvan-mutter.XXXXXX")
    trap mu_cleanup EXIT
    chmod 755 "$MU_TMP"
    mkdir -m 700 "$MU_TMP/run"
    mkdir -m 755 "$MU_TMP/home" "$MU_TMP/app" "$MU_TMP/config" "$MU_TMP/state" "$MU_TMP/shared"
    chmod 777 "$MU_TMP/shared"
    [[ $(id -u) -eq 0 ]] && chown nobody:nogroup "$MU_TMP/run" "$MU_TMP/home" "$MU_TMP/config" "$MU_TMP/state" "$MU_TMP/app"
    MU_BUS=$(mu_bus session)
    MU_KEYBOARD=
    cp "$MU_BIN/tolvan" "$MU_BIN/libw16.so" "$MU_BIN/libharlun.so" "$MU_TMP/app/"
    chmod -R a+rX "$MU_TMP/app"
}

# mu_new_reader NAME: a reader of its own for COM1, fed through fd 7.
# MU_KEYBOARD: the [keyboard] lines of the system profile.
mu_new_reader() {
    mkfifo "$MU_TMP/$1.in"
    "$MU_BIN/tolvan-vserial" --link "$MU_TMP/shared/$1" --linger 3600 <"$MU_TMP/$1.in" >"$MU_TMP/$1.out" 2>&1 &
    MU_PIDS+=($!)
    exec 7>"$MU_TMP/$1.in"
    local _
    for _ in $(seq 50); do grep -q '^READY' "$MU_TMP/$1.out" && break; sleep 0.1; done
    chmod a+rw "$(readlink -f "$MU_TMP/shared/$1")"
    printf '[ports]\nCOM1:=%s\n[display]\nMode=headless\n%b' "$MU_TMP/shared/$1" "$MU_KEYBOARD" >"$MU_TMP/system.ini"
    chmod 644 "$MU_TMP/system.ini"
}

# mu_start_tolvan SETTINGS_TEXT: MU_TOLVAN_PID; its standard error in
# $MU_TMP/tolvan.log.  Returns once its start line is out.
mu_start_tolvan() {
    printf '%b' "$1" >"$MU_TMP/app/tolvan.ini"
    chmod 666 "$MU_TMP/app/tolvan.ini"
    : >"$MU_TMP/tolvan.log"
    mu_user_cmd "$MU_TMP/app/tolvan"
    "${MU_CMD[@]}" >"$MU_TMP/tolvan.log" 2>&1 &
    MU_TOLVAN_PID=$!
    MU_PIDS+=($MU_TOLVAN_PID)
    local _
    for _ in $(seq 100); do [[ -s $MU_TMP/tolvan.log ]] && return 0; sleep 0.1; done
    mu_fail "Tolvan did not start: $(cat "$MU_TMP/tolvan.log")"
}
