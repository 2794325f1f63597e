#!/usr/bin/env bash
# Installs the Debian packages of tools/debian-packages.txt that are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
missing=()
while read -r pkg; do
    pkg=${pkg%%#*}; pkg=${pkg//[[:space:]]/}
    [ -n "$pkg" ] || continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$here/debian-packages.txt"
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing Debian packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    apt_get=(apt-get)
elif command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
    # sudo without a password, or one it can ask for at this terminal.
    apt_get=(sudo apt-get)
else
    echo "error: these Debian packages are missing and I cannot install them (not root, no sudo):" >&2
    echo "  ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Another package manager at work (an upgrade, a second build) holds apt's
# locks; this waits for it, up to ten minutes, instead of failing at once.
lock_wait=600
apt_get+=(-o DPkg::Lock::Timeout=$lock_wait)
# apt-get update does not wait for the lock of the package lists itself.
log=$(mktemp "${TMPDIR:-/tmp}/tolvan-deps.XXXXXX")
trap 'rm -f "$log"' EXIT
start=$SECONDS
while :; do
    rc=0
    "${apt_get[@]}" update -q 2>&1 | tee "$log" || rc=$?
    [[ $rc -ne 0 ]] && grep -q 'Could not get lock' "$log" && ((SECONDS - start < lock_wait)) || break
    echo "Waiting for another package manager to finish ($(grep -o 'held by process.*' "$log" | head -n 1 || echo 'apt is locked'));" \
        "trying again for up to $((lock_wait - (SECONDS - start))) more seconds."
    sleep 5
done
"${apt_get[@]}" install -y -q --no-install-recommends "${missing[@]}"
