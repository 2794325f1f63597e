#!/usr/bin/env bash
# The Debian package: built with CPack, its dependencies from
# dpkg-shlibdeps, unpacked into a scratch root, and the unpacked Tolvan
# typing a burst from a pseudo-terminal into its key log with the user's
# settings under ~/.config/tolvan.
#   package_test.sh BUILD_DIR
build=$1
. "$(dirname "$0")/lib.sh"
t_setup
(cd "$build" && cpack -G DEB -B "$T_TMP/pkg") >"$T_TMP/cpack.log" 2>&1 || t_fail "cpack: $(cat "$T_TMP/cpack.log")"
deb=$(ls "$T_TMP"/pkg/tolvan_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libxkbcommon0 libxtst6 libc6; do
    [[ $depends == *"$lib"* ]] || t_fail "Depends lacks $lib: $depends"
done
[[ $depends != *libw16* && $depends != *harlun* ]] || t_fail "Depends names the package's own libraries: $depends"
contents=$(dpkg-deb -c "$deb")
# The same files as make install, and nothing that removing it would leave:
# no configuration files, no scripts beyond the library cache's.
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$contents" | sed 's|^\./usr/||' | LC_ALL=C sort)
[[ $files == "$T_EXPECTED" ]] || t_fail "the package's files differ:$(diff <(echo "$T_EXPECTED") <(echo "$files"))"
dpkg-deb -e "$deb" "$T_TMP/control"
[[ ! -e $T_TMP/control/conffiles ]] || t_fail "the package has configuration files: $(cat "$T_TMP/control/conffiles")"
for script in preinst postinst prerm postrm; do
    [[ ! -e $T_TMP/control/$script ]] || ! grep -v -E '^(#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|[[:space:]]*ldconfig|fi|)$' "$T_TMP/control/$script" >/dev/null ||
        t_fail "$script does more than update the library cache: $(cat "$T_TMP/control/$script")"
done
[[ $contents == *" ./usr/lib/tolvan/libw16.so"* ]] || t_fail "libw16.so is not in /usr/lib/tolvan"
[[ $contents == *" ./usr/share/tolvan/tolvan.ini"* ]] || t_fail "the defaults are not in /usr/share/tolvan"

root=$T_TMP/root
dpkg-deb -x "$deb" "$root"
t_run_installed "$root/usr/bin" "$root/usr/bin/tolvan-vserial"
cmp -s "$T_HOME/.config/tolvan/tolvan.ini" "$root/usr/share/tolvan/tolvan.ini" ||
    t_fail "no settings under ~/.config/tolvan from the package's defaults: $(ls -la "$T_HOME/.config/tolvan" 2>&1)"
echo "package $(basename "$deb"): OK"
