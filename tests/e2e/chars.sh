# Every character a reader can send, and the typing of all of them, for the
# end-to-end tests under X and under Wayland alike.

# e2e_all_chars FILE: every character a reader can send but the CR that
# ends a burst, as Windows-1252 bytes: printable ASCII, TAB and every
# assigned character from 0x80 on.
e2e_all_chars() {
    python3 - "$1" <<'PY'
import sys
out = bytearray(range(0x20, 0x7F)) + b"\t"
for b in range(0x80, 0x100):
    try:
        bytes([b]).decode("cp1252")
    except UnicodeDecodeError:
        continue
    out.append(b)
open(sys.argv[1], "wb").write(out)
PY
}

# e2e_await_same WANT GOT SECONDS: true once GOT holds exactly what WANT
# does, false when SECONDS pass first.
e2e_await_same() {
    local i
    for ((i = 0; i < $3 * 10; i++)); do
        cmp -s "$2" "$1" && return 0
        sleep 0.1
    done
    return 1
}

# e2e_show_difference WANT GOT: what went missing and what came in its
# place, as runs of characters (both files UTF-8).
e2e_show_difference() {
    python3 - "$1" "$2" <<'PY' >&2
import difflib, sys
want = open(sys.argv[1], "rb").read().decode("utf-8", "replace")
got = open(sys.argv[2], "rb").read().decode("utf-8", "replace")
ops = [o for o in difflib.SequenceMatcher(None, want, got, autojunk=False).get_opcodes() if o[0] != "equal"]
for tag, i1, i2, j1, j2 in ops[:15]:
    print(f"  at {i1}: wanted {want[i1:i2]!r} got {got[j1:j2]!r}")
print(f"  {len(want)} characters wanted, {len(got)} got, {len(ops)} places differ")
PY
}

# e2e_compare_into EXPECTED GOT LOG CASE WHO: the add_expected and
# wait_and_compare the typing below needs, for a terminal (WHO, as a
# failure names it) that passes on to GOT what it is typed.  EXPECTED
# starts empty and grows in UTF-8; a failure shows the end of LOG.
e2e_compare_into() {
    E2E_EXPECTED=$1 E2E_GOT=$2 E2E_LOG=$3 E2E_CASE=$4 E2E_WHO=$5
    : >"$E2E_EXPECTED"
    add_expected() { iconv -f CP1252 -t UTF-8 >>"$E2E_EXPECTED"; }
    wait_and_compare() {
        e2e_await_same "$E2E_EXPECTED" "$E2E_GOT" "$1" && return 0
        echo "FAIL ($E2E_CASE, $2): $E2E_WHO passed on something else" >&2
        e2e_show_difference "$E2E_EXPECTED" "$E2E_GOT"
        tail -n 20 "$E2E_LOG" >&2
        exit 1
    }
}

# e2e_type_each_and_all CHARS LABEL: sends the characters of CHARS (made
# by e2e_all_chars) to the reader's end of the port (descriptor 7) each as
# a burst of its own, then all in one burst with a CR among them.  After
# each step the caller's add_expected (Windows-1252 text on standard input)
# has been told what must have arrived, and its wait_and_compare SECONDS
# WHAT has checked it.  Leaves e2e_all_in_one, which prints that one burst.
e2e_type_each_and_all() {
    local chars=$1 label=$2 n i c
    n=$(stat -c %s "$chars")
    for ((i = 0; i < n; i++)); do
        c=$(dd if="$chars" bs=1 skip=$i count=1 2>/dev/null | od -An -tx1 | tr -d ' ')
        printf "\\x$c\n" >&7
        printf "\\x$c\r" | add_expected
        sleep 0.25
    done
    # The carriage return on its own.
    printf '\n' >&7
    printf '\r' | add_expected
    wait_and_compare 60 "each character a burst"
    echo "${label}each of $((n + 1)) characters as its own burst: exact"

    e2e_all_in_one() { head -c 95 "$chars"; printf '\r'; tail -c +96 "$chars"; }
    { e2e_all_in_one; printf '\n'; } >&7
    { e2e_all_in_one; printf '\r'; } | add_expected
    wait_and_compare 30 "all in one burst"
    echo "${label}all $((n + 1)) in one burst: exact"
}


# e2e_kill_mid_scan PID BEFORE GOT: sends a long scan to the reader's end
# (descriptor 7) and kills Tolvan (PID) with SIGKILL while it types, the
# typing paced so that the kill comes in the middle.  What the terminal
# passes on to GOT must stop growing (a key left down would repeat there for
# ever) and be BEFORE and then whole characters from the scan's start, none
# doubled; fails the test otherwise.
e2e_kill_mid_scan() {
    local pid=$1 before=$2 got=$3 long size _
    long=$(printf 'Tolvan%.0s' $(seq 400))
    printf '%s\n' "$long" >&7
    for _ in $(seq 300); do [[ $(stat -c %s "$got") -gt $(($(stat -c %s "$before") + 100)) ]] && break; sleep 0.02; done
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    sleep 1.5
    size=$(stat -c %s "$got")
    sleep 1.5
    [[ $(stat -c %s "$got") -eq $size ]] || { echo "FAIL: after kill -9 the terminal kept receiving keys: a key was left held" >&2; exit 1; }
    python3 - "$before" "$got" "$long" <<'PY' || { echo "FAIL: what reached the terminal before the kill is not the start of the scan" >&2; exit 1; }
import sys
before = open(sys.argv[1], "rb").read()
got = open(sys.argv[2], "rb").read()
assert got.startswith(before)
tail = got[len(before):].decode()
assert 100 <= len(tail) < len(sys.argv[3]), f"{len(tail)} characters: the kill did not come in the middle"
assert sys.argv[3].startswith(tail), repr(tail[-40:])
PY
}
