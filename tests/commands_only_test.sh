#!/usr/bin/env bash
# A configure with BUILD_TESTING=OFF needs neither GoogleTest nor the benchmark library, and its
# build makes the two commands and no test or benchmark program. Both packages are hidden from
# CMake; the same configure with the tests on must then fail, which shows that they were hidden.
set -euo pipefail
source=${1:?usage: commands_only_test.sh SOURCE_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/valdrith-commands-only.XXXXXX")
trap 'rm -rf "$work"' EXIT
hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

status=0
if ! cmake -S "$source" -B "$work/off" -DBUILD_TESTING=OFF "${hidden[@]}" >"$work/off.log" 2>&1; then
  echo "configure with BUILD_TESTING=OFF and no GoogleTest failed:" >&2
  cat "$work/off.log" >&2
  exit 1
fi
targets=$(cmake --build "$work/off" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' | sort)
for wanted in valdrith valdrith-report; do
  grep -qx "$wanted" <<<"$targets" || { echo "no target $wanted" >&2; status=1; }
done
unwanted=$(grep -E '_test$|_bench$|^valdrith_relay$|_fuzzer$|^test$' <<<"$targets" || true)
if [ -n "$unwanted" ]; then
  echo "BUILD_TESTING=OFF still builds: $unwanted" >&2
  status=1
fi

if cmake -S "$source" -B "$work/on" "${hidden[@]}" >"$work/on.log" 2>&1; then
  echo "configure with the tests on succeeded although GoogleTest was hidden" >&2
  status=1
fi
exit $status
