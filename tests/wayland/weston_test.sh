#!/usr/bin/env bash
# Tolvan on a Wayland session: under weston's headless backend its window
# comes up through the toolkit's Wayland platform, titled by the mapping
# (seen in the client's protocol log), a scan goes out through uinput (a
# stand-in for /dev/uinput records it), and SIGTERM ends it cleanly.
#   weston_test.sh BIN_DIR UINPUT_DOUBLE_LIBRARY
set -euo pipefail
bin=$1 double=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvan-wayland.XXXXXX")
pids=()
source "$(dirname "$0")/../support/session.sh"
trap 'session_cleanup pids "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

runtime=$tmp/runtime
mkdir -m 700 "$runtime"
socket=tolvan-test
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=$socket --idle-time=0 --no-config \
    >"$tmp/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -S $runtime/$socket ]] && break; sleep 0.1; done
[[ -S $runtime/$socket ]] || fail "weston did not start: $(cat "$tmp/weston.log")"

printf '4711\n' >"$tmp/scan.txt"
"$bin/tolvan-vserial" --link "$tmp/com1" --file "$tmp/scan.txt" --count 1 --linger 60 >"$tmp/reader.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q '^READY' "$tmp/reader.out" && break; sleep 0.1; done
printf '[ports]\nCOM1:=%s\n[keyboard]\nLayout=us\n' "$tmp/com1" >"$tmp/system.ini"

# A Wayland session and nothing else: no X display to fall back to.
session=(env -u DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=$socket
    TOLVAN_SYSTEM_INI="$tmp/system.ini" TOLVAN_SETTINGS_DIR="$tmp/settings" HOME="$tmp/home"
    UINPUT_DOUBLE_PATH="$tmp/uinput" UINPUT_DOUBLE_LOG="$tmp/uinput.log")
setup=$("${session[@]}" "$bin/tolvan" --print-setup)
[[ $setup == *$'\ndisplay=wayland\n'* ]] || fail "not on the Wayland platform: $setup"
[[ $setup == *$'\nkey-output=uinput\n'* ]] || fail "keys would not go through uinput: $setup"
# weston offers no virtual keyboard, and the reason says so.
[[ $setup == *$'\nkey-output-why=the Wayland compositor offers no virtual keyboard\n'* ]] || fail "no reason for uinput: $setup"

: >"$tmp/uinput"
"${session[@]}" WAYLAND_DEBUG=1 LD_PRELOAD="$double" ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
    "$bin/tolvan" >"$tmp/tolvan.out" 2>"$tmp/tolvan.err" &
tolvan=$!
pids+=($tolvan)
title='xdg_toplevel@[0-9]*\.set_title("Tolvan (generic)")'
for _ in $(seq 100); do grep -q "$title" "$tmp/tolvan.err" && break; sleep 0.1; done
grep -q "$title" "$tmp/tolvan.err" ||
    fail "no top-level window titled Tolvan (generic): $(grep -v '^\[' "$tmp/tolvan.err" | head -20; grep set_title "$tmp/tolvan.err")"

want=$(printf 'event %s\n' "1 5 1" "0 0 0" "1 5 0" "0 0 0" "1 8 1" "0 0 0" "1 8 0" "0 0 0" \
    "1 2 1" "0 0 0" "1 2 0" "0 0 0" "1 2 1" "0 0 0" "1 2 0" "0 0 0" "1 28 1" "0 0 0" "1 28 0" "0 0 0")
typed() { grep '^event' "$tmp/uinput.log" 2>/dev/null | awk '{print $1, $3, $4, $5}'; }
for _ in $(seq 100); do [[ $(typed) == "$want" ]] && break; sleep 0.1; done
[[ $(typed) == "$want" ]] || fail "the scan did not go out through uinput: $(cat "$tmp/uinput.log" 2>/dev/null)"

kill -TERM $tolvan
rc=0
wait $tolvan || rc=$?
[[ $rc -eq 0 ]] || fail "Tolvan ended with $rc on SIGTERM: $(grep -v '^\[' "$tmp/tolvan.err" | head -20)"
[[ $(tail -n 2 "$tmp/uinput.log") == $'destroy\nclose' ]] || fail "the keyboard was not removed: $(tail -n 3 "$tmp/uinput.log")"
grep -q 'xdg_toplevel@[0-9]*\.destroy()' "$tmp/tolvan.err" || echo "note: the window was not destroyed before the end"
echo "wayland: OK"
