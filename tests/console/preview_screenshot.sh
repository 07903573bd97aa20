#!/bin/sh
# Screenshots of the console with the route preview open, before and during a run, on a
# virtual X server (Xvfb), the virtual car on a pseudo-terminal as COM1:
#
#   tests/console/preview_screenshot.sh PREVIEWSHOT KORVALA-CAR CAR.BMP BEFORE.png DURING.png
#
# PREVIEWSHOT (tests/console/previewshot.cpp) drives the console itself and checks that the
# preview shows the second group out when it takes the second picture.
set -eu
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
shot=$(absolute "$1")
car=$(absolute "$2")
bmp=$(absolute "$3")
before=$(absolute "$4")
during=$(absolute "$5")
if [ -z "${KORVALA_SHOT_INNER:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" env KORVALA_SHOT_INNER=1 "$0" "$@"
fi
# A real X server this time, not the offscreen platform the test suite sets.
export QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0

. "$(dirname "$0")/../support/carshell.sh"

start_car "$work/car.log" "$car" --headless
export KORVALA_COM1="$car_pty"

cp "$bmp" "$work/car.bmp"
(cd "$work" && "$shot" "$before" "$during") || { cat "$work/car.log" >&2; exit 1; }
for f in "$before" "$during"; do
  size=$(wc -c <"$f")
  [ "$size" -gt 10000 ] || { echo "screenshot $f is only $size bytes" >&2; exit 1; }
done
echo "screenshots: $before $during"
