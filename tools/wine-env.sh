# Source this file to run Windows test programs under Wine: a throw-away
# prefix, a persistent wineserver and one Xvfb display for the whole run.
# Never touches the user's own ~/.wine. Call mt_wine_stop (or let the
# EXIT trap do it) when done.

MT_WINE_ROOT="$(mktemp -d -t mt-wine.XXXXXX)"
export WINEPREFIX="$MT_WINE_ROOT/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# Keep Wine's files, and everything the tests write to "home" folders, out of
# the real home folder.
export HOME="$MT_WINE_ROOT/home"
mkdir -p "$HOME"
export XDG_CACHE_HOME="$MT_WINE_ROOT/cache"
export XDG_CONFIG_HOME="$MT_WINE_ROOT/config"
export XDG_DATA_HOME="$MT_WINE_ROOT/data"

if [ -z "${MT_KEEP_DISPLAY:-}" ]; then
  for n in $(seq 91 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      MT_XVFB_DISPLAY=":$n"
      break
    fi
  done
  Xvfb "$MT_XVFB_DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >"$MT_WINE_ROOT/xvfb.log" 2>&1 &
  MT_XVFB_PID=$!
  export DISPLAY="$MT_XVFB_DISPLAY"
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X${MT_XVFB_DISPLAY#:}" ] && break
    sleep 0.1
  done
fi

mt_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "${MT_XVFB_PID:-}" ] && kill "$MT_XVFB_PID" >/dev/null 2>&1 || true
  rm -rf "$MT_WINE_ROOT"
}
trap mt_wine_stop EXIT

# Create the prefix once, then keep the server alive between programs.
wineboot -i >"$MT_WINE_ROOT/wineboot.log" 2>&1 || true
wineserver -p >/dev/null 2>&1 || true
