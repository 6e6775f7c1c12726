#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (build/fuzz: clang 16, libFuzzer,
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs one or all of them.
#
#   scripts/fuzz.sh [target|all] [seconds]     (defaults: all, 600 s each)
#
# FUZZ_JOBS=<n> runs that many targets side by side (default 1).
# FUZZ_BUILD=<folder> takes the targets of a tree configured already with
# OVLEN_BUILD_FUZZERS=ON (scripts/test.sh: its ASan test tree). Each run
# starts from the seed corpus fuzz/corpus/<target> and the inputs kept by
# earlier runs in build/fuzz/corpus/<target>, where it adds what it finds; a
# crashing input lands in build/fuzz/crashes/<target>/ and fails the script.
# The log of each run is build/fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(json percent utf8 catalog product feed version plist moduleinfo registry handover asset_path
         account redirect backend_reply update_manifest minisign)
which=${1:-all}
seconds=${2:-600}
jobs=${FUZZ_JOBS:-1}

if [ "$which" = all ]; then
  run=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $which "* ]]; then
  run=("$which")
else
  echo "unknown target '$which'; targets: ${targets[*]}" >&2
  exit 2
fi

build=${FUZZ_BUILD:-build/fuzz}
if [ -z "${FUZZ_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DOVLEN_BUILD_FUZZERS=ON -DOVLEN_BUILD_TESTS=OFF -DOVLEN_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build" --target ovlen_fuzzers -j "${BUILD_JOBS:-4}"

fuzz_one() {  # target seconds
  local t=$1 secs=$2
  local work=$build/corpus/$t crashes=$build/crashes/$t log=$build/logs/$t.log
  mkdir -p "$work" "$crashes" "$build/logs"
  local args=(-max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$crashes/")
  local dict=fuzz/dict/$t.dict
  case $t in catalog | product) dict=fuzz/dict/records.dict ;; esac
  [ -f "$dict" ] && args+=(-dict="$dict")
  local status=0
  ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz/fuzz_$t" "${args[@]}" "$work" "fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  local last
  last=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  if [ "$status" -ne 0 ]; then
    echo "FAIL $t (exit $status): see $log"
    grep -E 'ERROR|property broken|Test unit written' "$log" | head -n 5 || true
    return 1
  fi
  echo "ok   $t: ${last:-no final line}"
}
export -f fuzz_one
export build

failed=0
printf '%s\n' "${run[@]}" | xargs -P "$jobs" -I{} bash -c "fuzz_one {} $seconds" || failed=1
exit $failed
