#!/bin/sh
# Runs a Windows program of the build under Wine, in the Wine prefix PREFIX:
#
#   wine-run.sh [--arch=ARCH] PREFIX PROGRAM [ARGS...]   run PROGRAM, with its exit status
#   wine-run.sh [--arch=ARCH] PREFIX --start             make the prefix, start Wine's server
#   wine-run.sh [--arch=ARCH] PREFIX --stop              stop the server and all it runs
#
# ARCH is the kind of prefix made: win64 (Wine's default, for 64-bit
# programs) or win32 (32-bit programs only; needs 32-bit Wine). A prefix made
# before 32-bit Wine was installed cannot run 32-bit programs, so every build
# folder has a prefix of its own.
#
# Wine keeps a server process (and a few service programs) running for a
# while after the last Windows program ends. Started by a program under
# test, they would hold that program's output pipe open and keep whoever
# reads it (ctest, the build's test discovery) waiting. So the server and
# the services are always started here first, on their own with no pipe of
# the caller's, under a lock so that parallel runs start them only once.
set -eu

case "${1-}" in
--arch=win32 | --arch=win64)
    export WINEARCH="${1#--arch=}"
    shift
    ;;
--arch=*)
    echo "$0: unknown prefix kind ${1#--arch=} (win32 or win64)" >&2
    exit 2
    ;;
esac
if [ $# -lt 2 ]; then
    echo "usage: $0 [--arch=win32|win64] PREFIX PROGRAM [ARGS...] | --start | --stop" >&2
    exit 2
fi

case "$1" in
/*) export WINEPREFIX="$1" ;;
*) export WINEPREFIX="$PWD/$1" ;;
esac
shift
export WINEDEBUG=-all
# No Mono or Gecko installers (they would ask), no menu entries, no display.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# Seconds the server stays up after the last program; --stop ends it sooner.
linger=60

start() {
    mkdir -p "$WINEPREFIX"
    exec 9>"$WINEPREFIX.lock"
    flock 9
    if [ ! -f "$WINEPREFIX/.tavrel-ready" ]; then
        if ! wine wineboot.exe --init </dev/null >"$WINEPREFIX.log" 2>&1 9>&-; then
            cat "$WINEPREFIX.log" >&2
            if [ "${WINEARCH-}" = win32 ]; then
                echo "wine-run.sh: a 32-bit prefix needs 32-bit Wine" \
                    "(Debian: dpkg --add-architecture i386, then apt-get install wine32:i386)" >&2
            fi
            exit 1
        fi
        # The server writes the registry as it exits: wait for a complete prefix.
        wineserver -w 9>&-
        : >"$WINEPREFIX/.tavrel-ready"
    fi
    # Exit status 0: a new server was started (2: one is running already).
    if wineserver -p"$linger" </dev/null >/dev/null 2>&1 9>&-; then
        # The first program of a new server starts Wine's services.
        wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
    exec 9>&-
}

case "$1" in
--start)
    start
    ;;
--stop)
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k >/dev/null 2>&1 || true
        wineserver -w >/dev/null 2>&1 || true
    fi
    ;;
*)
    start
    # Programs of the build machine (a test's script, an imported tool such
    # as Python) run as they are: Wine would start them too, but lose their
    # exit status. They inherit the settings above, so that they can run the
    # build's Windows programs with "wine PROGRAM".
    if [ "$(head -c 2 "$1" 2>/dev/null)" != "MZ" ]; then
        exec "$@"
    fi
    # Under heavy load Wine now and then fails to start a program at all
    # ("ShellExecuteEx failed", status 1, nothing of the program run): that
    # start is tried again, twice at most. Wine's own lines are kept apart to
    # tell; they reach standard error once the program has ended.
    errors=$(mktemp)
    trap 'rm -f "$errors"' EXIT
    tries=0
    while :; do
        status=0
        wine "$@" 2>"$errors" || status=$?
        tries=$((tries + 1))
        if [ "$status" -eq 1 ] && [ "$tries" -lt 3 ] && grep -q "ShellExecuteEx failed" "$errors"; then
            echo "wine-run.sh: Wine did not start $1; trying again" >&2
            continue
        fi
        break
    done
    cat "$errors" >&2
    if [ "$status" -eq 53 ]; then
        echo "wine-run.sh: $1 did not start (status 53): a DLL it needs is not beside it" >&2
    fi
    exit "$status"
    ;;
esac
