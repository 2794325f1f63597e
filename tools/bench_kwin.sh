#!/usr/bin/env bash
# Typing speed under KWin: a 4000-character scan typed by Tolvan (the copy
# that notes when its playback starts, a desktop entry granting it KWin's
# fake input) under kwin_wayland --virtual into a GTK 3 text view and a Qt
# one (the tests' editors, which write their text to a file after every
# change), checked byte for byte.  The time runs from the playback's first
# key event (the end of the quiet interval) to the last character the
# editor has.  Tolvan goes no faster than the editor reads (KWin would cut
# the editor off), so the editor's own speed is what it shows.
#
#   tools/bench_kwin.sh [BUILD_DIR]        (tools/bench_wayland.sh calls it)
#   BENCH_ROUNDS=n: rounds, 3 unless told
#   BENCH_UNSEEN=1: Tolvan in a network namespace of its own, where the
#   kernel shows it nothing of how far the editor has read (the fixed pace)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
kwin=$(command -v kwin_wayland) || { echo "== KWin typing benchmark skipped: kwin_wayland is missing"; exit 0; }
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk' 2>/dev/null ||
    { echo "== KWin typing benchmark skipped: python3-gi with GTK 3 is missing"; exit 0; }
source "$here/tests/install/lib.sh"

t_setup
KW=$T_TMP
# The session pieces the sway and GNOME tests share, on this tree, their
# programs ended with the others.
source "$here/tests/support/session.sh"
SESSION_TMP=$KW SESSION_BIN=$build/bin
unset SESSION_PIDS
declare -n SESSION_PIDS=T_PIDS
chmod 755 "$KW"
mkdir -m 700 "$KW/run"
mkdir -m 755 "$KW/home" "$KW/config" "$KW/settings" "$KW/bin" "$KW/app"
mkdir -p -m 755 "$KW/home/.local/share/applications"
mkdir -m 777 "$KW/shared"
# The installed kwin_wayland's file capability may be refused here; a copy
# runs the same.
cp "$kwin" "$KW/bin/kwin_wayland"
cp "$build/bin/tolvan-bench" "$KW/app/tolvan"
cp "$build/bin/libw16_testing.so" "$build/bin/libharlun_testing.so" "$KW/app/"
chmod -R a+rX "$KW/app"
printf '[Desktop Entry]\nType=Application\nName=Tolvan\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
    "$KW/app/tolvan" >"$KW/home/.local/share/applications/tolvan-bench.desktop"
[[ $(id -u) -eq 0 ]] && chown -R nobody:nogroup "$KW/run" "$KW/home" "$KW/config" "$KW/settings"
export TOLVAN_PLAYBACK_CLOCK=$KW/shared/playback.clock

kw_cmd() {
    KW_CMD=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$KW/home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$KW/run"
        WAYLAND_DISPLAY=kwin-bench XDG_CONFIG_HOME="$KW/config" XDG_DATA_HOME="$KW/home/.local/share"
        XDG_DATA_DIRS=/usr/share QT_QPA_PLATFORM=offscreen TOLVAN_SYSTEM_INI="$KW/system.ini"
        TOLVAN_SETTINGS_DIR="$KW/settings" TOLVAN_PLAYBACK_CLOCK="$TOLVAN_PLAYBACK_CLOCK" "$@")
    if [[ $(id -u) -eq 0 ]]; then KW_CMD=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${KW_CMD[@]}"); fi
}
kw_cmd "$KW/bin/kwin_wayland" --virtual --socket kwin-bench --no-lockscreen --no-global-shortcuts --no-kactivities
"${KW_CMD[@]}" >"$KW/kwin.log" 2>&1 &
T_PIDS+=($!)
for _ in $(seq 100); do [[ -S $KW/run/kwin-bench ]] && break; sleep 0.1; done
[[ -S $KW/run/kwin-bench ]] || { echo "== KWin typing benchmark skipped: kwin_wayland cannot start: $(tail -n 3 "$KW/kwin.log")"; exit 0; }

# start_app OUT COMMAND...: the application, once it has written OUT and
# KWin has given its new window the focus (APP: its pid).
start_app() {
    local out=$1
    shift
    kw_cmd "$@"
    "${KW_CMD[@]}" >>"$KW/app.log" 2>&1 &
    APP=$!
    T_PIDS+=($APP)
    for _ in $(seq 100); do [[ -e $out ]] && break; sleep 0.1; done
    [[ -e $out ]] || t_fail "$1 did not come up: $(cat "$KW/app.log")"
    sleep 1
}

session_new_reader com1 '[display]\nMode=headless\n'
printf '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=bench\n[bench]\nNumericOnly=OFF\nCR=CR\n' >"$KW/settings/tolvan.ini"
chmod 666 "$KW/settings/tolvan.ini"
kw_cmd "$KW/app/tolvan"
wrap=()
if [[ -n ${BENCH_UNSEEN:-} ]]; then
    if [[ $(id -u) -eq 0 ]]; then wrap=(unshare --net); else wrap=(unshare --user --map-current-user --net); fi
fi
"${wrap[@]}" "${KW_CMD[@]}" >"$KW/tolvan.log" 2>&1 &
T_PIDS+=($!)
for _ in $(seq 100); do grep -q "runs headless" "$KW/tolvan.log" && break; sleep 0.1; done
grep -q "key output kde" "$KW/tolvan.log" || t_fail "Tolvan does not type through KWin: $(cat "$KW/tolvan.log")"

text=$(head -c 40000 /dev/urandom | tr -dc 'A-Za-z0-9 .,:;!?@#%&*()+=/-' | head -c 4000 || true)
printf '%s\n' "$text" >"$KW/want.txt"
# race NAME OUT: Tolvan's rounds into the application in front, which
# writes what it gets to OUT.
race() {
    local name=$1 out=$2 t med
    local times=()
    for ((r = 0; r < ${BENCH_ROUNDS:-3}; r++)); do
        off=$(stat -c %s "$out")
        t=$(python3 - "$out" "$off" "$KW/want.txt" "$TOLVAN_PLAYBACK_CLOCK" "$KW/com1.in" "$text" <<'PY'
import os, sys, time
path, off, want, clock, port, text = sys.argv[1], int(sys.argv[2]), open(sys.argv[3], "rb").read(), sys.argv[4], sys.argv[5], sys.argv[6]
t0 = time.monotonic()
with open(port, "w") as f:
    f.write(text + "\n")
while time.monotonic() < t0 + 180 and os.stat(path).st_size < off + len(want):
    time.sleep(0.0005)
done = time.monotonic()
with open(path, "rb") as f:
    f.seek(off)
    got = f.read(len(want))
if got != want:
    print(f"differs ({len(got)} bytes for {len(want)}, {done - t0:.1f} s)")
    sys.exit(0)
starts = [float(l) for l in open(clock) if float(l) >= t0] if os.path.exists(clock) else []
print(f"{done - (starts[0] if starts else t0):.4f}")
PY
)
        times+=("$t")
        [[ $t == differs* ]] && break
        sleep 0.5
    done
    kill -0 "$APP" 2>/dev/null || times+=("(the application was cut off)")
    echo "== typing ${#text} characters into $name under KWin (virtual), output checked byte for byte${BENCH_UNSEEN:+, nothing seen}"
    if [[ ${times[0]} == differs* || ${times[-1]} == "(the application was cut off)" ]]; then
        echo "  Tolvan (KWin's fake input)    output ${times[*]}"
    else
        med=$(printf '%s\n' "${times[@]}" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
        printf '  Tolvan (KWin'"'"'s fake input)    %6.3f s, %5.0f characters/s, median of %d rounds (%s)\n' "$med" \
            "$(echo "${#text} / $med" | bc -l)" "${#times[@]}" "$(printf '%s\n' "${times[@]}" | sort -g | tr '\n' ' ' | sed 's/ $//')"
    fi
}

out=$KW/shared/gtk.txt
start_app "$out" env GDK_BACKEND=wayland /usr/bin/python3 "$here/tests/e2e/gtk_editor.py" tolvan-bench "$out"
race "a GTK 3 text view" "$out"
# The Qt editor of the Wayland tests, where built.
if [[ -x $build/bin/qt_editor ]]; then
    kill "$APP"
    cp "$build/bin/qt_editor" "$KW/app/"
    chmod a+rx "$KW/app/qt_editor"
    out=$KW/shared/qt.txt
    start_app "$out" QT_QPA_PLATFORM=wayland "$KW/app/qt_editor" tolvan-bench-qt "$out"
    race "a Qt text view" "$out"
fi
