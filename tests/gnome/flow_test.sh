#!/usr/bin/env bash
# Against a remote desktop that answers its key calls slowly: Tolvan sends
# on without waiting for each answer, but never has more than 64 calls
# waiting, and every key arrives, in order.
#   flow_test.sh BIN_DIR
MU_HERE=$(cd "$(dirname "$0")" && pwd)
source "$MU_HERE/mutter_lib.sh"
mu_setup "$1"
keys=$(mu_shared_file keys)
mu_start_stand_in "$MU_TMP/fake.out" "the stand-in" python3 "$MU_HERE/fake_mutter.py" slow "$keys"
MU_KEYBOARD='[keyboard]\nLayout=us\n'
mu_new_reader com1
mu_start_tolvan '[options]\nPort=1\nBaud=9600\nParity=NONE\nCurrentConfig=g\n[g]\nNumericOnly=OFF\nCR=CR\n'
text=$(printf 'abcdefghij%.0s' $(seq 30))
printf '%s\n' "$text" >&7
# The Shift that opens the session, then each letter pressed and let go,
# then the carriage return.
want="$MU_TMP/want"
python3 - "$text" >"$want" <<'PY'
import sys
codes = dict(zip("abcdefghij", [30, 48, 46, 32, 18, 33, 34, 35, 23, 36]))
out = ["42 1", "42 0"]
for c in sys.argv[1]:
    out += [f"{codes[c]} 1", f"{codes[c]} 0"]
out += ["28 1", "28 0"]
print("\n".join(out))
PY
e2e_same() { for _ in $(seq 300); do cmp -s "$want" "$keys" && return 0; sleep 0.1; done; return 1; }
e2e_same || mu_fail "the keys did not all arrive in order: $(diff "$want" "$keys" | head)"
most=$(cat "$keys.max")
echo "at most $most calls waited for an answer"
[[ $most -le 64 ]] || mu_fail "$most calls were in flight, more than 64"
[[ $most -gt 16 ]] || mu_fail "only $most calls were in flight: the calls were waited for one by one"
echo "PASS: calls not waited for one by one, at most 64 in flight, every key in order"
