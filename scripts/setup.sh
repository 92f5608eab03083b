#!/usr/bin/env bash
# Installs the Debian packages the build needs (asks for sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
$sudo apt-get update -qq
xargs -a .ci/packages.txt $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends
