#!/usr/bin/env bash
# Installs what the build and the tests need, once per machine:
#   tools/setup.sh [packages] [i686] [x86_64] [native] [wine32]
# - packages: Debian packages (cross compilers, Wine, Xvfb, test peers).
# - i686 / x86_64: zlib comes from Debian's mingw package; OpenSSL and minizip are
#   built from Debian's source packages and googletest from /usr/src/googletest,
#   into a cache outside the checkout, keyed by target and source version.
# - native: the Linux packages that the sanitizer build of the portable cores uses.
# - wine32: an emulated 32-bit Wine for the 32-bit test build (see tools/wine32_root.sh).
# Prints the cache prefix of each target it was asked for as "prefix <target> <dir>",
# and for wine32 the loader to run 32-bit programs with as "wine32 <loader>".
set -euo pipefail
shopt -s inherit_errexit

here=$(cd "$(dirname "$0")" && pwd)
cache=${VORNIS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vornis-deps}
jobs=$(nproc)

# wine64-preloader: without it Wine reserves its fixed addresses only after the C
# library has mapped its own heap, which now and then already covers one of them, and
# the process dies at its start ("failed to map the shared user data").
apt_packages=(
  cmake ninja-build make pkg-config dpkg-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 mingw-w64-tools
  libz-mingw-w64-dev
  wine wine64 wine64-preloader xvfb xauth x11-apps imagemagick fonts-wqy-microhei
  googletest libgtest-dev libgmock-dev zlib1g-dev libminizip-dev libssl-dev
  python3 python3-aiosmtpd openssl zip unzip perl
)

log() { echo "setup: $*" >&2; }

need_apt_update=1
apt_install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ $need_apt_update -eq 1 ]; then
    log "apt-get update"
    apt-get update -qq >/dev/null
    need_apt_update=0
  fi
  log "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

enable_deb_src() {
  local f=/etc/apt/sources.list.d/vornis-deb-src.sources
  grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && return 0
  grep -qs '^deb-src ' /etc/apt/sources.list && return 0
  log "enabling Debian source packages"
  cat > "$f" <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt-get update -qq >/dev/null
  need_apt_update=0
}

src_version() { apt-cache showsrc "$1" | awk '/^Version:/ {print $2; exit}'; }

# Unpacks Debian's source of $1 once into $cache/src and prints the folder.
fetch_source() {
  local pkg=$1 ver=$2 dir="$cache/src/$1-${2//[:~]/_}"
  if [ ! -f "$dir/.unpacked" ]; then
    log "fetching the source of $pkg $ver"
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq "$pkg=$ver" >/dev/null 2>&1)
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

build_openssl() {
  local target=$1 prefix=$2 ver src work platform
  ver=$(src_version openssl); src=$(fetch_source openssl "$ver")
  local out="$prefix/openssl-${ver//[:~]/_}"
  if [ ! -f "$out/.done" ]; then
    # Debian's 32-bit assembler sources assume ELF PIC relocations that PE cannot hold.
    local extra=()
    case $target in i686) platform=mingw; extra=(no-asm) ;; x86_64) platform=mingw64 ;; esac
    log "building OpenSSL $ver for $target (a few minutes, once)"
    work=$(mktemp -d)
    cp -a "$src/." "$work/"
    (cd "$work" &&
      ./Configure "$platform" --cross-compile-prefix="$target-w64-mingw32-" \
        no-shared no-tests "${extra[@]}" --prefix="$out" --libdir=lib >/dev/null &&
      make -j"$jobs" build_libs >/dev/null 2>&1 &&
      make install_dev >/dev/null 2>&1)
    rm -rf "$work"
    touch "$out/.done"
  fi
  echo "$out"
}

build_minizip() {
  local target=$1 prefix=$2 ver src
  ver=$(src_version zlib); src=$(fetch_source zlib "$ver")
  local out="$prefix/minizip-${ver//[:~]/_}"
  if [ ! -f "$out/.done" ]; then
    log "building minizip $ver for $target"
    local work cc="$target-w64-mingw32-gcc"
    work=$(mktemp -d)
    mkdir -p "$out/include/minizip" "$out/lib"
    for f in ioapi unzip zip; do
      "$cc" -O2 -DNOCRYPT=0 -c "$src/contrib/minizip/$f.c" -o "$work/$f.o"
    done
    "$target-w64-mingw32-ar" rcs "$out/lib/libminizip.a" "$work"/*.o
    cp "$src"/contrib/minizip/{ioapi,unzip,zip,crypt}.h "$out/include/minizip/"
    rm -rf "$work"
    touch "$out/.done"
  fi
  echo "$out"
}

build_gtest() {
  local target=$1 prefix=$2 ver
  ver=$(dpkg-query -W -f='${Version}' googletest)
  local out="$prefix/googletest-${ver//[:~]/_}"
  if [ ! -f "$out/.done" ]; then
    log "building googletest $ver for $target"
    local work; work=$(mktemp -d)
    cmake -S /usr/src/googletest -B "$work" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/toolchain-$target-mingw.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" \
      -Dgtest_force_shared_crt=ON >/dev/null
    cmake --build "$work" -j"$jobs" >/dev/null
    cmake --install "$work" >/dev/null
    rm -rf "$work"
    touch "$out/.done"
  fi
  echo "$out"
}

setup_target() {
  local target=$1 prefix="$cache/$1"
  mkdir -p "$prefix"
  local ossl mz gt
  ossl=$(build_openssl "$target" "$prefix")
  mz=$(build_minizip "$target" "$prefix")
  gt=$(build_gtest "$target" "$prefix")
  echo "prefix $target $ossl;$mz;$gt"
}

[ $# -gt 0 ] || set -- packages
did_packages=0
for what in "$@"; do
  if [ $did_packages -eq 0 ]; then
    apt_install "${apt_packages[@]}"
    did_packages=1
  fi
  case $what in
    packages|native) ;;
    i686|x86_64) enable_deb_src; setup_target "$what" ;;
    wine32) echo "wine32 $(VORNIS_DEPS_CACHE=$cache "$here/wine32_root.sh")" ;;
    *) echo "setup: unknown target $what" >&2; exit 2 ;;
  esac
done
