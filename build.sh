#!/usr/bin/env bash
# The build command: installs what the build needs on first use, then builds the
# 32-bit deliverables into dist/ (VELOR_DLL.dll, vornissystemcore.pbx, update.exe).
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)

prefixes=$("$root/tools/setup.sh" packages i686 | awk '$1 == "prefix" {print $3}')

cmake -S "$root" -B "$root/build/i686" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DVORNIS_DEPS_PREFIXES="$prefixes" \
  -DCMAKE_INSTALL_PREFIX="$root/dist" >/dev/null
cmake --build "$root/build/i686" -j"$jobs"
rm -rf "$root/dist"
cmake --install "$root/build/i686" >/dev/null
echo "deliverables in $root/dist:"
ls -l "$root/dist"
