#!/usr/bin/env bash
# Sets up, once per Wine version, a 32-bit Wine that runs under QEMU's user-mode
# emulation, for the 32-bit test build: these machines cannot execute 32-bit code
# themselves, so neither 32-bit Linux programs nor Wine's WoW64 work natively.
#   tools/wine32_root.sh     (tools/setup.sh wine32 calls it)
# Prints the loader to run 32-bit Windows programs with: <root>/usr/lib/wine/wine-qemu.
#
# - QEMU: qemu-user from bookworm-backports (static binaries). Bookworm's own 7.2
#   corrupts the start of new threads.
# - Wine: Debian's i386 packages of exactly the host's Wine version (the host's 64-bit
#   wineserver serves the 32-bit clients, so the protocol must match) with everything
#   they depend on, plus Mesa's GL (the video renderer needs it for its presenter).
#   They are unpacked into a private root in the dependency cache with a private apt
#   state: the host's package set and its /usr/bin/wine stay as they are.
# - The root has its own library cache, so the emulated loader never reads the host's;
#   its fonts are the host's.
# - Wine re-executes "<loader folder>/<basename of argv[0]>" for every new process, so
#   the loader is started as "wine-qemu", a script beside it that enters QEMU again.
set -euo pipefail
shopt -s inherit_errexit

cache=${VORNIS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vornis-deps}
log() { echo "setup: $*" >&2; }

enable_backports() {
  local f=/etc/apt/sources.list.d/vornis-backports.sources
  grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/ && return 0
  log "enabling bookworm-backports"
  cat > "$f" <<'SRC'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt-get update -qq >/dev/null
}

install_qemu() {
  local ver
  ver=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || true)
  # Epoch 1, major version 10 or later.
  [[ $ver =~ ^1:([0-9]+)\. ]] && [ "${BASH_REMATCH[1]}" -ge 10 ] && return 0
  enable_backports
  log "installing qemu-user from bookworm-backports"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -t bookworm-backports qemu-user >/dev/null
}

# The i386 packages of Wine $1 and all they need, unpacked into $2.
make_root() {
  local ver=$1 root=$2 work="$cache/wine32/apt"
  rm -rf "$work" && mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/debs"
  : > "$work/status"
  cat > "$work/sources.list" <<'SRC'
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
SRC
  # An apt of its own: i386 only, its own lists and an empty package state, so that a
  # simulated installation names every package the root needs.
  local apt=(-o APT::Architecture=i386 -o APT::Architectures::=i386
    -o Dir::State="$work" -o Dir::State::Lists="$work/lists" -o Dir::State::status="$work/status"
    -o Dir::Cache="$work" -o Dir::Cache::archives="$work/archives"
    -o Dir::Etc::sourcelist="$work/sources.list" -o Dir::Etc::sourceparts=-
    -o Dir::Etc::preferencesparts=- -o APT::Get::Install-Recommends=false
    -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  log "fetching the i386 packages of Wine $ver (once)"
  apt-get "${apt[@]}" update -qq >/dev/null
  apt-get "${apt[@]}" install -s "wine32=$ver" "libwine=$ver" \
      libgl1 libglx-mesa0 libgl1-mesa-dri 2>/dev/null |
    awk '$1 == "Inst" {sub(/^\(/, "", $3); print $2 "=" $3}' > "$work/packages"
  grep -q "^wine32=$ver\$" "$work/packages" || { log "no i386 Wine $ver"; exit 1; }
  (cd "$work/debs" && xargs apt-get "${apt[@]}" download -qq < "$work/packages" >/dev/null 2>&1)
  rm -rf "$root" && mkdir -p "$root"
  local deb
  for deb in "$work/debs"/*.deb; do dpkg-deb -x "$deb" "$root"; done
  rm -rf "$work"

  # The host's fonts, the ones the 64-bit run draws with (for instance the updater
  # dialog's replacement for its Chinese font). Their fontconfig caches for 32-bit
  # land in the host's cache folder beside the 64-bit ones, as on a multiarch system.
  rm -rf "$root/usr/share/fonts" && ln -s /usr/share/fonts "$root/usr/share/fonts"
  echo 'include /etc/ld.so.conf.d/*.conf' > "$root/etc/ld.so.conf"
  ldconfig -r "$root"
  # user32 needs zlib1.dll, which Debian's Wine takes from the mingw zlib package.
  cp /usr/i686-w64-mingw32/lib/zlib1.dll "$root/usr/lib/i386-linux-gnu/wine/i386-windows/"
  cat > "$root/usr/lib/wine/wine-qemu" <<SCRIPT
#!/bin/sh
# Every Wine process, the first and each one Wine starts, runs in the emulator.
WINELOADERNOEXEC=1 exec $(command -v qemu-i386) -L "$root" -0 "\$0" "$root/usr/lib/wine/wine" "\$@"
SCRIPT
  chmod +x "$root/usr/lib/wine/wine-qemu"
}

install_qemu
ver=$(dpkg-query -W -f='${Version}' wine64)
root="$cache/wine32/wine-${ver//[:~]/_}"
if [ ! -f "$root/.done" ]; then
  make_root "$ver" "$root"
  touch "$root/.done"
fi
echo "$root/usr/lib/wine/wine-qemu"
