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

work=$(mktemp -d)
pid=""
cleanup() {
  status=$?
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

"$car" --headless >"$work/car.log" 2>&1 &
pid=$!
i=0
while ! grep -q '^KORVALA_COM1=' "$work/car.log"; do
  i=$((i + 1))
  [ "$i" -gt 200 ] && { echo "korvala-car did not start:" >&2; cat "$work/car.log" >&2; exit 1; }
  sleep 0.1
done
export "$(grep -m1 '^KORVALA_COM1=' "$work/car.log")"

cp "$bmp" "$work/car.bmp"
(cd "$work" && "$shot" "$before" "$during") || { cat "$work/car.log" >&2; exit 1; }
for f in "$before" "$during"; do
  size=$(wc -c <"$f")
  [ "$size" -gt 10000 ] || { echo "screenshot $f is only $size bytes" >&2; exit 1; }
done
echo "screenshots: $before $during"
