#!/usr/bin/env bash
# Installs what building and running (scripts/deps.sh run) or also testing
# (scripts/deps.sh test, the default) need on Debian 12: system packages (only
# those missing, so a second run is quick) and the front end's npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

# Building and running the program, with the local stand-ins of the maker's
# services that scripts/run.sh starts.
run_packages=(
  build-essential cmake ninja-build pkg-config git
  libcurl4-openssl-dev nlohmann-json3-dev libplist-dev libssl-dev libbrotli-dev gperf
  libgtk-3-dev libwebkit2gtk-4.1-dev libcpp-httplib-dev procps
)
# The tests (scripts/test.sh): the C++ test frameworks, the end-to-end tests'
# X server and WebDriver, the page's browser tests, the tools the tests call,
# the sanitizer and fuzz builds (clang 16, libFuzzer) and a faster linker.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth webkit2gtk-driver chromium minisign brotli
  clang-16 libfuzzer-16-dev libclang-rt-16-dev mold
)
case ${1:-test} in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac
# The machine may bring its own node and npm; Debian's are the fallback.
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Front-end packages, only when the lock file changed since the last install.
if [ -f ui/package-lock.json ]; then
  stamp=ui/node_modules/.ovlen-lock
  if ! cmp -s ui/package-lock.json "$stamp" 2>/dev/null; then
    (cd ui && PUPPETEER_SKIP_DOWNLOAD=1 PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
    cp ui/package-lock.json "$stamp"
  fi
fi
