#!/bin/sh
# The virtual car stands on its own: it is built from a copy of the tree that holds only the
# folders it is made of, with no link/, console/, drive/ or send/, so that an include of the
# console's link or a link against it fails here. The car decodes with its own code; sharing
# the link would let one fault pass both sides unseen.
# Usage: stands_alone.sh SOURCE_FOLDER WORK_FOLDER
set -eu
source="$1"
work="$2"
rm -rf "$work/tree"
mkdir -p "$work/tree"
cp "$source/CMakeLists.txt" "$work/tree/"
for folder in car profile roster route script reason cmdline desktop res dist; do
  cp -R "$source/$folder" "$work/tree/"
done
# The same folder every time, so that ccache serves what did not change.
cmake -S "$work/tree" -B "$work/build" -G Ninja -DKORVALA_AREAS=car -DKORVALA_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Debug >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --target korvala_car --parallel 4
# What was built is the car, and it answers.
"$work/build/car/korvala-car" --version
