#!/usr/bin/env bash
# Fuzzes with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer: the text readers
# (the item list reader, the environment file parser and the flag parser) and the statement
# writer, which needs the client library but no server.
#
#   scripts/fuzz.sh [seconds]   builds the targets into build-fuzz/, replays every kept input of
#                               fuzz/regressions/<target>/, then fuzzes each target for the given
#                               time (default 60 s) starting from fuzz/corpus/<target>/
#
# VALDRITH_FUZZ_SEED fixes libFuzzer's random seed (CI uses 1), so that a run can be repeated.
# A crash, hang, leak, sanitizer report or broken property fails the run; the input is saved as
# build-fuzz/artifacts/<target>-crash-… (or -timeout-, -leak-, -oom-). Keep a fixed one as a
# regression case: copy it into fuzz/regressions/<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
build=${VALDRITH_FUZZ_BUILD_DIR:-build-fuzz}

scripts/deps.sh fuzz
cxx=${VALDRITH_FUZZ_CXX:-clang++-16}

# CMake builds the targets (fuzz/CMakeLists.txt) from the project's own libraries.
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DVALDRITH_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
targets=(item_list row_log env_file flags statement_writer)
mkdir -p "$build/artifacts" "$build/logs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${targets[@]}"; do
  binary="$build/${target}_fuzzer"
  log="$build/logs/$target.log"
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")

  mapfile -t kept < <(find "fuzz/regressions/$target" -type f 2>/dev/null | sort)
  if [ ${#kept[@]} -gt 0 ]; then
    if ! "$binary" "${kept[@]}" >"$log" 2>&1; then
      echo "== $target: a regression input fails again" >&2
      tail -n 40 "$log" >&2
      failed+=("$target")
      continue
    fi
    echo "== $target: ${#kept[@]} regression inputs pass"
  fi

  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  seed=()
  [ -n "${VALDRITH_FUZZ_SEED:-}" ] && seed=(-seed="$VALDRITH_FUZZ_SEED")
  if "$binary" "${dict[@]}" "${seed[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$corpus" "fuzz/corpus/$target" >>"$log" 2>&1; then
    echo "== $target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)"
  else
    echo "== $target: FAILED (log: $log)" >&2
    grep -E 'ERROR|runtime error|property broken|Test unit written' "$log" | head -n 10 >&2 || true
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed for: ${failed[*]}" >&2
  exit 1
fi
