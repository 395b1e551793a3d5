#!/usr/bin/env bash
# The test command: installs what it needs on first use, builds the deliverables
# (their export tables are checked), the 64-bit Windows test build (run under Wine,
# with Xvfb for windows) and the native sanitizer build of the portable cores, runs
# every test, and exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)
build=$root/build

"$root/build.sh"
prefixes=$("$root/tools/setup.sh" packages x86_64 | awk '$1 == "prefix" {print $3}')

wine_loader=/usr/lib/wine/wine64
cmake -S "$root" -B "$build/x64" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-mingw.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIS_TESTS=ON \
  -DVORNIS_DEPS_PREFIXES="$prefixes" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine_loader" >/dev/null
cmake --build "$build/x64" -j"$jobs"

cmake -S "$root" -B "$build/native" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIS_TESTS=ON -DVORNIS_SANITIZE=ON \
  -DVORNIS_DIST_DIR="$root/dist" >/dev/null
cmake --build "$build/native" -j"$jobs"

# One Wine prefix of our own, one persistent wineserver and one Xvfb for the run.
# stdin/stdout/stderr on /dev/null: Wine's background services must not hold ctest's
# pipes open.
export WINEPREFIX=$build/x64/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINE_LOADER=$wine_loader
display=
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
cleanup() {
  /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
"$wine_loader" wineboot -i </dev/null >/dev/null 2>&1
[ -x "$root/tests/support/prepare_wine_prefix.sh" ] && "$root/tests/support/prepare_wine_prefix.sh"

passed=0 failed=0 status=0
run_ctest() {
  local dir=$1 log
  log=$(mktemp)
  echo "== ctest in $dir"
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
run_ctest "$build/x64"
run_ctest "$build/native"

echo
echo "tests: $passed passed, $failed failed"
[ "$status" -eq 0 ] && [ "$failed" -eq 0 ]
