#!/usr/bin/env bash
# Builds the program and starts it. On Linux the Windows folders the program
# reads are mapped to the desktop's own folders unless they are already set.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build/release -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DOVLEN_BUILD_TESTS=OFF -DOVLEN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"

: "${APPDATA:=${XDG_CONFIG_HOME:-$HOME/.config}}"
: "${LOCALAPPDATA:=${XDG_DATA_HOME:-$HOME/.local/share}}"
: "${USERPROFILE:=$HOME}"
: "${CommonProgramFiles:=$HOME/.local/share/ovlen-hub/CommonProgramFiles}"
export APPDATA LOCALAPPDATA USERPROFILE CommonProgramFiles
exec build/release/src/lib/ovlen-hub "$@"
