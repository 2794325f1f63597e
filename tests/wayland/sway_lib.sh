# Shared by the sway scripts: sway's headless backend with no input devices
# of its own, a foot terminal that writes what it is typed to a file, a
# reader on a pseudo-terminal and a copy of Tolvan with fresh settings.
# sway refuses to run as root: as root, everything runs as nobody.
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
# The session's state under the names the sway scripts use.
declare -n SW_TMP=SESSION_TMP SW_BIN=SESSION_BIN SW_PIDS=SESSION_PIDS SW_CMD=SESSION_CMD
sw_fail() { echo "FAIL: $*" >&2; exit 1; }

# sw_user_cmd CMD...: SW_CMD becomes CMD in the session, as the ordinary
# user; started in the background as "${SW_CMD[@]}" &, $! is CMD itself.
sw_user_cmd() { session_user_cmd WAYLAND_DISPLAY="${SW_SOCKET:-wayland-1}" "$@"; }
sw_as_user() {
    sw_user_cmd "$@"
    "${SW_CMD[@]}"
}

sw_msg() { sw_as_user swaymsg -s "$SW_IPC" "$@" >/dev/null; }

# sw_setup BIN_DIR: sway, foot, the reader and a copy of Tolvan (not yet
# started); sets SW_TMP, SW_OUT.
sw_setup() {
    session_setup sway "$1"
    printf 'output HEADLESS-1 resolution 1280x800\ndefault_border normal\n' >"$SW_TMP/sway.cfg"
    sw_user_cmd env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$SW_TMP/sway.cfg"
    session_start "$SW_TMP/sway.log"
    SW_SOCKET=
    for _ in $(seq 100); do
        SW_SOCKET=$(cd "$SW_TMP/run" && ls wayland-* 2>/dev/null | grep -v lock | head -1 || true)
        SW_IPC=$(ls "$SW_TMP"/run/sway-ipc.*.sock 2>/dev/null | head -1 || true)
        [[ -n $SW_SOCKET && -n $SW_IPC ]] && break
        sleep 0.1
    done
    [[ -n $SW_SOCKET && -n $SW_IPC ]] || sw_fail "sway did not start: $(tail -n 20 "$SW_TMP/sway.log")"
    for _ in $(seq 50); do sw_as_user swaymsg -s "$SW_IPC" -t get_version >/dev/null 2>&1 && break; sleep 0.1; done

    SW_OUT="$SW_TMP/shared/typed.txt"
    sw_user_cmd foot --app-id=tolvan-target --title=tolvan-target sh -c "stty raw -echo; exec cat > '$SW_OUT'"
    session_start "$SW_TMP/foot.log"
    for _ in $(seq 100); do [[ -e $SW_OUT ]] && break; sleep 0.1; done
    [[ -e $SW_OUT ]] || sw_fail "foot did not come up: $(cat "$SW_TMP/foot.log")"

    SW_KEYBOARD=
    sw_new_reader com1
    # SW_BENCH=1: the program that notes when its playback starts, as the
    # end-to-end scripts' E2E_BENCH.
    session_copy_tolvan ${SW_BENCH:+bench}
}

# sw_new_reader NAME: a reader of its own for COM1, fed through fd 7 (see
# session_new_reader).  SW_KEYBOARD: the [keyboard] lines of the system
# profile.
sw_new_reader() { session_new_reader "$1" "$SW_KEYBOARD"; }

# sw_start_tolvan SETTINGS_TEXT; SW_TOLVAN_WRAP: a command Tolvan is
# started through (one that ends in an exec of it).
sw_start_tolvan() {
    session_settings "$1"
    sw_user_cmd "$SW_TMP/app/tolvan"
    ${SW_TOLVAN_WRAP:-} "${SW_CMD[@]}" >"$SW_TMP/tolvan.log" 2>&1 &
    SW_TOLVAN_PID=$!
    SW_PIDS+=($SW_TOLVAN_PID)
    for _ in $(seq 100); do
        # This Tolvan's window: one that ended may still be in the tree.
        sw_as_user swaymsg -s "$SW_IPC" -t get_tree 2>/dev/null | grep -q "\"pid\": $SW_TOLVAN_PID," && return 0
        sleep 0.1
    done
    sw_fail "Tolvan's window did not come up: $(cat "$SW_TMP/tolvan.log")"
}

sw_focus_target() { sw_msg '[app_id="tolvan-target"] focus'; }

# sw_windows: the windows sway shows, one "pid focused" a line.
sw_windows() {
    sw_as_user swaymsg -s "$SW_IPC" -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("pid"):
        print(n["pid"], int(n.get("focused", False)))
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))'
}
# sw_focus PID CRITERIA: gives the window the focus and waits until it has it.
sw_focus() {
    for _ in $(seq 100); do
        sw_msg "$2 focus" 2>/dev/null || true
        grep -qx "$1 1" <<<"$(sw_windows)" && return 0
        sleep 0.1
    done
    sw_fail "the window of $1 ($2) did not get the focus"
}
