#!/usr/bin/env bash
# Starts the wedge from a build directory.  Without a configured serial
# device it plays a bar-code reader itself (tolvan-vserial --demo) for this
# run, so a newcomer sees scans typed within a minute.
#
#   tools/run.sh [BUILD_DIR]        (make run calls it after building)
set -euo pipefail

build=${1:-build}
bin="$build/bin"
tolvan="$bin/tolvan"
vserial="$bin/tolvan-vserial"
if [[ ! -x $tolvan ]]; then
    echo "run.sh: $tolvan is not built; run 'make' first." >&2
    exit 1
fi

sysini=${TOLVAN_SYSTEM_INI:-${XDG_CONFIG_HOME:-$HOME/.config}/tolvan/system.ini}

# The value of key in section of an INI file (names without regard to case,
# blanks trimmed, ';' comments ignored); empty when missing.
ini_get() {
    local file=$1 section=$2 key=$3
    [[ -r $file ]] || return 0
    awk -v s="$section" -v k="$key" '
        function trim(x) { gsub(/^[ \t\r]+|[ \t\r]+$/, "", x); return x }
        /^[ \t]*;/ { next }
        /^[ \t]*\[/ { line = trim($0); cur = tolower(trim(substr(line, 2, index(line, "]") - 2))); next }
        cur == tolower(s) {
            i = index($0, "="); if (!i) next
            if (tolower(trim(substr($0, 1, i - 1))) == tolower(k)) { print trim(substr($0, i + 1)); exit }
        }' "$file"
}

# The program reads its settings beside the executable, or from its per-user
# copy when that directory cannot be written.
settings="$bin/tolvan.ini"
[[ -w $bin ]] || settings="${XDG_CONFIG_HOME:-$HOME/.config}/tolvan/tolvan.ini"
port=$(ini_get "$settings" options Port)
[[ $port =~ ^[1-4]$ ]] || port=1

configured=
for n in 1 2 3 4; do
    dev=$(ini_get "$sysini" ports "COM$n:")
    if [[ -n $dev && -e $dev ]]; then configured="COM$n: = $dev"; break; fi
done

have_display=
[[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] && have_display=1
mode=$(ini_get "$sysini" display Mode)
[[ ${mode,,} == headless ]] && have_display=

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvan-run.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

output=$(ini_get "$sysini" keyboard Output)
need_profile=
if [[ -z $configured ]]; then need_profile=1; fi
if [[ -z $have_display && -z $output ]]; then need_profile=1; fi

if [[ -n $need_profile ]]; then
    profile="$tmp/system.ini"
    # The user's own system profile, less what this run replaces.
    if [[ -r $sysini ]]; then
        awk -v port="COM$port:" -v dropkeys="$([[ -z $have_display && -z $output ]] && echo 1)" '
            function trim(x) { gsub(/^[ \t\r]+|[ \t\r]+$/, "", x); return x }
            /^[ \t]*\[/ { line = trim($0); cur = tolower(trim(substr(line, 2, index(line, "]") - 2))) }
            cur == "ports" && index($0, "=") && tolower(trim(substr($0, 1, index($0, "=") - 1))) == tolower(port) { next }
            dropkeys && cur == "keyboard" && index($0, "=") {
                k = tolower(trim(substr($0, 1, index($0, "=") - 1))); if (k == "output" || k == "log") next }
            { print }' "$sysini" > "$profile.base"
    else
        : > "$profile.base"
    fi
    cp "$profile.base" "$profile"
fi

if [[ -z $configured ]]; then
    if [[ ! -x $vserial ]]; then
        echo "run.sh: no serial device is configured and $vserial is not built." >&2
        exit 1
    fi
    link="$tmp/demo-reader"
    "$vserial" --demo --link "$link" > "$tmp/vserial.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do grep -q '^READY' "$tmp/vserial.out" 2>/dev/null && break; sleep 0.1; done
    if ! grep -q '^READY' "$tmp/vserial.out"; then
        echo "run.sh: the demo reader did not start:" >&2
        cat "$tmp/vserial.out" >&2
        exit 1
    fi
    # The [ports] line goes first so a later [ports] section of the user's
    # profile cannot hide it (the first key of a name wins).
    { printf '[ports]\nCOM%s:=%s\n' "$port" "$link"; cat "$profile.base"; } > "$profile"
    cat <<EOF
No serial device is configured (no [ports] COMn: entry in $sysini names a
device that exists), so this run plays a bar-code reader itself: a sample
scan arrives on COM$port every few seconds.
EOF
    if [[ -n $have_display ]]; then
        cat <<EOF

Click into a text editor (or any text field) now: the scans are typed there.
While Tolvan's own window is active its middle lamp is yellow and nothing is
typed; when another window is active the lamp is green.
EOF
    fi
else
    echo "Serial device: $configured (from $sysini)."
fi

if [[ -z $have_display ]]; then
    if [[ -z $output ]]; then
        keylog="$tmp/keys.log"
        printf '[keyboard]\nOutput=log\nLog=%s\n[display]\nMode=headless\n' "$keylog" >> "$profile"
        : > "$keylog"
        cat <<EOF

No display (neither DISPLAY nor WAYLAND_DISPLAY is set): Tolvan runs headless,
without a window, and writes every key it would type to
  $keylog
one line per key event ("down 31" = the key with virtual-key code 0x31 pressed).
They are shown below. To type into a console session instead, set
[keyboard] Output=uinput in $sysini (needs write access to /dev/uinput).
EOF
        tail -n +1 -f "$keylog" &
        pids+=($!)
    else
        echo "No display: Tolvan runs headless and types through its '$output' output."
    fi
fi

echo
echo "Starting $tolvan  (Ctrl+C, or Close in its system menu, ends it)"
if [[ -n $need_profile ]]; then export TOLVAN_SYSTEM_INI="$profile"; fi
set +e
"$tolvan"
rc=$?
set -e
exit $rc
