#!/usr/bin/env bash
# Installs the Debian packages for building and using the plug-in (.ci/packages.txt); with --tests
# also those the whole test suite needs (.ci/test-packages.txt: Xvfb, Wine and mingw-w64, clang,
# clang-format, clang-tidy, Ardour, jalv, ...). Asks for sudo when not root, and waits for another apt-get or
# dpkg (an update running in the background) instead of failing on its lock.
set -euo pipefail
cd "$(dirname "$0")/.."

lists=(.ci/packages.txt)
case "${1:-}" in
    "") ;;
    --tests) lists+=(.ci/test-packages.txt) ;;
    *) echo "usage: scripts/setup.sh [--tests]" >&2; exit 2 ;;
esac

sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
apt=(apt-get -o DPkg::Lock::Timeout=600 -q)
$sudo "${apt[@]}" update -qq
cat "${lists[@]}" | xargs $sudo env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends
