#!/bin/sh
# Takes a screenshot of korvala-car's live window on a virtual X server while it drives:
#   tests/car/screenshot.sh PATH/TO/korvala-car OUT.png
# It drives one group (forward, forward-left arc, forward, forward-right arc), waits for the
# acknowledgement, then sends a long output step and shoots while output 2 is lit.
set -eu
car=$1
out=$2
if [ -z "${KORVALA_SHOT_INNER:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" env KORVALA_SHOT_INNER=1 "$0" "$@"
fi
# A real X server this time, not the offscreen platform the test suite sets.
unset QT_QPA_PLATFORM

. "$(dirname "$0")/../support/carshell.sh"

start_car "$work/log" "$car" --speed 2
pty=$car_pty
exec 3<>"$pty"
stty raw -echo <&3

# 55 AA 10 00 | 1 1000 | 5 1000 | 1 600 | 9 1500 | checksum EFEC
printf '\125\252\020\000\001\000\350\003\005\000\350\003\001\000\130\002\011\000\334\005\354\357' >&3
ack=$(timeout 20 dd bs=1 count=4 <&3 2>/dev/null | od -An -tx1 | tr -d ' \n')
[ "$ack" = "aa550200" ] || { echo "no acknowledgement (got '$ack')" >&2; cat "$work/log" >&2; exit 1; }

# 55 AA 04 00 | 0x20 8000 | checksum E0A0: output 2 for eight seconds
printf '\125\252\004\000\040\000\100\037\240\340' >&3
sleep 1.5
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out"
size=$(wc -c <"$out")
[ "$size" -gt 10000 ] || { echo "screenshot $out is only $size bytes" >&2; exit 1; }
echo "screenshot written to $out ($size bytes)"
