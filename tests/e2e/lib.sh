# Shared by the end-to-end scripts: an X server with a window manager, an
# xterm that records what it is typed, a reader on a pseudo-terminal, and a
# copy of Tolvan with fresh settings.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/chars.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

E2E_PIDS=()
e2e_cleanup() { session_cleanup E2E_PIDS "${E2E_TMP:-}"; }

# e2e_until SECONDS COMMAND...: until the command succeeds, tried ten
# times a second; false when the time is up.  The bounds are those a
# loaded machine still meets: they only end a test that would hang.
e2e_until() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < end)) || return 1
        sleep 0.1
    done
}
e2e_file_has() { [[ -s $1 ]]; }
e2e_wm_is_up() { xprop -root TOLVANTEST_WM_READY 2>/dev/null | grep -q '= 1'; }

# e2e_setup BIN_DIR: sets E2E_TMP, DISPLAY, E2E_OUT.
e2e_setup() {
    E2E_BIN=$1
    E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tolvan-e2e.XXXXXX")
    trap e2e_cleanup EXIT
    # Xvfb takes a free display itself and names it once it is ready.
    local n=
    # -noreset: a server resets when its last client leaves, and a client
    # that connects meanwhile (openbox after the checks below) is refused.
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x800x24 3>"$E2E_TMP/display" >"$E2E_TMP/xvfb.log" 2>&1 &
    E2E_PIDS+=($!)
    e2e_until 60 e2e_file_has "$E2E_TMP/display" || { echo "Xvfb did not start:" >&2; cat "$E2E_TMP/xvfb.log" >&2; exit 1; }
    n=$(head -n 1 "$E2E_TMP/display")
    export DISPLAY=":$n"
    unset WAYLAND_DISPLAY
    e2e_until 60 xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "Xvfb on $DISPLAY does not answer" >&2; exit 1; }
    # Openbox runs its startup command once it is done starting; it names
    # itself on the root window earlier, and a window mapped in between
    # can be lost (its request to be mapped is never carried out).
    openbox --startup "xprop -root -f TOLVANTEST_WM_READY 32c -set TOLVANTEST_WM_READY 1" >"$E2E_TMP/openbox.log" 2>&1 &
    E2E_PIDS+=($!)
    # The window manager is up once its startup command has marked the root.
    e2e_until 60 e2e_wm_is_up || { echo "openbox did not come up:" >&2; cat "$E2E_TMP/openbox.log" >&2; exit 1; }
    # E2E_LAYOUT: the keyboard layout the desktop sets (openbox keeps the
    # server from resetting it away).
    if [[ -n ${E2E_LAYOUT:-} ]]; then setxkbmap $E2E_LAYOUT; fi

    E2E_OUT="$E2E_TMP/typed.txt"
    : >"$E2E_OUT"
    # E2E_UTF8=1: an xterm that passes on what it is typed as UTF-8.
    local xenv=() xargs=()
    [[ -n ${E2E_UTF8:-} ]] && xenv=(LANG=C.UTF-8 LC_ALL=C.UTF-8) && xargs=(-u8)
    # The terminal says when it is raw: what is typed before is echoed
    # and cooked.
    env "${xenv[@]}" xterm "${xargs[@]}" -title tolvan-e2e-target -geometry 80x24+0+0 \
        -e sh -c "stty raw -echo && : >'$E2E_TMP/xterm.raw'; exec cat > '$E2E_OUT'" &
    E2E_PIDS+=($!)
    E2E_XTERM=
    e2e_xterm_is_up() {
        E2E_XTERM=$(xdotool search --onlyvisible --name '^tolvan-e2e-target$' 2>/dev/null | head -1 || true)
        [[ -n $E2E_XTERM && -e $E2E_TMP/xterm.raw ]]
    }
    e2e_until 60 e2e_xterm_is_up || { echo "xterm did not come up" >&2; exit 1; }

    # The reader: each line written to the fifo is one burst, ended by a CR.
    mkfifo "$E2E_TMP/reader.in"
    "$E2E_BIN/tolvan-vserial" --link "$E2E_TMP/com1" --linger 3600 <"$E2E_TMP/reader.in" >"$E2E_TMP/reader.out" 2>&1 &
    E2E_PIDS+=($!)
    exec 7>"$E2E_TMP/reader.in"
    e2e_until 60 grep -q '^READY' "$E2E_TMP/reader.out" ||
        { echo "the reader did not start:" >&2; cat "$E2E_TMP/reader.out" >&2; exit 1; }

    printf '[ports]\nCOM1:=%s\n[keyboard]\nOutput=xtest\n' "$E2E_TMP/com1" >"$E2E_TMP/system.ini"
    export TOLVAN_SYSTEM_INI="$E2E_TMP/system.ini"
    export XDG_CONFIG_HOME="$E2E_TMP/config"
    mkdir -p "$E2E_TMP/app"
    # E2E_BENCH=1: the program on the test copy of the platform, which
    # notes when its playback starts (TOLVAN_PLAYBACK_CLOCK), under the
    # program's name.
    if [[ -n ${E2E_BENCH:-} ]]; then
        cp "$E2E_BIN/tolvan-bench" "$E2E_TMP/app/tolvan"
        cp "$E2E_BIN/libw16_testing.so" "$E2E_BIN/libharlun_testing.so" "$E2E_BIN/tolvan-key-release" "$E2E_TMP/app/"
    else
        cp "$E2E_BIN/tolvan" "$E2E_BIN/libw16.so" "$E2E_BIN/libharlun.so" "$E2E_BIN/tolvan-key-release" "$E2E_TMP/app/"
    fi
}

# e2e_start_tolvan SETTINGS_TEXT: a fresh settings file beside the copy.
e2e_start_tolvan() {
    printf '%b' "$1" >"$E2E_TMP/app/tolvan.ini"
    "$E2E_TMP/app/tolvan" >"$E2E_TMP/tolvan.log" 2>&1 &
    E2E_TOLVAN_PID=$!
    E2E_PIDS+=($E2E_TOLVAN_PID)
    E2E_TOLVAN=
    # Its own process and class: xdotool matches names without regard to
    # case, and '^Tolvan' also names the xterm titled tolvan-e2e-target.
    e2e_tolvan_is_up() {
        E2E_TOLVAN=$(xdotool search --onlyvisible --pid "$E2E_TOLVAN_PID" --class '^tolvan$' 2>/dev/null | head -1 || true)
        [[ -n $E2E_TOLVAN ]]
    }
    e2e_until 60 e2e_tolvan_is_up
    [[ -n $E2E_TOLVAN ]] || { echo "Tolvan's window did not come up:" >&2; cat "$E2E_TMP/tolvan.log" >&2; exit 1; }
    # It opens active; a window made active before that would lose the
    # focus to it again, and then nothing is typed.
    e2e_until 10 e2e_is_active "$E2E_TOLVAN" || true
}
e2e_is_active() { [[ $(xdotool getactivewindow 2>/dev/null) == "$1" ]]; }

e2e_send() { printf '%s\n' "$1" >&7; }

# e2e_activate WINDOW: makes it the active window, or fails the test.
e2e_activate() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
    e2e_until 30 e2e_is_active "$1" && return 0
    echo "FAIL: window $1 ($(xdotool getwindowname "$1" 2>/dev/null)) could not be made active" >&2
    exit 1
}

# e2e_watch_keys WINDOW FILE: records every key press that reaches the
# window until e2e_unwatch_keys.
e2e_watch_keys() {
    xev -id "$1" -event keyboard >"$2" 2>/dev/null &
    E2E_XEV=$!
    E2E_PIDS+=($E2E_XEV)
    sleep 0.5
}
e2e_unwatch_keys() { kill "$E2E_XEV" 2>/dev/null || true; wait "$E2E_XEV" 2>/dev/null || true; }

# e2e_wait_for EXPECTED SECONDS: until the file holds exactly EXPECTED.
e2e_wait_for() {
    # Byte for byte: a stray NUL or a missing byte must show.
    printf '%s' "$1" >"$E2E_TMP/expected.txt"
    e2e_await_same "$E2E_TMP/expected.txt" "$E2E_OUT" "${2:-20}"
}

e2e_show() { od -c "$E2E_OUT" | head -20 >&2; }

# e2e_type_every_char CHARS LABEL: e2e_type_each_and_all, then all in one
# burst once more with Caps Lock on, pressed as the user would.
e2e_type_every_char() {
    e2e_type_each_and_all "$@"
    xdotool key Caps_Lock
    sleep 0.3
    { e2e_all_in_one; printf '\n'; } >&7
    { e2e_all_in_one; printf '\r'; } | add_expected
    wait_and_compare 30 "all in one burst with Caps Lock on"
    xdotool key Caps_Lock
    echo "${2}all in one burst with Caps Lock on: exact"
}

# e2e_window_named REGEX: the first window whose name matches, waiting up
# to 30 s for it; fails the test when none comes.
e2e_window_named() {
    local w=
    for _ in $(seq 300); do
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
        [[ -n $w ]] && { echo "$w"; return 0; }
        sleep 0.1
    done
    echo "FAIL: no window named $1 came up" >&2
    exit 1
}

# The Debian packages' interpreter: the GTK bindings and the websocket
# client are installed for it, whatever python3 comes first on the PATH.
E2E_PY=/usr/bin/python3

# e2e_start_gtk_editor FILE: a GTK 3 text view that writes its text to FILE
# after every change; sets E2E_GTK to its window.
e2e_start_gtk_editor() {
    : >"$1"
    "$E2E_PY" "$(dirname "${BASH_SOURCE[0]}")/gtk_editor.py" tolvan-e2e-gtk "$1" >"$E2E_TMP/gtk.log" 2>&1 &
    E2E_PIDS+=($!)
    E2E_GTK=$(e2e_window_named '^tolvan-e2e-gtk$')
}

# e2e_start_chromium: Chromium on the X server, showing a page of one
# focused textarea, its DevTools port on 127.0.0.1 only (the port is
# Chromium's choice, so tests side by side never clash); sets E2E_CHROMIUM
# to its window and E2E_DEVTOOLS to the port.  A Tab typed into the
# textarea is a tab character there, as in any editor, not a move of the
# focus.
e2e_start_chromium() {
    local page="$E2E_TMP/page.html" profile="$E2E_TMP/chromium"
    cat >"$page" <<'HTML'
<!doctype html>
<html><head><meta charset="utf-8"><title>tolvan-e2e-chromium</title></head>
<body><textarea id="text" rows="20" cols="80" autofocus spellcheck="false"></textarea>
<script>
const t = document.getElementById("text");
t.addEventListener("keydown", e => {
    if (e.key !== "Tab" || e.ctrlKey || e.altKey || e.metaKey) return;
    e.preventDefault();
    t.setRangeText("\t", t.selectionStart, t.selectionEnd, "end");
});
</script></body></html>
HTML
    local sandbox=()
    # Chromium's sandbox refuses to run as root.
    (($(id -u) == 0)) && sandbox=(--no-sandbox)
    chromium "${sandbox[@]}" --user-data-dir="$profile" --no-first-run --no-default-browser-check \
        --disable-background-networking --disable-component-update --disable-sync --password-store=basic \
        --disable-gpu --disable-features=Translate --remote-debugging-address=127.0.0.1 --remote-debugging-port=0 \
        --window-position=0,0 --window-size=800,600 --app="file://$page" >"$E2E_TMP/chromium.log" 2>&1 &
    E2E_PIDS+=($!)
    E2E_DEVTOOLS=
    for _ in $(seq 300); do
        E2E_DEVTOOLS=$(head -n 1 "$profile/DevToolsActivePort" 2>/dev/null || true)
        [[ -n $E2E_DEVTOOLS ]] && break
        sleep 0.1
    done
    [[ -n $E2E_DEVTOOLS ]] || { echo "FAIL: Chromium did not open its DevTools port:" >&2; tail -20 "$E2E_TMP/chromium.log" >&2; exit 1; }
    E2E_CHROMIUM=$(e2e_window_named '^tolvan-e2e-chromium')
}

# e2e_chromium_eval EXPRESSION FILE: the expression's value in the page.
e2e_chromium_eval() {
    "$E2E_PY" "$(dirname "${BASH_SOURCE[0]}")/devtools_eval.py" "$E2E_DEVTOOLS" "$1" "$2"
}
