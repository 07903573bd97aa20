# Sourced by the screenshot scripts: a scratch folder and a virtual car on a pseudo-terminal,
# both gone when the script exits.
#   start_car LOG CAR [ARGS...]  starts CAR, waits for its wiring line in LOG and sets
#                                $car_pty to the pseudo-terminal it serves.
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

start_car() {
  log=$1
  shift
  "$@" >"$log" 2>&1 &
  pid=$!
  i=0
  while ! grep -q '^KORVALA_COM1=' "$log"; do
    i=$((i + 1))
    [ "$i" -gt 200 ] && { echo "korvala-car did not start:" >&2; cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  car_pty=$(sed -n 's/^KORVALA_COM1=//p' "$log")
}
