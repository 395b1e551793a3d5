#!/usr/bin/env bash
# For working on one part: builds the 64-bit test build in a folder of its own and runs
# the tests whose names match a pattern under a Wine session of its own, so several
# people can work in one checkout at once. Optionally the native sanitizer build too.
#   tools/dev-test.sh <name> [ctest -R pattern] [--native]
# Builds in build/dev-<name>-x64 (and build/dev-<name>-native).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=$1; pattern=${2:-.}; native=${3:-}
jobs=$(nproc)
x64=$root/build/dev-$name-x64

prefixes=$("$root/tools/setup.sh" packages x86_64 | awk '$1 == "prefix" {print $3}')
cmake -S "$root" -B "$x64" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-mingw.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIS_TESTS=ON \
  -DVORNIS_DEPS_PREFIXES="$prefixes" \
  -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 >/dev/null
cmake --build "$x64" -j"$jobs"

status=0
if [ "$native" = "--native" ]; then
  nat=$root/build/dev-$name-native
  cmake -S "$root" -B "$nat" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORNIS_TESTS=ON -DVORNIS_SANITIZE=ON -DVORNIS_DIST_DIR="$root/dist" >/dev/null
  cmake --build "$nat" -j"$jobs"
  ctest --test-dir "$nat" -j"$jobs" --output-on-failure --no-tests=ignore -R "$pattern" </dev/null || status=1
fi

. "$root/tools/wine_session.sh"
wine_session_start "$x64/wineprefix"
export VORNIS_TEST_CA_DIR=$x64/test-ca
if [ -x "$root/tests/support/prepare_wine_prefix.sh" ]; then
  "$root/tests/support/prepare_wine_prefix.sh" "$x64"
fi
ctest --test-dir "$x64" -j"$jobs" --output-on-failure --no-tests=ignore -R "$pattern" </dev/null || status=1
exit $status
