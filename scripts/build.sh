#!/usr/bin/env bash
# Installs what is missing, then configures and builds the tool and its tests into build/ (or
# the folder given as $1, with any further arguments passed to cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
