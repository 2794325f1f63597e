#!/usr/bin/env bash
# Typing speed on GNOME: a 4000-character scan typed into foot under
# mutter's headless compositor by Tolvan through the remote desktop (calls
# not waited for one by one, a bound on those in flight), beside a plain
# client making one call per key event and waiting for each; both checked
# byte for byte.  Tolvan's time runs from the first key event its playback
# delivered (after the quiet interval that ends the scan) to the last
# character foot passed on, the client's from its start.
#
#   tools/bench_gnome.sh [BUILD_DIR]     (make bench calls it)
#   BENCH_ROUNDS=n: Tolvan's rounds, 5 unless told
#   BENCH_GNOME_SHELL=1: under gnome-shell instead (slower: see the README)
set -euo pipefail
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
for tool in mutter foot dbus-daemon; do
    command -v $tool >/dev/null || { echo "== GNOME typing comparison skipped: $tool is missing"; exit 0; }
done

MU_HERE="$here/tests/gnome"
source "$MU_HERE/mutter_lib.sh"
source "$here/tools/bench_timed.sh"
mu_skip() { echo "== GNOME typing comparison skipped: $*"; exit 0; }
mu_setup "$bin"
# BENCH_GNOME_SHELL=1: under gnome-shell (with IBus) instead of mutter.
if [[ ${BENCH_GNOME_SHELL:-} == 1 ]]; then
    mu_start_shell "[('xkb', 'us')]"
    mu_start_foot
    mu_leave_overview
    where="gnome-shell (headless, IBus)"
else
    mu_start_mutter us
    mu_start_foot
    where="mutter (headless)"
fi
mu_new_reader com1
export TOLVAN_PLAYBACK_CLOCK="$MU_TMP/shared/playback.clock"
mu_start_tolvan '[options]\nPort=1\nParity=NONE\nCurrentConfig=bench\n[bench]\nCR=CR\n'
sleep 1

bench_text
printf '%s\r' "$text" >"$MU_TMP/burst.txt"
printf '%s' "$text" >"$MU_TMP/text.txt"

TIMED_GOT=$MU_OUT

bench_rounds "${BENCH_ROUNDS:-5}" "$MU_TMP/burst.txt" "$MU_TMP/com1.in"
off=$(stat -c %s "$MU_OUT")
mu_user_cmd python3 "$here/tools/gnome_one_call_per_key.py" "$text"
one=$(timed "$off" 0 "$MU_TMP/text.txt" "${MU_CMD[@]}")

echo "== typing ${#text} characters into foot under $where, output checked byte for byte"
bench_report "GNOME remote desktop" "one call per key, each waited" "$one" "one call per key / Tolvan"
