# Shared by the install tests: a scratch directory, a virtual reader, and an
# installed tolvan started headless with a key log.
set -euo pipefail

T_PIDS=()
t_cleanup() {
    local p
    for p in "${T_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    t_restore_manifest
    [[ -n ${T_TMP:-} ]] && rm -rf "$T_TMP"
}
t_fail() { echo "FAIL: $*" >&2; exit 1; }

# Every file an install holds, below its prefix.
T_EXPECTED="bin/tolvan
bin/tolvan-vserial
lib/modules-load.d/tolvan-uinput.conf
lib/tolvan/libharlun.so
lib/tolvan/libw16.so
lib/tolvan/tolvan-key-release
lib/udev/rules.d/60-tolvan-uinput.rules
share/applications/tolvan.desktop
share/doc/tolvan/README.md
share/doc/tolvan/system.ini.example
share/icons/hicolor/128x128/apps/tolvan.png
share/icons/hicolor/16x16/apps/tolvan.png
share/icons/hicolor/22x22/apps/tolvan.png
share/icons/hicolor/24x24/apps/tolvan.png
share/icons/hicolor/256x256/apps/tolvan.png
share/icons/hicolor/32x32/apps/tolvan.png
share/icons/hicolor/48x48/apps/tolvan.png
share/icons/hicolor/64x64/apps/tolvan.png
share/icons/hicolor/scalable/apps/tolvan.svg
share/man/man1/tolvan-vserial.1.gz
share/man/man1/tolvan.1.gz
share/tolvan/tolvan-autostart.desktop
share/tolvan/tolvan.ini"

t_setup() {
    T_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tolvan-install.XXXXXX")
    trap t_cleanup EXIT
}

# t_keep_manifest BUILD_DIR: installing here writes the build tree's list
# of installed files, which make uninstall reads; the list of the
# developer's own last make install is put back when the test ends.
t_keep_manifest() {
    T_MANIFEST=$1/install_manifest.txt
    if [[ -e $T_MANIFEST ]]; then cp -p "$T_MANIFEST" "$T_TMP/manifest.kept"; fi
}
t_restore_manifest() {
    [[ -n ${T_MANIFEST:-} ]] || return 0
    if [[ -e $T_TMP/manifest.kept ]]; then mv "$T_TMP/manifest.kept" "$T_MANIFEST"; else rm -f "$T_MANIFEST"; fi
}

# t_run_installed ROOT_BIN VSERIAL: starts ROOT_BIN/tolvan as a user whose
# home is $T_TMP/home, headless, with a reader on COM1: sending one burst,
# and waits until the burst is in the key log.  Sets T_HOME.
t_run_installed() {
    local bin=$1 vserial=$2
    T_HOME=$T_TMP/home
    mkdir -p "$T_HOME"
    printf '12345\n' >"$T_TMP/scan.txt"
    "$vserial" --link "$T_TMP/com1" --file "$T_TMP/scan.txt" --count 1 --linger 60 >"$T_TMP/reader.out" 2>&1 &
    T_PIDS+=($!)
    for _ in $(seq 50); do grep -q '^READY' "$T_TMP/reader.out" && break; sleep 0.1; done
    grep -q '^READY' "$T_TMP/reader.out" || t_fail "the reader did not start: $(cat "$T_TMP/reader.out")"
    printf '[ports]\nCOM1:=%s\n[keyboard]\nOutput=log\nLog=%s\n[display]\nMode=headless\n' \
        "$T_TMP/com1" "$T_TMP/keys.log" >"$T_TMP/system.ini"
    env -i PATH=/usr/bin:/bin HOME="$T_HOME" TOLVAN_SYSTEM_INI="$T_TMP/system.ini" \
        "$bin/tolvan" >"$T_TMP/tolvan.out" 2>&1 &
    local pid=$!
    T_PIDS+=($pid)
    local want
    want=$(printf 'down %s\nup %s\n' 31 31 32 32 33 33 34 34 35 35 0d 0d)
    for _ in $(seq 100); do
        [[ -f $T_TMP/keys.log && $(cat "$T_TMP/keys.log") == "$want" ]] && break
        sleep 0.1
    done
    [[ $(cat "$T_TMP/keys.log" 2>/dev/null) == "$want" ]] ||
        t_fail "the burst did not arrive in the key log: $(cat "$T_TMP/keys.log" 2>/dev/null); tolvan said: $(cat "$T_TMP/tolvan.out")"
    kill -TERM "$pid"
    local rc=0
    wait "$pid" || rc=$?
    [[ $rc -eq 0 ]] || t_fail "tolvan ended with $rc on SIGTERM: $(cat "$T_TMP/tolvan.out")"
}
