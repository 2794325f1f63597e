#!/usr/bin/env bash
# A GNOME script's session ends every program it started, its bus daemons
# too: none outlives the script (each one left would serve no one for ever).
#   cleanup_test.sh BIN_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp "${TMPDIR:-/tmp}/tolvan-cleanup.XXXXXX")
trap 'rm -f "$out"' EXIT
# A script that sets up its session, with a system bus and a stand-in on
# it, and ends.
rc=0
bash -c 'MU_HERE=$1
source "$1/mutter_lib.sh"
mu_setup "$2"
mu_bus system MU_SYSBUS
mu_start_stand_in "$MU_TMP/localed.log" "the stand-in localed" python3 "$MU_HERE/fake_localed.py" us
echo "TREE $MU_TMP"' _ "$here" "$1" >"$out" 2>&1 || rc=$?
[[ $rc -eq 77 ]] && { cat "$out"; exit 77; }
[[ $rc -eq 0 ]] || { echo "FAIL: the session did not start: $(cat "$out")" >&2; exit 1; }
tree=$(sed -n 's/^TREE //p' "$out")
[[ -n $tree ]] || { echo "FAIL: the session named no tree: $(cat "$out")" >&2; exit 1; }
left=()
for p in /proc/[0-9]*; do
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx "HOME=$tree/home" &&
        left+=("${p#/proc/}: $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)")
done
if ((${#left[@]})); then
    printf 'FAIL: left running after the script ended:\n' >&2
    printf '  %s\n' "${left[@]}" >&2
    # Ours to end: the test's own session's programs.
    for l in "${left[@]}"; do kill "${l%%:*}" 2>/dev/null || true; done
    exit 1
fi
echo "PASS: the session ended every program it started"
