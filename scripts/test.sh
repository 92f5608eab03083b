#!/usr/bin/env bash
# Builds and runs the whole test suite, first installing the test packages when any is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
wanted=$(grep -c . .ci/test-packages.txt)
installed=$(xargs -a .ci/test-packages.txt dpkg-query -W -f '${db:Status-Abbrev}\n' 2>/dev/null | grep -c '^ii' || true)
if [ "$installed" != "$wanted" ]; then
    echo "test.sh: installing the test packages (.ci/test-packages.txt)"
    ./scripts/setup.sh --tests
fi
./scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$(nproc 2>/dev/null || echo 2)"
