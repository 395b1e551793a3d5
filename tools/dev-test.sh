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

. "$root/tools/test_builds.sh"
build_x64 "$x64"

status=0
if [ "$native" = "--native" ]; then
  nat=$root/build/dev-$name-native
  build_native "$nat"
  ctest --test-dir "$nat" -j"$jobs" --output-on-failure --no-tests=ignore -R "$pattern" </dev/null || status=1
fi

start_test_wine "$x64"
ctest --test-dir "$x64" -j"$jobs" --output-on-failure --no-tests=ignore -R "$pattern" </dev/null || status=1
exit $status
