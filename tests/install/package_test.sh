#!/usr/bin/env bash
# The Debian package: built with CPack, its dependencies from
# dpkg-shlibdeps, accepted by lintian, installed and removed without a
# trace, and, unpacked into a scratch root, Tolvan typing a burst from a
# pseudo-terminal into its key log with the user's settings under
# ~/.config/tolvan.
#   package_test.sh BUILD_DIR
build=$1
. "$(dirname "$0")/lib.sh"
t_setup
t_keep_manifest "$build"
(cd "$build" && cpack -G DEB -B "$T_TMP/pkg") >"$T_TMP/cpack.log" 2>&1 || t_fail "cpack: $(cat "$T_TMP/cpack.log")"
deb=$(ls "$T_TMP"/pkg/tolvan_*.deb)
! grep -q 'Warning' "$T_TMP/cpack.log" || t_fail "cpack warns: $(cat "$T_TMP/cpack.log")"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libxkbcommon0 libxtst6 libc6; do
    [[ $depends == *"$lib"* ]] || t_fail "Depends lacks $lib: $depends"
done
[[ $depends != *libw16* && $depends != *harlun* ]] || t_fail "Depends names the package's own libraries: $depends"
contents=$(dpkg-deb -c "$deb")
# The same files as make install, with what Debian asks of every package.
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$contents" | sed 's|^\./usr/||' | LC_ALL=C sort)
want=$(printf '%s\n' "$T_EXPECTED" share/doc/tolvan/changelog.Debian.gz share/doc/tolvan/copyright \
    share/lintian/overrides/tolvan | LC_ALL=C sort)
[[ $files == "$want" ]] || t_fail "the package's files differ:$(diff <(echo "$want") <(echo "$files"))"
# KWin grants its fake input to the program the desktop entry's Exec= names.
entry=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/tolvan.desktop)
grep -qx 'Exec=/usr/bin/tolvan' <<<"$entry" && grep -qx 'X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input' <<<"$entry" ||
    t_fail "the desktop entry does not grant the installed program KWin's fake input: $entry"
# Nothing that removing it would leave: no configuration files, and no
# maintainer scripts (the libraries are private, so there is no library
# cache to update, and a postrm alone keeps the package listed as removed
# but not purged).
dpkg-deb -e "$deb" "$T_TMP/control"
left=$(cd "$T_TMP/control" && ls | grep -v -x -e control -e md5sums || true)
[[ -z $left ]] || t_fail "the package has more than control and md5sums: $left"

# lintian: no errors, no warnings, and none of its notes on hardening
# (which it only counts as information).  An override needs its reason
# above it.
overrides=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/lintian/overrides/tolvan)
awk '/^#/ {reason = 1; next} /^[[:space:]]*$/ {reason = 0; next} !reason {print; bad = 1} END {exit bad}' \
    <<<"$overrides" >"$T_TMP/unexplained" || t_fail "lintian overrides without a reason: $(cat "$T_TMP/unexplained")"
lintian --fail-on error,warning --display-info --no-tag-display-limit "$deb" >"$T_TMP/lintian.out" 2>&1 ||
    t_fail "lintian: $(cat "$T_TMP/lintian.out")"
! grep -E '^([EW]: |I: .*: hardening-)' "$T_TMP/lintian.out" >/dev/null || t_fail "lintian: $(cat "$T_TMP/lintian.out")"

# Installed and removed by dpkg in a scratch root: nothing of it is left,
# not even its name in dpkg's list.
# dpkg insists on finding ldconfig and start-stop-daemon, which live in
# the sbin directories a user's PATH lacks.
dpkg() { PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin command dpkg "$@"; }
droot=$T_TMP/droot
mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates" "$droot/var/lib/dpkg/triggers"
: >"$droot/var/lib/dpkg/status"
dpkg --root="$droot" --force-not-root --force-depends -i "$deb" >"$T_TMP/dpkg.log" 2>&1 ||
    t_fail "dpkg -i: $(cat "$T_TMP/dpkg.log")"
[[ -x $droot/usr/bin/tolvan ]] || t_fail "dpkg -i did not install /usr/bin/tolvan"
dpkg --root="$droot" --force-not-root -r tolvan >"$T_TMP/dpkg.log" 2>&1 || t_fail "dpkg -r: $(cat "$T_TMP/dpkg.log")"
status=$(dpkg-query --admindir="$droot/var/lib/dpkg" -W -f='${db:Status-Abbrev} ${Package}\n' 2>/dev/null || true)
[[ -z $status ]] || t_fail "after dpkg -r, dpkg still lists: $status"
kept=$(cd "$droot" && find . -mindepth 1 ! -path './var*')
[[ -z $kept ]] || t_fail "dpkg -r left behind: $kept"

[[ $contents == *" ./usr/lib/tolvan/libw16.so"* ]] || t_fail "libw16.so is not in /usr/lib/tolvan"
[[ $contents == *" ./usr/share/tolvan/tolvan.ini"* ]] || t_fail "the defaults are not in /usr/share/tolvan"

root=$T_TMP/root
dpkg-deb -x "$deb" "$root"
t_run_installed "$root/usr/bin" "$root/usr/bin/tolvan-vserial"
cmp -s "$T_HOME/.config/tolvan/tolvan.ini" "$root/usr/share/tolvan/tolvan.ini" ||
    t_fail "no settings under ~/.config/tolvan from the package's defaults: $(ls -la "$T_HOME/.config/tolvan" 2>&1)"
echo "package $(basename "$deb"): OK"
