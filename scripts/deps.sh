#!/bin/sh
# Makes sure the Debian packages in scripts/deps.txt are installed.
# As root it installs the missing ones with apt-get; otherwise it names them and fails.
# With QUILLON_DEPS_INSTALLED set to a file, it writes there the packages it installed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# One query for all of them, and one pass over its answer: a package that is not
# known at all is missing too. Forks per package cost seconds on a loaded machine.
# shellcheck disable=SC2086
missing=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' $(grep -v '^#' "$here/deps.txt") 2>/dev/null |
  awk -v list="$here/deps.txt" '$1 == "ii" { have[$2] = 1 }
    END { while ((getline p < list) > 0) if (p != "" && p !~ /^#/ && !(p in have)) printf " %s", p }')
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
