#!/usr/bin/env bash
# Builds and runs every test: the C++ tests in a normal build and again under
# AddressSanitizer + UndefinedBehaviorSanitizer, the concurrency tests under
# ThreadSanitizer, a short run of every fuzz target, and the front end's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh

jobs=$(nproc)
configure() {  # folder, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
}

echo "== build"
# The test build reads the test-only endpoint overrides, so the end-to-end
# tests can point the program at local stand-ins; no release build does.
configure build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVLEN_TEST_ENDPOINT_OVERRIDES=ON
cmake --build build/test -j "$jobs"
echo "== tests"
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 300

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DOVLEN_SANITIZE=address -DOVLEN_BUILD_BENCHMARKS=OFF
cmake --build build/asan -j "$jobs"
# The end-to-end tests (label e2e) drive the real program through WebKit and
# preload a library into it; they run in the normal build only.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600 -LE '^e2e$'

echo "== concurrency tests under ThreadSanitizer"
configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DOVLEN_SANITIZE=thread -DOVLEN_BUILD_BENCHMARKS=OFF
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 600 -R 'Concurren'

echo "== fuzz targets, 20 s each on their corpus (clang 16, libFuzzer + ASan + UBSan)"
FUZZ_JOBS=4 ./scripts/fuzz.sh all 20

if [ -x ui/node_modules/.bin/vitest ] || [ -f ui/package.json ]; then
  if [ -f ui/package.json ] && grep -q '"test"' ui/package.json; then
    echo "== front-end tests"
    (cd ui && npm test)
  fi
fi
