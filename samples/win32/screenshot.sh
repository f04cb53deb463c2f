#!/bin/sh
# Runs the Win32 sample of a Windows build under Wine in a virtual X server
# (Debian: xvfb, x11-utils) and takes a screenshot of it (ImageMagick's
# import):
#
#   samples/win32/screenshot.sh BUILD [OUT.png]
#
# BUILD is the build folder of a Windows preset (build/windows, or a 32-bit
# one such as build/windows-msvc-x86 with WINEARCH=win32); OUT defaults to
# samples/win32/screenshot.png. The sample runs in a Wine prefix of its own,
# BUILD/wine-sample, so that the tests' prefix stays headless.
set -eu
if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD [OUT.png]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
out=${2:-$here/screenshot.png}
program="$build/bin/tavrel_sample.exe"
if [ ! -f "$program" ]; then
    echo "$0: no $program: build the preset first (cmake --build $1)" >&2
    exit 1
fi
for tool in Xvfb xwininfo import wine wineserver; do
    command -v "$tool" >/dev/null || {
        echo "$0: $tool is missing (Debian: xvfb x11-utils imagemagick wine)" >&2
        exit 1
    }
done

work=$(mktemp -d)
xvfb=""
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A display of its own: Xvfb names the free number it took.
Xvfb -displayfd 3 -screen 0 544x272x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export WINEPREFIX="$build/wine-sample" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
[ -f "$WINEPREFIX/system.reg" ] || wine wineboot.exe --init >/dev/null 2>&1 </dev/null

wine "$program" >/dev/null 2>&1 </dev/null &
title="Tavrel: bitmaps from resources"
for _ in $(seq 300); do
    xwininfo -name "$title" >/dev/null 2>&1 && break
    sleep 0.2
done
xwininfo -name "$title" >/dev/null 2>&1 || { echo "$0: the sample's window did not appear" >&2; exit 1; }
sleep 1.5 # a few frames of the movie
window=$(xwininfo -name "$title" | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
import -window "$window" "$out"
echo "$out"
