#!/usr/bin/env bash
# Tolvan installed (cmake --install to a scratch prefix, desktop entry and
# all) under KWin (kwin_wayland --virtual), keys going out through KWin's
# fake input, which the installed desktop entry grants: printable ASCII and
# the accented characters of the layout KWin is set to arrive in a GTK
# editor exactly, read with KWin's own keymap (no Layout= is written).
# LAYOUT "us,de": KWin switches to the second layout while Tolvan runs (as
# the user's shortcut would, on the session bus), and Tolvan follows.
# Without the grant one message says what to do; KWin going away makes the
# scans wait, with one message, and they are typed once it is back.
#   kwin_test.sh BUILD_DIR LAYOUT
set -euo pipefail
build=$1 layout=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../install/lib.sh"
source "$here/../e2e/chars.sh"
skip() { echo "SKIP: $*"; exit 77; }

kwin=$(command -v kwin_wayland) || skip "kwin_wayland is not installed"
python=/usr/bin/python3
"$python" -c 'import gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk' 2>/dev/null ||
    skip "python3-gi with GTK 3 is needed for the editor"

t_setup
t_keep_manifest "$build"
KW=$T_TMP
# The session pieces the sway and GNOME tests share, on this tree, their
# programs ended with the others.
source "$here/../support/session.sh"
SESSION_TMP=$KW SESSION_BIN=$build/bin
unset SESSION_PIDS
declare -n SESSION_PIDS=T_PIDS
chmod 755 "$KW"
mkdir -m 700 "$KW/run"
mkdir -m 755 "$KW/home" "$KW/config" "$KW/settings" "$KW/bin" "$KW/shared"
chmod 777 "$KW/shared"
# The installed kwin_wayland carries a file capability (cap_sys_resource)
# that a container may refuse to exec; a copy has none and runs the same.
cp "$kwin" "$KW/bin/kwin_wayland"
prefix=$KW/prefix
cmake --install "$build" --prefix "$prefix" >"$KW/install.log" || t_fail "install: $(cat "$KW/install.log")"
chmod -R a+rX "$prefix"
grep -qx "Exec=$prefix/bin/tolvan" "$prefix/share/applications/tolvan.desktop" ||
    t_fail "the installed desktop entry names another program: $(cat "$prefix/share/applications/tolvan.desktop")"
if [[ $layout != us ]]; then printf '[Layout]\nLayoutList=%s\nUse=true\n' "$layout" >"$KW/config/kxkbrc"; fi
first=${layout%%,*} second=
[[ $layout == *,* ]] && second=${layout#*,}
[[ $(id -u) -eq 0 ]] && chown -R nobody:nogroup "$KW/run" "$KW/home" "$KW/config" "$KW/settings"

# kw_cmd CMD...: KW_CMD becomes CMD in the session, as an ordinary user.
kw_cmd() {
    KW_CMD=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$KW/home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$KW/run"
        WAYLAND_DISPLAY=kwin-test XDG_CONFIG_HOME="$KW/config" DBUS_SESSION_BUS_ADDRESS="unix:path=$KW/run/bus" XDG_DATA_HOME="$KW/home/.local/share"
        XDG_DATA_DIRS="$prefix/share:/usr/share" QT_QPA_PLATFORM=offscreen TOLVAN_SYSTEM_INI="$KW/system.ini"
        TOLVAN_SETTINGS_DIR="$KW/settings"
        ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} ${LSAN_OPTIONS:+LSAN_OPTIONS=$LSAN_OPTIONS} "$@")
    if [[ $(id -u) -eq 0 ]]; then KW_CMD=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${KW_CMD[@]}"); fi
}
kw_as_user() {
    kw_cmd "$@"
    "${KW_CMD[@]}"
}

# A session bus of the user's own, where KWin tells its layout.
if [[ -n $second ]]; then
    command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null || skip "dbus-daemon and dbus-send are needed"
    kw_cmd dbus-daemon --session --nofork --nopidfile --address="unix:path=$KW/run/bus"
    "${KW_CMD[@]}" >"$KW/dbus.log" 2>&1 &
    T_PIDS+=($!)
    for _ in $(seq 100); do [[ -S $KW/run/bus ]] && break; sleep 0.1; done
    [[ -S $KW/run/bus ]] || skip "no session bus: $(cat "$KW/dbus.log")"
fi

start_kwin() {
    kw_cmd "$KW/bin/kwin_wayland" --virtual --socket kwin-test --no-lockscreen --no-global-shortcuts --no-kactivities
    "${KW_CMD[@]}" >>"$KW/kwin.log" 2>&1 &
    KW_KWIN=$!
    T_PIDS+=($KW_KWIN)
    for _ in $(seq 100); do
        [[ -S $KW/run/kwin-test ]] && kill -0 "$KW_KWIN" 2>/dev/null && return 0
        kill -0 "$KW_KWIN" 2>/dev/null || break
        sleep 0.1
    done
    return 1
}
start_kwin || skip "kwin_wayland --virtual cannot start here: $(tail -n 5 "$KW/kwin.log")"

KW_OUT=$KW/shared/typed.txt
start_editor() {
    rm -f "$KW_OUT"
    kw_cmd env GDK_BACKEND=wayland "$python" "$here/../e2e/gtk_editor.py" tolvan-target "$KW_OUT"
    "${KW_CMD[@]}" >>"$KW/editor.log" 2>&1 &
    KW_EDITOR=$!
    T_PIDS+=($KW_EDITOR)
    for _ in $(seq 100); do [[ -e $KW_OUT ]] && break; sleep 0.1; done
    [[ -e $KW_OUT ]] || t_fail "the editor did not come up: $(cat "$KW/editor.log")"
    # Mapped and focused: KWin activates a new window once it has drawn.
    sleep 1
}
start_editor

session_new_reader com1 '[display]\nMode=headless\n'
printf '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=kwin\n[kwin]\nNumericOnly=OFF\nCR=CR\n' >"$KW/settings/tolvan.ini"
chmod 666 "$KW/settings/tolvan.ini"

setup=$(kw_as_user "$prefix/bin/tolvan" --print-setup)
grep -qx 'key-output=kde' <<<"$setup" || t_fail "the default is not KWin's fake input: $setup"
grep -qx 'key-output-why=KWin offers its fake input' <<<"$setup" || t_fail "no reason given: $setup"
# The keys are read with KWin's own keymap: no Layout= is needed.
case $first in de) name="German" ;; *) name="English (US)" ;; esac
grep -qx "key-layout-why=the Wayland compositor's keymap ($name)" <<<"$setup" || t_fail "not KWin's keymap: $setup"

kw_cmd "$prefix/bin/tolvan"
"${KW_CMD[@]}" >"$KW/tolvan.log" 2>&1 &
KW_TOLVAN=$!
T_PIDS+=($KW_TOLVAN)
for _ in $(seq 100); do grep -q "runs headless" "$KW/tolvan.log" && break; sleep 0.1; done
grep -q "key output kde (KWin offers its fake input): keys are typed through KWin's fake input" "$KW/tolvan.log" ||
    t_fail "the start line does not name the output: $(cat "$KW/tolvan.log")"

expected=$KW/expected.txt
: >"$expected"
# type TEXT (UTF-8): one scan; the editor shows it with a line break for
# the CR that ends it.
type_scan() {
    printf '%s\n' "$1" | iconv -f UTF-8 -t CP1252 >&7
    printf '%s\n' "$1" >>"$expected"
    if ! e2e_await_same "$expected" "$KW_OUT" 60; then
        echo "FAIL ($layout, $2): the editor holds something else" >&2
        diff <(od -c "$expected") <(od -c "$KW_OUT") >&2 || true
        tail -n 3 "$KW/editor.log" "$KW/kwin.log" >&2
        tail -n 20 "$KW/tolvan.log" >&2
        exit 1
    fi
    echo "$layout: $2: exact"
}

ascii=$("$python" -c 'print("".join(map(chr, range(0x21, 0x7F))), end="")')
type_scan "$ascii" "printable ASCII as one scan"
type_scan "a b  c" "spaces"
own_chars() {
    case $1 in
    de) own="äöüÄÖÜß§°²³µ€éÉèáÀâÛ" ;;
    fr) own="àâçèéêëîïôùûü²£µ§°¤€" ;;
    *) own="" ;;
    esac
}
own_chars "$first"
[[ -z $own ]] || type_scan "$own" "the layout's own accented characters"
if [[ -n $second ]]; then
    kw_as_user dbus-send --session --print-reply --dest=org.kde.keyboard /Layouts org.kde.KeyboardLayouts.setLayout uint32:1 >/dev/null ||
        t_fail "KWin does not switch its layout on the bus"
    # The switch is read between scans; the scan after it is typed on it.
    sleep 0.5
    own_chars "$second"
    type_scan "zy$own" "after KWin switched to $second, its characters"
    type_scan "$ascii" "after KWin switched to $second, printable ASCII"
fi
# Long scans at full speed: KWin cuts off an application that cannot read
# as fast as the keys come, so they come no faster; the editor stays, and
# holds every character.
if [[ -z $second ]]; then
    for n in 3000 4000; do
        long=$("$python" -c 'import random, sys; random.seed(7); a="".join(map(chr, range(0x21, 0x7F))); print("".join(random.choice(a) for _ in range(int(sys.argv[1]))), end="")' $n)
        type_scan "$long" "$n characters as one scan"
        kill -0 "$KW_EDITOR" 2>/dev/null || t_fail "the editor is gone after $n characters: $(tail -n 3 "$KW/editor.log")"
    done
fi
# A character the layout has no key for is left out and named, never typed
# as another.
if [[ $first == us && -z $second ]]; then
    printf 'x\xE4y\n' >&7
    printf 'xy\n' >>"$expected"
    e2e_await_same "$expected" "$KW_OUT" 30 || t_fail "ä on us: the editor holds $(od -c "$KW_OUT" | tail -n 3)"
    for _ in $(seq 100); do grep -q "has no key for these characters" "$KW/tolvan.log" && break; sleep 0.1; done
    grep -q "layout \"English (US)\" has no key for these characters, which were left out of the last scan: "$'\xE4' "$KW/tolvan.log" ||
        t_fail "ä on us is not named: $(tail -n 5 "$KW/tolvan.log")"
    echo "$layout: a character the layout lacks is named and not typed"
fi

# KWin goes away: the scan waits, one message says so, and once KWin (and
# an editor) is back the scan is typed, first character included.
kill "$KW_KWIN"
wait "$KW_KWIN" 2>/dev/null || true
printf 'after the restart\n' >&7
for _ in $(seq 100); do grep -q "connection to KWin was lost" "$KW/tolvan.log" && break; sleep 0.1; done
grep -q "connection to KWin was lost" "$KW/tolvan.log" || t_fail "no word of KWin gone: $(tail "$KW/tolvan.log")"
start_kwin || t_fail "kwin_wayland did not start again: $(tail -n 5 "$KW/kwin.log")"
start_editor
: >"$expected"
printf 'after the restart\n' >"$expected"
e2e_await_same "$expected" "$KW_OUT" 40 || t_fail "after KWin came back the editor holds: $(od -c "$KW_OUT" | head)"
echo "$layout: the scan that waited for KWin is typed when it is back"
told=$(grep -c "connection to KWin was lost" "$KW/tolvan.log")
[[ $told == 1 ]] || t_fail "KWin gone was told $told times: $(cat "$KW/tolvan.log")"
kill "$KW_TOLVAN"
wait "$KW_TOLVAN" 2>/dev/null || true

# The same program from a path no desktop entry grants: told once, with the
# lines that grant it.
mkdir -p "$prefix/elsewhere"
cp "$prefix/bin/tolvan" "$prefix/elsewhere/tolvan"
chmod 755 "$prefix/elsewhere/tolvan"
setup=$(kw_as_user "$prefix/elsewhere/tolvan" --print-setup)
grep -qx "key-output-why=KWin grants its fake input only to programs its desktop file names, and not to $prefix/elsewhere/tolvan" <<<"$setup" ||
    t_fail "without the grant the choice says: $setup"
printf '[keyboard]\nOutput=kde\n' >>"$KW/system.ini"
kw_cmd "$prefix/elsewhere/tolvan"
"${KW_CMD[@]}" >"$KW/refused.log" 2>&1 &
T_PIDS+=($!)
for _ in $(seq 100); do grep -q "runs headless" "$KW/refused.log" && break; sleep 0.1; done
for part in "none grants it to $prefix/elsewhere/tolvan" "Exec=$prefix/elsewhere/tolvan" \
    "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input" "key output waiting for kde"; do
    grep -qF "$part" "$KW/refused.log" || t_fail "no \"$part\" in: $(cat "$KW/refused.log")"
done
[[ $(grep -c "none grants it" "$KW/refused.log") == 1 ]] || t_fail "told more than once: $(cat "$KW/refused.log")"
echo "$layout: without the grant one message says how to give it"
