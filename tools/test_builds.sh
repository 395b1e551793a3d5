# Sourced by the test scripts: the test builds and the Wine sessions they run in.
#   build_x64 <folder>       64-bit Windows test build (run under the host's Wine)
#   build_i686 <folder>      32-bit Windows test build: the shipped build's toolchain and
#                            flags with the tests, run under the emulated 32-bit Wine
#   build_native <folder>    native build of the portable cores with the sanitizers
#   start_test_wine <folder> Wine session in <folder>/wineprefix with the test fixtures,
#                            with the loader that the build in <folder> runs its tests with
# Expects $root (the checkout) and $jobs.

build_x64() {
  local prefixes
  prefixes=$("$root/tools/setup.sh" packages x86_64 | awk '$1 == "prefix" {print $3}')
  cmake -S "$root" -B "$1" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIS_TESTS=ON \
    -DVORNIS_DEPS_PREFIXES="$prefixes" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 >/dev/null
  cmake --build "$1" -j"$jobs"
}

build_i686() {
  local setup prefixes loader
  setup=$("$root/tools/setup.sh" packages i686 wine32)
  prefixes=$(awk '$1 == "prefix" {print $3}' <<<"$setup")
  loader=$(awk '$1 == "wine32" {print $2}' <<<"$setup")
  # Release, as build.sh builds what ships. Emulated code runs about ten times slower
  # when it computes, so the time-outs that guard against hangs are four times longer.
  cmake -S "$root" -B "$1" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVORNIS_TESTS=ON -DVORNIS_TEST_TIMEOUT_SCALE=4 \
    -DVORNIS_DEPS_PREFIXES="$prefixes" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$loader" >/dev/null
  cmake --build "$1" -j"$jobs"
}

build_native() {
  cmake -S "$root" -B "$1" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIS_TESTS=ON -DVORNIS_SANITIZE=ON \
    -DVORNIS_DIST_DIR="$root/dist" >/dev/null
  cmake --build "$1" -j"$jobs"
}

start_test_wine() {
  local loader
  loader=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$1/CMakeCache.txt")
  . "$root/tools/wine_session.sh"
  wine_session_start "$1/wineprefix" "$loader"
  # The factor of the build's time-outs also lengthens the tests' own waits.
  export VORNIS_TEST_TIMEOUT_SCALE
  VORNIS_TEST_TIMEOUT_SCALE=$(sed -n 's/^VORNIS_TEST_TIMEOUT_SCALE:[A-Z]*=//p' "$1/CMakeCache.txt")
  VORNIS_TEST_TIMEOUT_SCALE=${VORNIS_TEST_TIMEOUT_SCALE:-1}
  # Test fixtures that live in the Wine prefix (a test certificate authority, ...).
  export VORNIS_TEST_CA_DIR=$1/test-ca
  if [ -x "$root/tests/support/prepare_wine_prefix.sh" ]; then
    "$root/tests/support/prepare_wine_prefix.sh" "$1"
  fi
}
