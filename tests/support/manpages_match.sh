#!/bin/sh
# The manual pages list the options the programs' --help lists, one for one.
# Usage: manpages_match.sh DIST_FOLDER PROGRAM...
set -eu
dist="$1"
shift
status=0
for program in "$@"; do
  name="$(basename "$program")"
  page="$dist/$name.1"
  # --help: the option lines are indented by two spaces and start with a dash.
  from_help="$("$program" --help | grep -E '^  -' | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)"
  # The page: the line after each .TP in OPTIONS names one entry.
  from_page="$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed -n '/^\.TP/{n;p}' |
    grep -oE '\\-(\\-)?[a-z][a-z\\-]*' | sed 's/\\-/-/g' | sort -u)"
  if [ "$from_help" != "$from_page" ]; then
    echo "$name: --help and $page differ (< --help, > page):"
    listed="$(mktemp)"
    printf '%s\n' "$from_help" >"$listed"
    printf '%s\n' "$from_page" | diff "$listed" - || true
    rm -f "$listed"
    status=1
  fi
done
exit $status
