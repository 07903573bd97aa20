#!/bin/sh
# The manual pages list the options the programs' --help lists, one for one, and the exit
# statuses too: each page's EXIT STATUS entries are the numbers --help gives after 退出状态.
# The Simplified Chinese pages (zh_CN/, sections 选项 and 退出状态) are held to the same.
# Usage: manpages_match.sh DIST_FOLDER PROGRAM...
set -eu
dist="$1"
shift
status=0
for program in "$@"; do
  name="$(basename "$program")"
  for lang in en zh_CN; do
  if [ "$lang" = en ]; then
    page="$dist/$name.1" options_section="OPTIONS" status_section="EXIT STATUS"
  else
    page="$dist/zh_CN/$name.1" options_section="选项" status_section="退出状态"
  fi
  [ -f "$page" ] || { echo "$name: no page $page"; status=1; continue; }
  # --help: the option lines are indented by two spaces and start with a dash.
  from_help="$("$program" --help | grep -E '^  -' | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)"
  # The page: the line after each .TP in OPTIONS names one entry.
  from_page="$(sed -n "/^\\.SH $options_section/,/^\\.SH /p" "$page" | sed -n '/^\.TP/{n;p}' |
    grep -oE '\\-(\\-)?[a-z][a-z\\-]*' | sed 's/\\-/-/g' | sort -u)"
  if [ "$from_help" != "$from_page" ]; then
    echo "$name: --help and $page differ (< --help, > page):"
    listed="$(mktemp)"
    printf '%s\n' "$from_help" >"$listed"
    printf '%s\n' "$from_page" | diff "$listed" - || true
    rm -f "$listed"
    status=1
  fi
  # Exit statuses: --help's block from "退出状态", each number that starts an entry (a line
  # indented by two spaces, or after "：", "；" or "、" on one line); the page's entries after .TP.
  statuses_help="$("$program" --help | sed -n '/^退出状态/,$p' | grep -oE '(^  |：|；|、)[0-9]+' |
    grep -oE '[0-9]+' | sort -un | tr '\n' ' ')"
  statuses_page="$(sed -n "/^\\.SH $status_section/,/^\\.SH /p" "$page" | sed -n '/^\.TP/{n;p}' |
    grep -oE '[0-9]+' | sort -un | tr '\n' ' ')"
  # Both sides list them; a page whose EXIT STATUS is prose lists none and differs.
  if [ -z "$statuses_help" ] || [ "$statuses_help" != "$statuses_page" ]; then
    echo "$name: exit statuses differ: --help lists [$statuses_help], $page lists [$statuses_page]"
    status=1
  fi
  done
done
exit $status
