#!/bin/sh
# The user guide's pictures, from the real console and the virtual car on a virtual X server
# (Xvfb) with a window manager (openbox), at 1920x1080, as ./run places them:
#
#   tests/console/guide_screenshots.sh [BUILD] [OUTPUT_FOLDER]
#
# BUILD defaults to build/ (./test makes it), OUTPUT_FOLDER to docs/images/. With
# KORVALA_WINDOWS=NAME it takes one picture instead, guide-NAME.png, with every window of the
# console's own open (KORVALA_SCREEN=1366x768 picks the screen, KORVALA_CAR_ARGS the car's
# options, such as --listen 127.0.0.1:0).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$(mkdir -p "${2:-$root/docs/images}" && cd "${2:-$root/docs/images}" && pwd)
if [ -z "${KORVALA_SHOT_INNER:-}" ]; then
  cmake --build "$build" --target korvala_guideshot korvala_car korvala_carbmp korvala_examples korvala_guide >/dev/null
  exec xvfb-run -a -s "-screen 0 ${KORVALA_SCREEN:-1920x1080}x24 -nolisten tcp" env KORVALA_SHOT_INNER=1 "$0" "$build" "$out"
fi
export QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0
command -v openbox >/dev/null || { echo "guide_screenshots: openbox is not installed" >&2; exit 1; }
openbox >/dev/null 2>&1 &
wm=$!
. "$root/tests/support/carshell.sh"
trap 'kill $wm 2>/dev/null; cleanup' EXIT
# shellcheck disable=SC2086
start_car "$work/car.log" "$build/car/korvala-car" --with-console ${KORVALA_CAR_ARGS:-}
export KORVALA_COM1="$car_pty"
i=0
until grep -q '^KORVALA_CAR_WINDOW=' "$work/car.log"; do
  i=$((i + 1))
  [ "$i" -gt 100 ] && { echo "the car's window did not show" >&2; exit 1; }
  sleep 0.1
done
export KORVALA_CAR_WINDOW="$(sed -n 's/^KORVALA_CAR_WINDOW=//p' "$work/car.log")"
cp "$build/car.bmp" "$build/examples/巡逻.rmc" "$work/"
chmod u+w "$work/巡逻.rmc"
(cd "$work" && "$build/tests/console/korvala_guideshot" "$out" ${KORVALA_WINDOWS:+--windows "$KORVALA_WINDOWS"})
