# Shared by the scripts that run Tolvan in a desktop session of their own
# (sway, GNOME): a private directory tree, an environment with nothing of
# the caller's in it, every program started ended again on exit, a reader on
# a pseudo-terminal and a copy of Tolvan.  As root, the session's programs
# run as nobody: sway refuses root, and CI runs as root where users do not.
#
# State: SESSION_TMP (the tree), SESSION_BIN (the build's bin directory),
# SESSION_PIDS (ended last first), SESSION_CMD (the command built last),
# SESSION_PID (the program started last).  A compositor's library names
# these after itself with declare -n.
set -euo pipefail

SESSION_PIDS=()
# session_cleanup [PIDS_VAR DIR]: ends the programs, last first, and
# removes the tree; the end-to-end scripts name their own.
session_cleanup() {
    local -n _pids=${1:-SESSION_PIDS}
    local dir=${2-${SESSION_TMP:-}} i
    for ((i = ${#_pids[@]} - 1; i >= 0; i--)); do kill "${_pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [[ -n $dir ]] || return 0
    # A browser's helpers outlive its main process for a moment and may
    # still write to its profile: a failed removal is tried again, and a
    # folder left behind is said, never taken for the test's failure.
    for i in $(seq 50); do
        rm -rf "$dir" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "note: could not remove $dir" >&2
}

# session_setup NAME BIN_DIR: SESSION_TMP, a fresh tree: run (private to
# the user), home, app, config, state, and shared (anyone may write there).
session_setup() {
    SESSION_BIN=$2
    SESSION_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tolvan-$1.XXXXXX")
    trap session_cleanup EXIT
    chmod 755 "$SESSION_TMP"
    mkdir -m 700 "$SESSION_TMP/run"
    mkdir -m 755 "$SESSION_TMP/home" "$SESSION_TMP/app" "$SESSION_TMP/config" "$SESSION_TMP/state" "$SESSION_TMP/shared"
    chmod 777 "$SESSION_TMP/shared"
    if [[ $(id -u) -eq 0 ]]; then
        chown nobody:nogroup "$SESSION_TMP/run" "$SESSION_TMP/home" "$SESSION_TMP/config" "$SESSION_TMP/state" "$SESSION_TMP/app"
    fi
}

# session_user_cmd [NAME=VALUE...] CMD...: SESSION_CMD becomes CMD in the
# session, as the ordinary user, with the settings given besides the
# session's own; started in the background as "${SESSION_CMD[@]}" &, $! is
# CMD itself.
session_user_cmd() {
    SESSION_CMD=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$SESSION_TMP/home" LANG=C.UTF-8
        XDG_RUNTIME_DIR="$SESSION_TMP/run"
        ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} ${LSAN_OPTIONS:+LSAN_OPTIONS=$LSAN_OPTIONS}
        ${UBSAN_OPTIONS:+UBSAN_OPTIONS=$UBSAN_OPTIONS} ${TOLVAN_PLAYBACK_CLOCK:+TOLVAN_PLAYBACK_CLOCK=$TOLVAN_PLAYBACK_CLOCK}
        TOLVAN_SYSTEM_INI="$SESSION_TMP/system.ini" XDG_CONFIG_HOME="$SESSION_TMP/config" "$@")
    if [[ $(id -u) -eq 0 ]]; then SESSION_CMD=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${SESSION_CMD[@]}"); fi
}

# session_start LOG: "${SESSION_CMD[@]}" in the background, its output in
# LOG; SESSION_PID.
session_start() {
    "${SESSION_CMD[@]}" >"$1" 2>&1 &
    SESSION_PID=$!
    SESSION_PIDS+=($SESSION_PID)
}

# session_await_ready LOG [TRIES]: until LOG has the line a stand-in or the
# reader writes once it serves, tried 20 times a second; false when the
# tries are up.
session_await_ready() {
    local _
    for _ in $(seq "${2:-100}"); do grep -q '^READY' "$1" && return 0; sleep 0.05; done
    return 1
}

# session_new_reader NAME [SYSTEM_LINES]: a reader of its own for COM1 at
# shared/NAME, fed through fd 7, and a system profile with SYSTEM_LINES
# (printf %b) after the port.  A pseudo-terminal an ordinary user's Tolvan
# held exclusively stays so while its reader lives, so a Tolvan started
# again needs a new one.
session_new_reader() {
    mkfifo "$SESSION_TMP/$1.in"
    "$SESSION_BIN/tolvan-vserial" --link "$SESSION_TMP/shared/$1" --linger 3600 <"$SESSION_TMP/$1.in" >"$SESSION_TMP/$1.out" 2>&1 &
    SESSION_PIDS+=($!)
    exec 7>"$SESSION_TMP/$1.in"
    session_await_ready "$SESSION_TMP/$1.out" || true
    # The pseudo-terminal is the reader's: the user may open it.
    chmod a+rw "$(readlink -f "$SESSION_TMP/shared/$1")"
    printf '[ports]\nCOM1:=%s\n%b' "$SESSION_TMP/shared/$1" "${2:-}" >"$SESSION_TMP/system.ini"
    chmod 644 "$SESSION_TMP/system.ini"
}

# session_copy_tolvan [bench]: the program and its libraries in app/; with
# bench, the program on the test copy of the platform, which notes when its
# playback starts (TOLVAN_PLAYBACK_CLOCK), under the program's name.
session_copy_tolvan() {
    if [[ ${1:-} == bench ]]; then
        cp "$SESSION_BIN/tolvan-bench" "$SESSION_TMP/app/tolvan"
        cp "$SESSION_BIN/libw16_testing.so" "$SESSION_BIN/libharlun_testing.so" "$SESSION_TMP/app/"
    else
        cp "$SESSION_BIN/tolvan" "$SESSION_BIN/libw16.so" "$SESSION_BIN/libharlun.so" "$SESSION_TMP/app/"
    fi
    chmod -R a+rX "$SESSION_TMP/app"
}

# session_settings SETTINGS_TEXT: Tolvan's own settings file (printf %b),
# fresh, beside the copy.
session_settings() {
    printf '%b' "$1" >"$SESSION_TMP/app/tolvan.ini"
    chmod 666 "$SESSION_TMP/app/tolvan.ini"
}
