#!/usr/bin/env bash
# make looks at the Debian packages on the first build of a tree and when
# their list changes, never on the builds in between (no apt-get, no sudo
# in an edit-compile cycle).
#   make_deps_test.sh SOURCE_DIR
src=$1
. "$(dirname "$0")/lib.sh"
t_setup
build=$T_TMP/build
stamp=$build/.debian-packages.stamp
# make -n prints what a build would run without running it.
looks() {
    local plan
    plan=$(make -n -C "$src" --no-print-directory build BUILD="$build")
    [[ $plan == *tools/install-deps.sh* ]]
}

looks || t_fail "a new build tree does not install the packages"
mkdir -p "$build" && touch "$stamp"
! looks || t_fail "a build after the packages were installed installs them again"
touch -d @0 "$stamp"
looks || t_fail "a changed package list is not installed"
echo "packages installed once: OK"
