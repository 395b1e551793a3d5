#!/usr/bin/env bash
# The test command: installs what it needs on first use, builds the deliverables
# (their export tables are checked), the 64-bit Windows test build (run under Wine,
# with Xvfb for windows), the 32-bit Windows test build (the shipped build with the
# tests, run under an emulated 32-bit Wine) and the native sanitizer build of the
# portable cores, runs every test, and exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)
build=$root/build

"$root/build.sh"
. "$root/tools/test_builds.sh"
build_x64 "$build/x64"
build_i686 "$build/i686-tests"
build_native "$build/native"

passed=0 failed=0 status=0
run_ctest() {
  local dir=$1 log
  log=$(mktemp)
  echo "== ctest in $dir"
  # Every test counts on its first run: a failure is a fault to find, never retried.
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --no-tests=ignore </dev/null | tee "$log" || status=1
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    local total fail
    fail=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - fail)); failed=$((failed + fail))
  fi
  rm -f "$log"
}
# One Wine session at a time, each ended before the next starts.
for dir in "$build/x64" "$build/i686-tests"; do
  start_test_wine "$dir"
  run_ctest "$dir"
  wine_session_stop
done
run_ctest "$build/native"

echo
echo "tests: $passed passed, $failed failed"
[ "$status" -eq 0 ] && [ "$failed" -eq 0 ]
