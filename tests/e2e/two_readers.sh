#!/usr/bin/env bash
# Two Tolvans on one display, each with a reader of its own (a scanner and
# a scale on one desk), typing into one xterm at once: every scan comes out
# whole and exact, never mixed into another's, whichever Tolvan ends first
# and while the other still types; once both have ended the keymap is as
# before.  The scans hold characters "us" lacks, so the keys one Tolvan
# bound are typed with by both.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
export E2E_LAYOUT=us E2E_UTF8=1
e2e_setup "$1"

fail() {
    echo "FAIL: $*" >&2
    for f in tolvan.log tolvan2.log; do [[ -s $E2E_TMP/$f ]] && tail -n 10 "$E2E_TMP/$f" >&2; done
    exit 1
}
dump() { xkbcomp -xkb "$DISPLAY" "$E2E_TMP/$1.xkb" 2>/dev/null; }

# The second reader, on COM2.
mkfifo "$E2E_TMP/reader2.in"
"$E2E_BIN/tolvan-vserial" --link "$E2E_TMP/com2" --linger 3600 <"$E2E_TMP/reader2.in" >"$E2E_TMP/reader2.out" 2>&1 &
E2E_PIDS+=($!)
exec 8>"$E2E_TMP/reader2.in"
for _ in $(seq 50); do grep -q '^READY' "$E2E_TMP/reader2.out" && break; sleep 0.1; done
printf '[ports]\nCOM1:=%s\nCOM2:=%s\n[keyboard]\nOutput=xtest\n' "$E2E_TMP/com1" "$E2E_TMP/com2" >"$E2E_TMP/system.ini"
cp -r "$E2E_TMP/app" "$E2E_TMP/app2"

settings() { printf '[options]\nPort=%s\nBaud=9600\nParity=NONE\nCurrentConfig=e2e\n[e2e]\nNumericOnly=OFF\nCR=CR\n' "$1"; }
# start N: Tolvan N on COM N, from a copy and settings of its own; sets PID_N.
start() {
    local n=$1 dir=app log=tolvan.log pid w=
    ((n == 2)) && dir=app2 log=tolvan2.log
    settings "$n" >"$E2E_TMP/$dir/tolvan.ini"
    XDG_CONFIG_HOME="$E2E_TMP/config$n" "$E2E_TMP/$dir/tolvan" >"$E2E_TMP/$log" 2>&1 &
    pid=$!
    E2E_PIDS+=($pid)
    printf -v "PID_$n" '%s' "$pid"
    for _ in $(seq 100); do
        w=$(xdotool search --onlyvisible --pid "$pid" --class '^tolvan$' 2>/dev/null | head -1 || true)
        [[ -n $w ]] && break
        sleep 0.1
    done
    [[ -n $w ]] || fail "Tolvan $n's window did not come up"
}
stop() {
    kill -TERM "$1"
    for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
    fail "Tolvan $1 did not end"
}

# scan READER SERIAL: what reader 1 or 2 sends, as Windows-1252 bytes.
# Long enough that the other's scans come while one is typed; from serial
# 500 on nearly as long as a scan can be, typed from several blocks.
scan() {
    local body part i n=7 out
    printf -v body 'R%s-%03d' "$1" "$2"
    printf -v part ' \xe9\x80\x89\xe6\xfe\xf0 %s 0123456789 abcdefghij \x8a\x9c\x84' "$body"
    (($2 >= 500)) && n=95
    out=$body
    for ((i = 0; i < n; i++)); do out+=$part; done
    printf '%s' "$out"
}
# send READER FROM TO: those scans, one burst each, apart by more than the
# quiet interval but faster than they are typed.
send() {
    local fd=7 i
    (($1 == 2)) && fd=8
    for ((i = $2; i <= $3; i++)); do scan "$1" "$i" >&$fd; printf '\n' >&$fd; sleep 0.3; done
}
# typed READER FROM TO: how many of those scans the xterm shows, each whole
# on a line of its own.
typed() {
    local i want="$E2E_TMP/want-$1-$2-$3"
    [[ -s $want ]] || for ((i = $2; i <= $3; i++)); do scan "$1" "$i" | iconv -f CP1252 -t UTF-8; echo; done >"$want"
    tr '\r' '\n' <"$E2E_OUT" | grep -xFf "$want" | sort -u | wc -l
}
# wait_typed READER FROM TO SECONDS
wait_typed() {
    local until=$((SECONDS + $4))
    while ((SECONDS < until)); do
        (($(typed "$1" "$2" "$3") == $3 - $2 + 1)) && return 0
        sleep 0.2
    done
    return 1
}
# Every line typed is one scan, whole and exact: nothing left out, changed
# or of the other's scan slipped in.
all_whole() {
    local bad
    bad=$(tr '\r' '\n' <"$E2E_OUT" | grep -v '^$' | while IFS= read -r line; do
        id=${line%% *}
        [[ $id =~ ^R([12])-0*([0-9]+)$ ]] || { printf '%s\n' "$line"; continue; }
        [[ $line == "$(scan "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" | iconv -f CP1252 -t UTF-8)" ]] || printf '%s\n' "$line"
    done)
    [[ -z $bad ]] || fail "lines that are no scan as sent: $(printf '%s' "$bad" | head -3)"
}

# Both Tolvans up, and the xterm active to receive their keys.
start_both() {
    start 1
    start 2
    # A window that just came up may take the focus once more.
    sleep 1
    local try
    for try in 1 2 3; do (e2e_activate "$E2E_XTERM") 2>/dev/null && break; done
    (e2e_activate "$E2E_XTERM") || fail "the xterm could not be made active; $(xdotool getactivewindow getwindowname 2>&1) is; windows: $(xdotool search --onlyvisible --name . 2>/dev/null | while read -r w; do xdotool getwindowname "$w"; done | tr '\n' '|')"
    sleep 0.5
}

dump before
# round FIRST_TO_END SECOND_TO_END BASE: both type at once; FIRST_TO_END is
# stopped once its scans are out, while the other still types.
round() {
    local a=$1 b=$2 base=$3
    start_both
    send "$a" $((base + 1)) $((base + 6)) &
    local sa=$!
    send "$b" $((base + 1)) $((base + 20)) &
    local sb=$!
    wait_typed "$a" $((base + 1)) $((base + 6)) 40 || { all_whole; fail "reader $a's scans were not all typed"; }
    local pa=PID_$a pb=PID_$b
    (($(typed "$b" $((base + 1)) $((base + 20))) < 20)) || fail "reader $b was done before $a ended (the test proves nothing)"
    stop "${!pa}"
    wait "$sa" "$sb"
    wait_typed "$b" $((base + 1)) $((base + 20)) 60 || { all_whole; fail "reader $b's scans were not all typed after Tolvan $a ended"; }
    all_whole
    stop "${!pb}"
    dump "after-$a-$b"
    cmp -s "$E2E_TMP/before.xkb" "$E2E_TMP/after-$a-$b.xkb" ||
        fail "the keymap after both ended differs from before: $(diff "$E2E_TMP/before.xkb" "$E2E_TMP/after-$a-$b.xkb" | head -5)"
    echo "Tolvan $a ended first, $b typed on: every scan whole and exact, keymap as before"
}
round 1 2 0
round 2 1 100

# A scan of several blocks is typed whole too: the other's scans wait for
# its last block, not only for the block being typed.
start_both
send 1 501 503 &
sl=$!
send 2 501 520 &
ss=$!
wait "$sl" "$ss"
wait_typed 1 501 503 120 || { all_whole; fail "reader 1's long scans were not all typed"; }
wait_typed 2 501 520 60 || { all_whole; fail "reader 2's scans were not all typed beside the long ones: $(typed 2 501 520) of 20"; }
all_whole
stop "$PID_1"
stop "$PID_2"
echo "scans of several blocks beside short ones: every scan whole and exact"
echo PASS
