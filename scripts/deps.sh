#!/bin/sh
# Makes sure the Debian packages in scripts/deps.txt are installed.
# As root it installs the missing ones with apt-get; otherwise it names them and fails.
# With QUILLON_DEPS_INSTALLED set to a file, it writes there the packages it installed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
wanted=$(grep -v '^#' "$here/deps.txt")
# One query for all of them: a package that is not known at all is missing too.
# shellcheck disable=SC2086
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' $wanted 2>/dev/null | awk '$1 == "ii" { print $2 }')
missing=""
for pkg in $wanted; do
  if ! printf '%s\n' "$installed" | grep -qx -- "$pkg"; then missing="$missing $pkg"; fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages:$missing" >&2
  echo "install them with: sudo apt-get install$missing" >&2
  exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq $missing
if [ -n "${QUILLON_DEPS_INSTALLED:-}" ]; then echo "$missing" > "$QUILLON_DEPS_INSTALLED"; fi
