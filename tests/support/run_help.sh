#!/bin/sh
# ./run --help answers for ./run itself and starts nothing: run from a folder holding only a
# copy of it (so that a build, tools/deps or a car it started would leave traces or fail), it
# exits 0, says what ./run does and that other arguments go to the car, and leaves the folder
# and the temporary folder as they were.
#   run_help.sh SOURCE_FOLDER
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree" "$work/tmp"
cp "$1/run" "$work/tree/run"
for ask in --help -h "--speed 4 --help"; do
  # shellcheck disable=SC2086
  out=$(TMPDIR="$work/tmp" DISPLAY= sh "$work/tree/run" $ask) || { echo "run $ask: status $?" >&2; exit 1; }
  case "$out" in *"用法：./run"*"其他参数都交给虚拟小车"*) ;; *) echo "run $ask said: $out" >&2; exit 1 ;; esac
  [ "$(ls -A "$work/tree")" = run ] || { echo "run $ask left: $(ls -A "$work/tree")" >&2; exit 1; }
  [ -z "$(ls -A "$work/tmp")" ] || { echo "run $ask left in TMPDIR: $(ls -A "$work/tmp")" >&2; exit 1; }
done
echo "run --help: answered, nothing started"
