#!/usr/bin/env bash
# make install DESTDIR=... puts every file where it belongs, the installed
# program runs from there and keeps the user's settings under their home,
# and make uninstall leaves the staging tree as empty as it found it.
#   install_test.sh BUILD_DIR SOURCE_DIR
build=$1 src=$2
. "$(dirname "$0")/lib.sh"
t_setup
t_keep_manifest "$build"
stage=$T_TMP/stage
prefix=/usr/local
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$T_TMP/install.log" || t_fail "install: $(cat "$T_TMP/install.log")"


got=$(cd "$stage$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[[ $got == "$T_EXPECTED" ]] || t_fail "installed files differ:$(diff <(echo "$T_EXPECTED") <(echo "$got"))"

root=$stage$prefix
# The libraries are found through the programs' run path, not the system's.
deps=$(ldd "$root/bin/tolvan")
[[ $deps == *"libw16.so => $root/bin/../lib/tolvan/libw16.so"* && $deps == *"libharlun.so => $root/bin/../lib/tolvan/libharlun.so"* ]] ||
    t_fail "tolvan does not find its private libraries: $deps"
deps=$(ldd "$root/bin/tolvan-vserial")
[[ $deps != *"not found"* ]] || t_fail "tolvan-vserial lacks a library: $deps"
for entry in "$root/share/applications/tolvan.desktop" "$root/share/tolvan/tolvan-autostart.desktop"; do
    problems=$(desktop-file-validate "$entry" 2>&1) || t_fail "$entry: $problems"
    [[ -z $problems ]] || t_fail "$entry: $problems"
done
grep -qx 'Categories=Utility;' "$root/share/applications/tolvan.desktop" || t_fail "desktop entry is not in Utility"
grep -qx 'Icon=tolvan' "$root/share/applications/tolvan.desktop" || t_fail "desktop entry names no icon"
for size in 16 22 24 32 48 64 128 256; do
    png=$root/share/icons/hicolor/${size}x${size}/apps/tolvan.png
    kind=$(file -b "$png")
    [[ $kind == "PNG image data, $size x $size, 8-bit/color RGBA"* ]] || t_fail "the ${size}px icon is: $kind"
    # Three lamps in a frame compress to a small part of the raw pixels.
    bytes=$(stat -c %s "$png")
    ((bytes < size * size + 256)) || t_fail "the ${size}px icon is stored uncompressed: $bytes bytes"
done
grep -q '<svg ' "$root/share/icons/hicolor/scalable/apps/tolvan.svg" || t_fail "the SVG icon is no SVG"
# The one rule line gives /dev/uinput to the user at the seat, nothing more.
rule=$(grep -v -e '^#' -e '^$' "$root/lib/udev/rules.d/60-tolvan-uinput.rules")
[[ $rule == 'KERNEL=="uinput", SUBSYSTEM=="misc", TAG+="uaccess", OPTIONS+="static_node=uinput"' ]] ||
    t_fail "the udev rule is not the one for uinput: $rule"
[[ $(grep -v -e '^#' -e '^$' "$root/lib/modules-load.d/tolvan-uinput.conf") == uinput ]] || t_fail "modules-load.d does not load uinput"
for page in tolvan tolvan-vserial; do
    text=$(MANWIDTH=80 man -l "$root/share/man/man1/$page.1.gz" 2>"$T_TMP/man.err")
    [[ $text == *NAME*SYNOPSIS*DESCRIPTION* ]] || t_fail "man $page does not render: $text"
    [[ ! -s $T_TMP/man.err ]] || t_fail "man $page warns: $(cat "$T_TMP/man.err")"
done
"$root/bin/tolvan" --version | grep -qx "tolvan [0-9.]*" || t_fail "--version: $("$root/bin/tolvan" --version)"

# Run as root, as this test does where it can: root keeps a file of its own
# too, and the installed defaults are its first content.
t_run_installed "$root/bin" "$root/bin/tolvan-vserial"
cmp -s "$T_HOME/.config/tolvan/tolvan.ini" "$root/share/tolvan/tolvan.ini" ||
    t_fail "no settings under ~/.config/tolvan started from the installed defaults: $(ls -la "$T_HOME/.config/tolvan" 2>&1)"
[[ ! -e $root/bin/tolvan.ini ]] || t_fail "a settings file was written beside the installed program"

uninstall() { cmake -DBUILD="$build" -DPREFIX="$1" -DDESTDIR="$stage" -P "$src/cmake/uninstall.cmake" >"$T_TMP/uninstall.log" 2>&1; }
# Uninstalling what the list does not say was installed there removes
# nothing and says why: another prefix, or no list at all (make clean).
before=$(cd "$stage" && find . | LC_ALL=C sort)
uninstall /opt/tolvan && t_fail "uninstall from another prefix succeeded: $(cat "$T_TMP/uninstall.log")"
grep -q "did not go to /opt/tolvan" "$T_TMP/uninstall.log" || t_fail "uninstall from another prefix: $(cat "$T_TMP/uninstall.log")"
mv "$build/install_manifest.txt" "$T_TMP/manifest.txt"
uninstall "$prefix" && t_fail "uninstall without the list succeeded: $(cat "$T_TMP/uninstall.log")"
grep -q "make install with the same PREFIX and DESTDIR" "$T_TMP/uninstall.log" ||
    t_fail "uninstall without the list: $(cat "$T_TMP/uninstall.log")"
mv "$T_TMP/manifest.txt" "$build/install_manifest.txt"
[[ $(cd "$stage" && find . | LC_ALL=C sort) == "$before" ]] || t_fail "a refused uninstall removed files"
# The refusal names the build tree and the prefix on one line each, however
# long the build tree's path: CMake would fold it at any space otherwise.
mkdir -p "$T_TMP/fold"
echo /usr/local/bin/tolvan >"$T_TMP/fold/install_manifest.txt"
for n in $(seq 0 80); do
    tree=$T_TMP/fold$(printf '%*s' "$n" '' | tr ' ' /)
    said=$(cmake -DBUILD="$tree" -DPREFIX=/opt/tolvan -P "$src/cmake/uninstall.cmake" 2>&1) && t_fail "uninstall from another prefix succeeded"
    grep -qF "The last install from $tree did not go to /opt/tolvan (it installed /usr/local/bin/tolvan); nothing removed." <<<"$said" ||
        t_fail "the refusal for a build tree of ${#tree} characters is folded: $said"
done

uninstall "$prefix/" || t_fail "uninstall: $(cat "$T_TMP/uninstall.log")"
left=$(cd "$stage" && find . -mindepth 1 ! -path ./usr ! -path ./usr/local)
[[ -z $left ]] || t_fail "uninstall left behind: $left"
echo "install and uninstall: OK"
