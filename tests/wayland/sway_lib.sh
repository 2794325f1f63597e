# Shared by the sway scripts: sway's headless backend with no input devices
# of its own, a foot terminal that writes what it is typed to a file, a
# reader on a pseudo-terminal and a copy of Tolvan with fresh settings.
# sway refuses to run as root: as root, everything runs as nobody.
set -euo pipefail

SW_PIDS=()
sw_cleanup() {
    local i
    for ((i = ${#SW_PIDS[@]} - 1; i >= 0; i--)); do kill "${SW_PIDS[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [[ -n ${SW_TMP:-} ]] && rm -rf "$SW_TMP"
}
sw_fail() { echo "FAIL: $*" >&2; exit 1; }

# sw_user_cmd CMD...: SW_CMD becomes CMD in the session, as the ordinary
# user; started in the background as "${SW_CMD[@]}" &, $! is CMD itself.
sw_user_cmd() {
    SW_CMD=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$SW_TMP/home" LANG=C.UTF-8
        XDG_RUNTIME_DIR="$SW_TMP/run" WAYLAND_DISPLAY=${SW_SOCKET:-wayland-1}
        ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} ${LSAN_OPTIONS:+LSAN_OPTIONS=$LSAN_OPTIONS}
        ${UBSAN_OPTIONS:+UBSAN_OPTIONS=$UBSAN_OPTIONS} ${TOLVAN_PLAYBACK_CLOCK:+TOLVAN_PLAYBACK_CLOCK=$TOLVAN_PLAYBACK_CLOCK}
        TOLVAN_SYSTEM_INI="$SW_TMP/system.ini" XDG_CONFIG_HOME="$SW_TMP/config" "$@")
    if [[ $(id -u) -eq 0 ]]; then SW_CMD=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${SW_CMD[@]}"); fi
}
sw_as_user() {
    sw_user_cmd "$@"
    "${SW_CMD[@]}"
}

sw_msg() { sw_as_user swaymsg -s "$SW_IPC" "$@" >/dev/null; }

# sw_setup BIN_DIR: sway, foot, the reader and a copy of Tolvan (not yet
# started); sets SW_TMP, SW_OUT.
sw_setup() {
    SW_BIN=$1
    SW_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tolvan-sway.XXXXXX")
    trap sw_cleanup EXIT
    chmod 755 "$SW_TMP"
    mkdir -m 700 "$SW_TMP/run"
    mkdir -m 755 "$SW_TMP/home" "$SW_TMP/app" "$SW_TMP/config" "$SW_TMP/shared"
    chmod 777 "$SW_TMP/shared"
    [[ $(id -u) -eq 0 ]] && chown nobody:nogroup "$SW_TMP/run" "$SW_TMP/home" "$SW_TMP/config" "$SW_TMP/app"
    printf 'output HEADLESS-1 resolution 1280x800\ndefault_border normal\n' >"$SW_TMP/sway.cfg"
    sw_user_cmd env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$SW_TMP/sway.cfg"
    "${SW_CMD[@]}" >"$SW_TMP/sway.log" 2>&1 &
    SW_PIDS+=($!)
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
    "${SW_CMD[@]}" >"$SW_TMP/foot.log" 2>&1 &
    SW_PIDS+=($!)
    for _ in $(seq 100); do [[ -e $SW_OUT ]] && break; sleep 0.1; done
    [[ -e $SW_OUT ]] || sw_fail "foot did not come up: $(cat "$SW_TMP/foot.log")"

    SW_KEYBOARD=
    sw_new_reader com1
    # SW_BENCH=1: the program that notes when its playback starts, as the
    # end-to-end scripts' E2E_BENCH.
    if [[ -n ${SW_BENCH:-} ]]; then
        cp "$SW_BIN/tolvan-bench" "$SW_TMP/app/tolvan"
        cp "$SW_BIN/libw16_testing.so" "$SW_BIN/libharlun_testing.so" "$SW_TMP/app/"
    else
        cp "$SW_BIN/tolvan" "$SW_BIN/libw16.so" "$SW_BIN/libharlun.so" "$SW_TMP/app/"
    fi
    chmod -R a+rX "$SW_TMP/app"
}

# sw_new_reader NAME: a reader of its own for COM1, fed through fd 7.  A
# pseudo-terminal an ordinary user's Tolvan held exclusively stays so while
# its reader lives, so a Tolvan started again needs a new one.
# SW_KEYBOARD: the [keyboard] lines of the system profile.
sw_new_reader() {
    mkfifo "$SW_TMP/$1.in"
    "$SW_BIN/tolvan-vserial" --link "$SW_TMP/shared/$1" --linger 3600 <"$SW_TMP/$1.in" >"$SW_TMP/$1.out" 2>&1 &
    SW_PIDS+=($!)
    exec 7>"$SW_TMP/$1.in"
    for _ in $(seq 50); do grep -q '^READY' "$SW_TMP/$1.out" && break; sleep 0.1; done
    # The pseudo-terminal is the reader's: the user may open it.
    chmod a+rw "$(readlink -f "$SW_TMP/shared/$1")"
    printf '[ports]\nCOM1:=%s\n%b' "$SW_TMP/shared/$1" "$SW_KEYBOARD" >"$SW_TMP/system.ini"
    chmod 644 "$SW_TMP/system.ini"
}

# sw_start_tolvan SETTINGS_TEXT; SW_TOLVAN_WRAP: a command Tolvan is
# started through (one that ends in an exec of it).
sw_start_tolvan() {
    printf '%b' "$1" >"$SW_TMP/app/tolvan.ini"
    chmod 666 "$SW_TMP/app/tolvan.ini"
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
