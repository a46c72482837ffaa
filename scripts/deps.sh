#!/bin/sh
# Makes sure the Debian packages in scripts/deps.txt are installed.
# As root it installs the missing ones with apt-get; otherwise it names them and fails.
# With QUILLON_DEPS_INSTALLED set to a file, it writes there the packages it installed.
set -eu
case "$0" in */*) here=${0%/*} ;; *) here=. ;; esac
# Run before every build: the usual case, everything installed, is answered by
# one pass over dpkg's status file (a few hundredths of a second; dpkg-query takes
# up to a second on a loaded machine). That pass only ever says "all there": with
# changes dpkg has not folded into the file yet, or anything not found, dpkg-query
# decides.
status=/var/lib/dpkg/status
set -- /var/lib/dpkg/updates/[0-9]*
if [ ! -e "$1" ] && [ -r "$status" ] &&
  awk -v list="$here/deps.txt" '
    BEGIN { while ((getline p < list) > 0) if (p != "" && p !~ /^#/) { want[p] = 1; n++ } }
    /^Package: / { name = $2 }
    /^Status: / && $2 == "install" && $3 == "ok" && $4 == "installed" && (name in want) { delete want[name]; n-- }
    END { exit n > 0 }' "$status"; then
  exit 0
fi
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
