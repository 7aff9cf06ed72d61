#!/usr/bin/env bash
# Installs what is missing, then configures and builds the tool and its tests into build/ (or
# the folder given as $1, with any further arguments passed to cmake; -DBUILD_TESTING=OFF
# builds the commands alone and needs no test libraries).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
groups=(unit-tests)
for argument in "$@"; do
  [ "$argument" = -DBUILD_TESTING=OFF ] && groups=()
done
scripts/deps.sh "${groups[@]}"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
