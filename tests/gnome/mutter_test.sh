#!/usr/bin/env bash
# Tolvan under mutter's headless compositor, keys going out through GNOME's
# remote desktop as the default chooses: every character a reader can send
# (printable ASCII, CR, TAB and every assigned Windows-1252 character from
# 0x80 on) in one scan.  What the layout mutter types with has arrives in
# foot exactly and in order, the first one too; nothing else arrives; the
# rest is named in Tolvan's report.  The same again with the user's Caps
# Lock on, which is on again afterwards.
#   mutter_test.sh BIN_DIR LAYOUT MUST_HAVE
# MUST_HAVE: characters (UTF-8) the layout has, which must not be reported.
MU_HERE=$(cd "$(dirname "$0")" && pwd)
source "$MU_HERE/mutter_lib.sh"
source "$MU_HERE/../e2e/chars.sh"
layout=$2 must=$3
mu_setup "$1"
mu_start_mutter "$layout"
mu_start_foot
mu_new_reader com1

setup=$(mu_as_user "$MU_TMP/app/tolvan" --print-setup)
grep -qx 'key-output=gnome' <<<"$setup" || mu_fail "the default is not GNOME's remote desktop: $setup"
grep -qx "key-output-why=GNOME's remote desktop (org.gnome.Mutter.RemoteDesktop) takes keys" <<<"$setup" ||
    mu_fail "no reason given: $setup"

chars="$MU_TMP/chars.bin"
e2e_all_chars "$chars"
mu_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=gnome\n[gnome]\nNumericOnly=OFF\nCR=CR\n'
grep -q 'gnome' "$MU_TMP/tolvan.log" || mu_fail "the start line does not name the output: $(cat "$MU_TMP/tolvan.log")"

{ head -c 95 "$chars"; printf '\r'; tail -c +96 "$chars"; } >"$MU_TMP/scan.bin"
{ cat "$MU_TMP/scan.bin"; printf '\n'; } >&7

# The report comes once the scan has been typed.
for _ in $(seq 300); do grep -q 'has no key for these characters' "$MU_TMP/tolvan.log" && break; sleep 0.1; done
grep -q 'has no key for these characters' "$MU_TMP/tolvan.log" ||
    mu_fail "no report of the characters left out: $(cat "$MU_TMP/tolvan.log")"
expected="$MU_TMP/expected.utf8"
python3 - "$MU_TMP/scan.bin" "$MU_TMP/tolvan.log" "$expected" "$must" <<'PY' || mu_fail "the report is wrong"
import sys
scan = open(sys.argv[1], "rb").read().decode("cp1252") + "\r"
log = open(sys.argv[2], "rb").read()
marker = b"which were left out of the last scan: "
line = log[log.index(marker) + len(marker):].split(b"\n")[0]
# The report is in the terminal's UTF-8, or Windows-1252 where it is not.
try:
    text = line.decode("utf-8")
except UnicodeDecodeError:
    text = line.decode("cp1252")
left_out = set(text.split(" ")) - {""}
bad = [c for c in sys.argv[4] if c in left_out]
assert not bad, f"characters the layout has were reported: {bad}"
assert all(len(c) == 1 and c in scan for c in left_out), f"the report names what was not sent: {sorted(left_out)}"
open(sys.argv[3], "w", encoding="utf-8", newline="").write("".join(c for c in scan if c not in left_out))
print(f"typable: {len(scan) - len(left_out)} of {len(scan)}; named as left out: {' '.join(sorted(left_out))}")
PY
if ! e2e_await_same "$expected" "$MU_OUT" 30; then
    echo "FAIL ($layout): foot got something else" >&2
    e2e_show_difference "$expected" "$MU_OUT"
    tail -n 20 "$MU_TMP/tolvan.log" >&2
    exit 1
fi
# Nothing more comes after it.
sleep 0.5
cmp -s "$expected" "$MU_OUT" || mu_fail "more arrived after the scan"
echo "$layout: one scan of $(($(stat -c %s "$chars") + 1)) characters: every one the layout has arrived exactly, in order"

# With the user's Caps Lock on (the seat's, which every keyboard shares),
# the same scan still arrives exactly.
mu_as_user python3 "$MU_HERE/tap_key.py" 58 | grep -qx 'caps lock True' || mu_fail "Caps Lock could not be locked"
cp "$expected" "$MU_TMP/first.utf8"
cat "$MU_TMP/first.utf8" "$MU_TMP/first.utf8" >"$expected"
{ cat "$MU_TMP/scan.bin"; printf '\n'; } >&7
if ! e2e_await_same "$expected" "$MU_OUT" 30; then
    echo "FAIL ($layout, Caps Lock on): foot got something else" >&2
    e2e_show_difference "$expected" "$MU_OUT"
    exit 1
fi
mu_as_user python3 "$MU_HERE/tap_key.py" 0 | grep -qx 'caps lock True' || mu_fail "the user's Caps Lock was left off"
echo "$layout: the same scan with Caps Lock on: exact, and Caps Lock on again after it"
echo "PASS: mutter $layout"
