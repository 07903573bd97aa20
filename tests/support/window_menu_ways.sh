#!/bin/sh
# One list of how the window menu opens: the reference and the English manual page give it in
# English, `korvala --help`, the Chinese manual page, the user guide and the console's own
# messages (res/resource.h) in Chinese, word for word, and no line of theirs that names
# Shift+F10 gives another list.
#   window_menu_ways.sh SOURCE_FOLDER KORVALA
set -eu
src=$1
korvala=$2
en='the Menu key, Shift+F10, Alt+Space (where the desktop leaves it to the window), or a right click on an empty part of the window or on the port list'
zh='菜单键、Shift+F10、Alt+空格（桌面没有占用它时），或在窗口的空白处、串口列表上单击右键'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$korvala" --help >"$work/korvala --help"
status=0
check() {
  list=$1
  file=$2
  grep -qF -- "$list" "$file" || { echo "$file does not give the list: $list"; status=1; }
  if grep -F 'Shift+F10' "$file" | grep -vF -- "$list" >"$work/other"; then
    echo "$file gives another list:"
    cat "$work/other"
    status=1
  fi
}
check "$en" "$src/docs/reference.md"
check "$en" "$src/dist/korvala.1"
check "$zh" "$src/dist/zh_CN/korvala.1"
check "$zh" "$src/docs/user-guide.md"
check "$zh" "$src/res/resource.h"
check "$zh" "$work/korvala --help"
[ "$status" -eq 0 ] && echo "window menu: one list in every place"
exit "$status"
