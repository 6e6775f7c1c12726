#!/usr/bin/env bash
# Builds and runs every test: the C++ tests in a normal build and again under
# AddressSanitizer + UndefinedBehaviorSanitizer, the concurrency tests under
# ThreadSanitizer, a short run of every fuzz target, and the front end's tests.
#
# Each tree builds only what it runs:
#   build/test  gcc, RelWithDebInfo: the program, its tools, every test and a
#               build check of the benchmarks; ctest runs every test.
#   build/asan  clang 16, ASan + UBSan with the fuzzers' instrumentation: every
#               test but the end-to-end ones (label e2e: they drive WebKit and
#               preload a library into the program), and the fuzz targets.
#   build/tsan  clang 16, TSan: the test files that hold concurrency tests
#               (named "Concurren..."), and those tests run.
# The trees are built one after another with every core; the tests of a built
# tree run beside the next build, the end-to-end tests alone at the end. Each stage prints one line with its wall
# time ("stage <name>: <seconds> s, exit <code>"); a table of them closes the
# run. The exit code is non-zero when any stage failed.
#
# Test programs' own code is compiled with less optimisation than the code
# under test (OVLEN_TEST_COMPILE_OPTIONS). Every tree is a unity build: the
# sources of a target are compiled 16 to a unit, which halves the compile time
# (the heavy headers are read once per unit); so two sources of one target must
# not define the same name in an anonymous namespace. ccache is used when the
# machine has it, mold links when it is installed (scripts/deps.sh installs it).
set -uo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

logs=build/ci-logs
mkdir -p "$logs"
: >"$logs/stages"
# stage <name> <command...>: runs the command, prints and records its line.
stage() {
  local name=$1 began=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  local line
  line=$(printf 'stage %-14s %5d s, exit %d (ends at %d s)' "$name:" $((SECONDS - began)) "$status" $((SECONDS - start)))
  echo "$line"
  echo "$line" >>"$logs/stages"
  return "$status"
}

failed=0
stage deps ./scripts/deps.sh test || exit 1

jobs=$(nproc)
# The end-to-end tests each start an X server, WebKit and the program: at most
# half the cores' worth of them at once (the rest of the tests run beside).
e2e_slots=$((jobs / 2 > 0 ? jobs / 2 : 1))
common=(-G Ninja -Wno-dev -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16)
if command -v ccache >/dev/null; then
  common+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if command -v mold >/dev/null; then
  common+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=mold -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=mold)
fi
clang=(-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16)
# Line tables are enough for the stacks that failures print. The sanitizer
# trees are Debug builds (assertions on, -O0: half the compile time of -O1).
sanitized=("${clang[@]}" -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-O0 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1"
           -DOVLEN_BUILD_E2E=OFF -DOVLEN_BUILD_BENCHMARKS=OFF)

configure() {
  cmake -S . -B build/test "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DOVLEN_TEST_COMPILE_OPTIONS=-O1 -DOVLEN_TEST_ENDPOINT_OVERRIDES=ON >/dev/null &&
    cmake -S . -B build/asan "${common[@]}" "${sanitized[@]}" -DOVLEN_BUILD_FUZZERS=ON >/dev/null &&
    cmake -S . -B build/tsan "${common[@]}" "${sanitized[@]}" -DOVLEN_SANITIZE=thread \
      -DOVLEN_TEST_SOURCES_MATCHING=Concurren >/dev/null
}
stage configure configure || exit 1

# The test stages run in the background, each writing its own log, which is
# printed once it has ended.
declare -A pids
background() {  # name command...
  local name=$1
  (stage "$@") >"$logs/$name.log" 2>&1 &
  pids[$name]=$!
}
collect() {  # name: waits for the stage, prints its log
  local status=0
  wait "${pids[$1]}" || status=$?
  cat "$logs/$1.log"
  [ "$status" -eq 0 ] || failed=1
}

echo "{\"version\":{\"major\":1,\"minor\":0},\"local\":[{\"desktop\":[{\"id\":\"slots\",\"slots\":$e2e_slots}]}]}" \
  >"$logs/resources.json"
tests_normal() {
  ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 300 -LE '^e2e$'
}
# The end-to-end tests run last, once the builds and the other tests no longer
# load the machine: under heavy load WebKit's automation has been seen to hold
# a screenshot for minutes. A failed one is run once more, and both runs show
# in the log.
tests_e2e() {
  ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 300 -L '^e2e$' \
    --resource-spec-file "$PWD/$logs/resources.json" --repeat until-pass:2
}
tests_asan() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600 -LE '^e2e$'
}
tests_tsan() {
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 600 -R 'Concurren'
}
# 20 s each on their corpus (FUZZ_SECONDS), two per core side by side (each
# run is bounded by wall time: as on the two-core machine before, 4 at once).
fuzz() {
  FUZZ_BUILD=build/asan FUZZ_JOBS=$((2 * jobs)) ./scripts/fuzz.sh all "${FUZZ_SECONDS:-20}"
}
page_tests() {
  (cd ui && npm test)
}

# The page's tests need none of the trees: they run beside the builds from
# the start (one page at a time on two cores, see ui/tests/browser).
background page page_tests
if stage build-normal cmake --build build/test -j "$jobs"; then
  background tests-normal tests_normal
else
  failed=1
fi
if stage build-asan cmake --build build/asan -j "$jobs" --target ovlen_tests ovlen_fuzzers; then
  background tests-asan tests_asan
else
  failed=1
fi
if stage build-tsan cmake --build build/tsan -j "$jobs" --target ovlen_tests; then
  background tests-tsan tests_tsan
else
  failed=1
fi
for name in tests-normal tests-asan; do
  [ -n "${pids[$name]:-}" ] && collect "$name"
done
# The fuzz targets run once the ASan tests no longer share the cores with them.
if [ -n "${pids[tests-asan]:-}" ]; then
  stage fuzz fuzz || failed=1
fi
for name in page tests-tsan; do
  [ -n "${pids[$name]:-}" ] && collect "$name"
done
if [ -n "${pids[tests-normal]:-}" ]; then
  stage tests-e2e tests_e2e || failed=1
fi

# What failed, once more at the end where it is seen first: the failure lines
# of each failed stage that ran in the background.
while read -r _ name _ _ _ status _; do
  name=${name%:}
  [ "$status" = "0" ] || [ ! -f "$logs/$name.log" ] && continue
  echo "== failures in stage $name (all of it in $logs/$name.log)"
  grep -E -i -e '(^| )(FAIL|failed|×|✗)( |$)' -e 'Error:|Timeout|timed out|\*\*\*' "$logs/$name.log" | head -80
done <"$logs/stages"

echo "== stages (wall time; the test stages ran beside the builds)"
cat "$logs/stages"
echo "total: $((SECONDS - start)) s"
exit "$failed"
