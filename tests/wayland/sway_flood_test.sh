#!/usr/bin/env bash
# Long scans at full speed under sway (headless): scans of 4000 characters
# and one as long as a burst can be, typed at Pace 0 through the
# compositor's virtual keyboard into foot, a GTK 3 text view and a Qt one.
# Each application must end up with exactly the text, and still be running
# and on the screen afterwards: a compositor whose buffer towards an
# application overflows cuts the application off.  With "unseen" (by
# hand, not in the suite: only a fixed pace protects the applications
# then, which a loaded machine can outrun), Tolvan runs in a network
# namespace of its own, where the kernel shows it nothing of how far the
# applications have read.
#   sway_flood_test.sh BIN_DIR QT_EDITOR [unseen]
here=$(cd "$(dirname "$0")" && pwd)
source "$here/sway_lib.sh"
source "$here/../e2e/chars.sh"
qt_editor=$2
if [[ ${3:-} == unseen ]]; then
    if [[ $(id -u) -eq 0 ]]; then
        SW_TOLVAN_WRAP="unshare --net"
    elif unshare --user --map-current-user --net true 2>/dev/null; then
        SW_TOLVAN_WRAP="unshare --user --map-current-user --net"
    else
        echo "SKIP: no network namespace can be made here (unshare refused)"
        exit 77
    fi
fi
sw_setup "$1"
SW_KEYBOARD='[keyboard]\nPace=0\n'
sw_new_reader flood
sw_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=flood\n[flood]\nNumericOnly=OFF\nCR=CR\n'

# alive NAME PID LOG: the application still runs and still has its window.
alive() {
    kill -0 "$2" 2>/dev/null || sw_fail "$1 ended after $(stat -c %s "$4") bytes: $(tail -n 3 "$3")"
    grep -q "^$2 " <<<"$(sw_windows)" || sw_fail "$1 has lost its window"
}

# scan LENGTH SEED FILE: that many characters (printable ASCII, many of
# them shifted, and a few of the keys Tolvan adds to the layout) as
# Windows-1252 bytes.
scan() {
    python3 - "$@" <<'PY'
import random, sys
n, seed, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rnd = random.Random(seed)
pool = [chr(c) for c in range(0x21, 0x7F)] + [" "] * 8 + list("éüßÄ€")
open(path, "wb").write("".join(rnd.choice(pool) for _ in range(n)).encode("cp1252"))
PY
}

# flood NAME PID CRITERIA GOT ENDING LOG: each scan into the application,
# whose text (GOT, UTF-8) must grow by exactly it, and the application
# stay.  ENDING is what the CR ending a scan becomes there.  The longest
# scan is as long as a burst can be: 4093 characters and the CR.
flood() {
    local name=$1 pid=$2 criteria=$3 got=$4 ending=$5 log=$6 want="$SW_TMP/$1.want" n seed size last since
    : >"$want"
    sw_focus "$pid" "$criteria"
    seed=0
    for n in 4000 4000 4093; do
        seed=$((seed + 1))
        scan "$n" "$seed" "$SW_TMP/scan.bin"
        { cat "$SW_TMP/scan.bin"; printf '\n'; } >&7
        { iconv -f CP1252 -t UTF-8 "$SW_TMP/scan.bin"; printf "$ending"; } >>"$want"
        # Done when the text is whole; failed when the application ends
        # or nothing more arrives for a long while (a loaded machine still
        # types a character every few seconds).
        last=-1 since=$SECONDS
        until cmp -s "$want" "$got"; do
            kill -0 "$pid" 2>/dev/null || break
            size=$(stat -c %s "$got" 2>/dev/null || echo 0)
            [[ $size -ne $last ]] && { last=$size; since=$SECONDS; }
            ((SECONDS - since < 30)) || break
            sleep 0.1
        done
        alive "$name" "$pid" "$log" "$got"
        if ! cmp -s "$want" "$got"; then
            echo "FAIL: $name does not hold the scans exactly" >&2
            e2e_show_difference "$want" "$got"
            exit 1
        fi
        echo "$name: $n characters at Pace 0: exact, and $name is still there"
    done
}

foot_pid=
for p in $(sw_windows | awk '{print $1}'); do
    [[ $(cat /proc/$p/comm) == foot ]] && foot_pid=$p
done
flood foot "$foot_pid" '[app_id="tolvan-target"]' "$SW_OUT" '\r' "$SW_TMP/foot.log"

sw_user_cmd GDK_BACKEND=wayland python3 "$here/../e2e/gtk_editor.py" tolvan-flood-gtk "$SW_TMP/shared/gtk.txt"
"${SW_CMD[@]}" >"$SW_TMP/gtk.log" 2>&1 &
gtk_pid=$!
SW_PIDS+=($gtk_pid)
for _ in $(seq 300); do grep -q "^$gtk_pid " <<<"$(sw_windows)" && break; sleep 0.1; done
flood GTK "$gtk_pid" '[title="tolvan-flood-gtk"]' "$SW_TMP/shared/gtk.txt" '\n' "$SW_TMP/gtk.log"

cp "$qt_editor" "$SW_TMP/app/qt_editor"
chmod a+rx "$SW_TMP/app/qt_editor"
sw_user_cmd QT_QPA_PLATFORM=wayland "$SW_TMP/app/qt_editor" tolvan-flood-qt "$SW_TMP/shared/qt.txt"
"${SW_CMD[@]}" >"$SW_TMP/qt.log" 2>&1 &
qt_pid=$!
SW_PIDS+=($qt_pid)
for _ in $(seq 300); do grep -q "^$qt_pid " <<<"$(sw_windows)" && break; sleep 0.1; done
flood Qt "$qt_pid" '[app_id="tolvan-flood-qt"]' "$SW_TMP/shared/qt.txt" '\n' "$SW_TMP/qt.log"
kill -0 "$SW_TOLVAN_PID" || sw_fail "Tolvan ended: $(tail -n 5 "$SW_TMP/tolvan.log")"
echo "PASS: long scans at Pace 0 under sway"
