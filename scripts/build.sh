#!/usr/bin/env bash
# Configures and builds everything (plug-in formats, renderer, tests, benchmarks) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build --parallel "$jobs"
./scripts/demo.sh
