# Sourced by the test scripts: one Wine prefix, one persistent wineserver and one Xvfb
# display for a whole test run.
#   wine_session_start <prefix folder> [loader]   exports WINEPREFIX, WINEDEBUG, DISPLAY,
#                                                 WINE_LOADER, ...
#   wine_session_stop                             (also run on exit)
# The loader is the host's wine64 unless another is given; the emulated 32-bit one
# (tools/wine32_root.sh) gets a 32-bit prefix of its own.
# stdin/stdout/stderr of the background services go to /dev/null: they must not hold
# the test runner's pipes open.

WINE_SERVER=/usr/lib/wine/wineserver

wine_session_start() {
  # Wine's own error lines stay on (only its "fixme" notes are off): a process that dies
  # while Wine starts it says why only there, and a test shows its output when it fails.
  export WINEPREFIX=$1 WINEDEBUG=${WINEDEBUG:-fixme-all} WINEDLLOVERRIDES="mscoree,mshtml="
  export WINE_LOADER=${2:-/usr/lib/wine/wine64}
  local win32=0
  [ "$WINE_LOADER" = /usr/lib/wine/wine64 ] || win32=1
  # The host's 64-bit wineserver serves the emulated 32-bit clients too; the prefix is
  # plain 32-bit, made by its first (32-bit) client.
  if [ $win32 -eq 1 ]; then export WINEARCH=win32; else unset WINEARCH; fi
  # Xvfb picks a free display itself and tells its number once it listens: sessions
  # started at the same moment must not pick the same one, or the first to end takes
  # the other's windows with it.
  local numberFile i
  numberFile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberFile" </dev/null >/dev/null 2>&1 &
  _wine_session_xvfb=$!
  for i in $(seq 1 200); do
    [ -s "$numberFile" ] && break
    sleep 0.05
  done
  export DISPLAY=:$(tr -d '[:space:]' <"$numberFile")
  rm -f "$numberFile"
  if [ "$DISPLAY" = : ]; then
    echo "wine_session: Xvfb did not start" >&2
    return 1
  fi
  trap wine_session_stop EXIT
  mkdir -p "$WINEPREFIX"
  if [ $win32 -eq 1 ]; then
    # user32 imports zlib1.dll, which Wine does not install into a prefix itself;
    # wineboot already needs it.
    mkdir -p "$WINEPREFIX/drive_c/windows/system32"
    cp "$(dirname "$WINE_LOADER")/../i386-linux-gnu/wine/i386-windows/zlib1.dll" \
      "$WINEPREFIX/drive_c/windows/system32/"
  fi
  "$WINE_SERVER" -p </dev/null >/dev/null 2>&1
  "$WINE_LOADER" wineboot -i </dev/null >/dev/null 2>&1
}

wine_session_stop() {
  "$WINE_SERVER" -k </dev/null >/dev/null 2>&1 || true
  [ -n "${_wine_session_xvfb:-}" ] && kill "$_wine_session_xvfb" 2>/dev/null || true
  _wine_session_xvfb=
}
