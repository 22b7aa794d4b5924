# Source this file to run Windows test programs under Wine: a throw-away
# prefix, a persistent wineserver and one Xvfb display for the whole run.
# Never touches the user's own ~/.wine. Everything is undone when the calling
# shell exits (its own EXIT trap still runs, after ours); on a failed run the
# Xvfb and Wine logs are kept and their folder is printed.
# Returns non-zero, with the log that says why, when Xvfb or the prefix
# cannot be set up.

MT_WINE_ROOT="$(mktemp -d -t mt-wine.XXXXXX)" || return 1

mt_wine_stop() {
    local status="${1:-0}"
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        wineserver -k >/dev/null 2>&1 || true
        # The server may still write into the prefix while it goes down.
        wineserver -w >/dev/null 2>&1 || true
    fi
    if [ -n "${MT_XVFB_PID:-}" ]; then
        kill "$MT_XVFB_PID" >/dev/null 2>&1 || true
        wait "$MT_XVFB_PID" 2>/dev/null || true
    fi
    if [ "$status" -eq 0 ]; then
        rm -rf "$MT_WINE_ROOT"
    else
        rm -rf "$MT_WINE_ROOT/prefix" "$MT_WINE_ROOT/cache"
        echo "wine-env: logs kept in $MT_WINE_ROOT" >&2
    fi
}

# The caller's EXIT trap, if any, runs after ours.
mt_wine_previous_exit_trap() {
    local t
    t="$(trap -p EXIT)"
    [ -n "$t" ] || return 0
    eval "set -- $t"
    printf '%s' "$3"
}
MT_WINE_PREVIOUS_EXIT_TRAP="$(mt_wine_previous_exit_trap)"
trap 'mt_wine_status=$?; mt_wine_stop "$mt_wine_status"; eval "$MT_WINE_PREVIOUS_EXIT_TRAP"' EXIT

mt_wine_fail() {
    echo "wine-env: $1" >&2
    [ -f "$2" ] && sed 's/^/  | /' "$2" >&2
    return 1
}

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
    MT_XVFB_DISPLAY=""
    for n in $(seq 91 140); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            MT_XVFB_DISPLAY=":$n"
            break
        fi
    done
    [ -n "$MT_XVFB_DISPLAY" ] || { mt_wine_fail "no free X display number in :91-:140" ""; return 1; }
    Xvfb "$MT_XVFB_DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >"$MT_WINE_ROOT/xvfb.log" 2>&1 &
    MT_XVFB_PID=$!
    export DISPLAY="$MT_XVFB_DISPLAY"
    for _ in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X${MT_XVFB_DISPLAY#:}" ] && break
        kill -0 "$MT_XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    if ! kill -0 "$MT_XVFB_PID" 2>/dev/null || [ ! -e "/tmp/.X11-unix/X${MT_XVFB_DISPLAY#:}" ]; then
        mt_wine_fail "Xvfb did not start on $MT_XVFB_DISPLAY" "$MT_WINE_ROOT/xvfb.log"
        return 1
    fi
fi

# A persistent server first (a second one would refuse to start), then the
# prefix is created once and every program reuses both.
mkdir -p "$WINEPREFIX"
if ! wineserver -p >"$MT_WINE_ROOT/wineserver.log" 2>&1; then
    mt_wine_fail "wineserver did not start" "$MT_WINE_ROOT/wineserver.log"
    return 1
fi
if ! wineboot -i >"$MT_WINE_ROOT/wineboot.log" 2>&1; then
    mt_wine_fail "wineboot failed to create the prefix" "$MT_WINE_ROOT/wineboot.log"
    return 1
fi
