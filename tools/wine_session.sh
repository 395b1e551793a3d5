# Sourced by the test scripts: one Wine prefix, one persistent wineserver and one Xvfb
# display for a whole test run.
#   wine_session_start <prefix folder>   exports WINEPREFIX, WINEDEBUG, DISPLAY, ...
#   wine_session_stop                    (also run on exit)
# stdin/stdout/stderr of the background services go to /dev/null: they must not hold
# the test runner's pipes open.

WINE_LOADER=/usr/lib/wine/wine64
WINE_SERVER=/usr/lib/wine/wineserver

wine_session_start() {
  export WINEPREFIX=$1 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
  export WINE_LOADER
  local n
  _wine_session_display=
  for n in $(seq 90 190); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      _wine_session_display=:$n
      break
    fi
  done
  Xvfb "$_wine_session_display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  _wine_session_xvfb=$!
  export DISPLAY=$_wine_session_display
  trap wine_session_stop EXIT
  mkdir -p "$WINEPREFIX"
  "$WINE_SERVER" -p </dev/null >/dev/null 2>&1
  "$WINE_LOADER" wineboot -i </dev/null >/dev/null 2>&1
}

wine_session_stop() {
  "$WINE_SERVER" -k </dev/null >/dev/null 2>&1 || true
  [ -n "${_wine_session_xvfb:-}" ] && kill "$_wine_session_xvfb" 2>/dev/null || true
  _wine_session_xvfb=
}
