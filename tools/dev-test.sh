#!/usr/bin/env bash
# For working on one part: builds the 64-bit test build in a folder of its own and runs
# the tests whose names match a pattern under a Wine session of its own, so several
# people can work in one checkout at once. Optionally the native sanitizer build too,
# or the 32-bit test build under the emulated 32-bit Wine instead of the 64-bit one.
#   tools/dev-test.sh <name> [ctest -R pattern] [--native] [--i686]
# Builds in build/dev-<name>-x64 (build/dev-<name>-i686, build/dev-<name>-native).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=$1; pattern=${2:-.}
native=0 win=x64
for opt in "${@:3}"; do
  case $opt in
    --native) native=1 ;;
    --i686) win=i686 ;;
    *) echo "dev-test: unknown option $opt" >&2; exit 2 ;;
  esac
done
jobs=$(nproc)
winbuild=$root/build/dev-$name-$win

. "$root/tools/test_builds.sh"
"build_$win" "$winbuild"

status=0
if [ $native -eq 1 ]; then
  nat=$root/build/dev-$name-native
  build_native "$nat"
  ctest --test-dir "$nat" -j"$jobs" --output-on-failure --no-tests=ignore -R "$pattern" </dev/null || status=1
fi

start_test_wine "$winbuild"
ctest --test-dir "$winbuild" -j"$jobs" --output-on-failure --no-tests=ignore -R "$pattern" </dev/null || status=1
exit $status
