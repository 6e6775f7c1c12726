#!/usr/bin/env bash
# Builds the program and starts it. On Linux the Windows folders the program
# reads are mapped to the desktop's own folders unless they are already set.
#
# A build whose maker addresses are still the defaults can reach no service.
# It is then built with the test-only endpoint overrides and started against
# local stand-ins of the maker's services (tools/local_services), with the
# data of the run kept under build/local/run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh run
cmake -S . -B build/release -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DOVLEN_BUILD_TESTS=OFF -DOVLEN_BUILD_BENCHMARKS=OFF >/dev/null

if [ "$(cat build/release/maker-addresses)" != defaults ]; then
  cmake --build build/release -j "$(nproc)"
  : "${APPDATA:=${XDG_CONFIG_HOME:-$HOME/.config}}"
  : "${LOCALAPPDATA:=${XDG_DATA_HOME:-$HOME/.local/share}}"
  : "${USERPROFILE:=$HOME}"
  : "${CommonProgramFiles:=$HOME/.local/share/ovlen-hub/CommonProgramFiles}"
  export APPDATA LOCALAPPDATA USERPROFILE CommonProgramFiles
  exec build/release/src/lib/ovlen-hub "$@"
fi

build=build/local
cmake -S . -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DOVLEN_BUILD_TESTS=OFF \
  -DOVLEN_BUILD_BENCHMARKS=OFF -DOVLEN_TEST_ENDPOINT_OVERRIDES=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target ovlen-hub ovlen-local-services ovlen-local-reg

run="$PWD/$build/run"
program="$PWD/$build/src/lib/ovlen-hub"
mkdir -p "$run/services" "$run/registry" "$run/home/AppData/Roaming" "$run/home/AppData/Local" "$run/Common Files"

# The services print the variables that point the program at them, then "ready".
exec {services_out}< <(exec "$build/tools/local_services/ovlen-local-services" --state "$run/services" --package "$program")
services=$!
trap 'kill "$services" 2>/dev/null; wait "$services" 2>/dev/null || true' EXIT
ready=
while IFS= read -r -u "$services_out" line; do
  if [ "$line" = ready ]; then ready=1; break; fi
  export "${line?}"
done
if [ -z "$ready" ]; then
  echo "The local stand-ins of the maker's services did not start." >&2
  exit 1
fi

echo "Local stand-ins of the maker's services are in use (data in $run); sign-in codes appear in this terminal."
export APPDATA="$run/home/AppData/Roaming" LOCALAPPDATA="$run/home/AppData/Local" USERPROFILE="$run/home"
export CommonProgramFiles="$run/Common Files" OVLEN_LOCAL_REGISTRY="$run/registry"
export PATH="$PWD/$build/tools/local_services/bin:$PATH"
status=0
"$program" "$@" {services_out}<&- || status=$?
# A self-update restarts the program as a new process of this session: the
# services stay until the last of them has ended.
while pgrep -s 0 -x ovlen-hub >/dev/null; do sleep 1; done
exit "$status"
