#!/usr/bin/env bash
# Starts the wedge from a build directory.  Without a [ports] entry in the
# system profile or a USB serial device plugged in, it plays a bar-code
# reader itself (tolvan-vserial --demo) for this run, so a newcomer sees
# scans typed within a minute.  What the
# program would use (files, ports, display, key output) the program says
# itself (tolvan --print-setup); this script only adds to it for one run.
#
#   tools/run.sh [BUILD_DIR]        (make run calls it after building)
set -euo pipefail

build=${1:-build}
tolvan="$build/bin/tolvan"
vserial="$build/bin/tolvan-vserial"
if [[ ! -x $tolvan ]]; then
    echo "run.sh: $tolvan is not built; run 'make' first." >&2
    exit 1
fi

# Settings made in this run outlive the build tree ('make clean').
export TOLVAN_SETTINGS_DIR=${TOLVAN_SETTINGS_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/tolvan}
setup=$("$tolvan" --print-setup)
get() { sed -n "s/^$1=//p" <<<"$setup" | head -n 1; }
sysini=$(get system-profile)
port=$(get settings-port)
entries=$(sed -n 's/^port=//p' <<<"$setup")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvan-run.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
overlay="$tmp/run.ini"
: >"$overlay"

# KWin lets a program type through its fake input when a desktop entry in
# the user's applications names its path: for this run, the build tree's.
grant=$build/desktop/tolvan-build.desktop
if [[ $(get key-output-why) == "KWin grants its fake input only to"* && -f $grant ]]; then
    apps=${XDG_DATA_HOME:-$HOME/.local/share}/applications
    entry="$apps/tolvan-build-$(realpath "$tolvan" | md5sum | cut -c1-8).desktop"
    if [[ ! -e $entry ]]; then
        mkdir -p "$apps"
        cp "$grant" "$entry"
        trap 'rm -f "$entry"; cleanup' EXIT
        echo "KWin: $entry grants this build its fake input for the run."
        setup=$("$tolvan" --print-setup)
    fi
fi

if [[ -z $entries && $(get settings-port-from) == usb ]]; then
    # A USB reader plugged in needs no entry: Tolvan finds it itself.
    echo "Serial device: $port $(get settings-port-device) (a USB serial device, found without a [ports] entry)."
elif [[ -z $entries ]]; then
    if [[ ! -x $vserial ]]; then
        echo "run.sh: no serial device is configured and $vserial is not built." >&2
        exit 1
    fi
    link="$tmp/demo-reader"
    "$vserial" --demo --link "$link" >"$tmp/vserial.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do grep -q '^READY' "$tmp/vserial.out" 2>/dev/null && break; sleep 0.1; done
    if ! grep -q '^READY' "$tmp/vserial.out"; then
        echo "run.sh: the demo reader did not start:" >&2
        cat "$tmp/vserial.out" >&2
        exit 1
    fi
    printf '[ports]\n%s=%s\n' "$port" "$link" >>"$overlay"
    echo "No serial device is configured (no [ports] entry in $sysini),"
    echo "so this run plays a bar-code reader itself: a sample scan arrives on $port every few seconds."
else
    missing=0
    while read -r name state device; do
        [[ $state == missing ]] || continue
        echo "run.sh: $name names $device, which does not exist (in [ports] of $sysini)." >&2
        [[ ${name^^} == "${port^^}" ]] && missing=1
    done <<<"$entries"
    if ((missing)); then
        echo "run.sh: the settings use $port; plug its device in or correct the entry, then run again." >&2
        exit 1
    fi
    chosen=$(grep -i "^$port present " <<<"$entries" || true)
    if [[ -n $chosen ]]; then
        echo "Serial device: $port ${chosen#* present } (from $sysini)."
    else
        echo "The settings use $port, which [ports] of $sysini does not name; Tolvan opens its standard device."
    fi
fi

if [[ $(get display) == headless ]]; then
    echo
    echo "Tolvan runs headless, without a window: $(get display-why)."
    if [[ $(get key-output-from) == default ]]; then
        keylog="$tmp/keys.log"
        # The keys typed are the user's alone: Tolvan refuses a log others can read.
        (umask 077 && : >"$keylog")
        printf '[keyboard]\nOutput=log\nLog=%s\n' "$keylog" >>"$overlay"
        cat <<EOT
It writes every key it would type to
  $keylog
one line per key event ("down 31" = the key with virtual-key code 0x31 pressed).
They are shown below. To type into a console session instead, set
[keyboard] Output=uinput in $sysini (needs write access to /dev/uinput).
EOT
        tail -n +1 -f "$keylog" &
        pids+=($!)
    else
        echo "It types through its '$(get key-output)' output."
    fi
else
    # The window opens active, and an active Tolvan types nothing: without
    # this a newcomer waits in front of a yellow lamp for scans that never come.
    cat <<EOT

Tolvan's window opens active, and while it is active (middle lamp yellow)
nothing is typed. Click into another window now, a text editor or any text
field: the scans are typed there (bottom lamp green).
EOT
    if [[ -z $entries && $(get settings-port-from) != usb ]]; then
        echo "Until then the demo reader holds its scans back: one waits, and is typed at the click."
    fi
fi

echo
echo "Settings: $(get settings)"
echo "Starting $tolvan  (Ctrl+C, or Close in its system menu, ends it)"
export TOLVAN_SYSTEM_OVERLAY=$overlay
set +e
"$tolvan"
rc=$?
set -e
exit $rc
