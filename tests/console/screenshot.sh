#!/bin/sh
# Takes a screenshot of the console on a virtual X server (Xvfb): every control in its
# place, the Chinese texts, and the car picture inside the frame of the direction pad.
#
#   tests/console/screenshot.sh [OUTPUT.png]
#
# Uses the build tree in $KORVALA_BUILD (default: build/, as ./test makes it), building
# the console and the screen grabber there first. The console runs in a scratch folder
# holding car.bmp. KORVALA_SCREEN=1366x768 picks the virtual screen's size; FONTCONFIG_FILE
# a font set-up of its own.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVALA_BUILD:-$root/build}
out=${1:-$PWD/korvala-console.png}
case "$out" in /*) ;; *) out=$PWD/$out ;; esac

[ -f "$build/CMakeCache.txt" ] || { echo "screenshot: no build in $build (run ./test first)" >&2; exit 1; }
cmake --build "$build" --target korvala korvala_screengrab korvala_carbmp >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/car.bmp" "$work/"

# Inside the X server: start the console, give it time to show, grab the screen, stop it.
export KORVALA_CONSOLE="$build/console/korvala" KORVALA_GRAB="$build/tests/console/korvala_screengrab"
export KORVALA_WORK="$work" KORVALA_OUT="$out" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0
xvfb-run -a -s "-screen 0 ${KORVALA_SCREEN:-1280x1024}x24 -nolisten tcp" sh -c '
  cd "$KORVALA_WORK"
  "$KORVALA_CONSOLE" & console=$!
  sleep 3
  "$KORVALA_GRAB" "$KORVALA_OUT"; status=$?
  kill $console 2>/dev/null; wait $console 2>/dev/null
  exit $status'
echo "screenshot: $out"
