#!/usr/bin/env bash
# `cmake --install` of the build folder $1 into a fresh prefix puts the commands into its bin
# folder and their man pages into share/man/man1. Each command starts there: -h shows its
# usage and exits with status 0. Each man page renders without a warning, from a source without
# control characters.
set -euo pipefail
build=${1:?usage: install_test.sh BUILD_DIR}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/valdrith-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
# valdrith's usage is the plain flag summary; a companion command's is its whole help.
declare -A usage_start=([valdrith]="Usage of %s:" [valdrith-report]="Usage: %s -filename"
                        [valdrith-preview]="Usage: %s -filename")
commands=(valdrith valdrith-report valdrith-preview)
for command in "${commands[@]}"; do
  binary="$prefix/bin/$command"
  # shellcheck disable=SC2059
  start=$(printf "${usage_start[$command]}" "$binary")
  if [ ! -x "$binary" ]; then
    echo "missing: $binary" >&2
    status=1
    continue
  fi
  if ! usage=$("$binary" -h 2>&1); then
    echo "$command -h failed" >&2
    status=1
  elif [[ "$usage" != "$start"*"-filename string"* ]]; then
    echo "$command -h printed: $usage" >&2
    status=1
  fi
done
for command in "${commands[@]}"; do
  page="$prefix/share/man/man1/$command.1"
  [ -f "$page" ] || continue
  if ! rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>"$prefix/man-warnings"); then
    echo "man -l $page failed" >&2
    status=1
  fi
  if [ -s "$prefix/man-warnings" ]; then
    echo "man -l $page warns:" >&2
    cat "$prefix/man-warnings" >&2
    status=1
  fi
  # A control character in the source is a lost backslash ("\f" written as a form feed), which
  # man renders as stray letters without a warning.
  if LC_ALL=C grep -n $'[\x01-\x08\x0b-\x1f\x7f]' "$page" >&2; then
    echo "$page holds control characters (above)" >&2
    status=1
  fi
  for section in SYNOPSIS ENVIRONMENT FILES "EXIT STATUS" DIAGNOSTICS; do
    grep -q "^$section\$" <<<"$rendered" || { echo "$page has no $section" >&2; status=1; }
  done
  rm -f "$prefix/man-warnings"
done
# Nothing but the commands and their man pages is installed.
installed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
expected="./bin/valdrith ./bin/valdrith-preview ./bin/valdrith-report ./share/man/man1/valdrith-preview.1 ./share/man/man1/valdrith-report.1 ./share/man/man1/valdrith.1 "
if [ "$installed" != "$expected" ]; then
  echo "installed: $installed" >&2
  status=1
fi
exit $status
