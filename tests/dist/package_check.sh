#!/bin/sh
# Checks the Debian package the build made: lintian reports no error, the menu entry and
# the AppStream metainfo validate, every file is where the desktop looks for it, the
# dependencies were computed from the binaries, and the programs run from the unpacked
# package.
#   tests/dist/package_check.sh PACKAGE_FOLDER VERSION
set -eu
folder=$1
version=$2
deb=$(ls -t "$folder"/korvala_"$version"_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "package: no korvala_${version}_*.deb in $folder" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package: $*" >&2
  exit 1
}
echo "package: $deb"

# Warnings are shown; an error, or lintian failing to run, fails the check.
command -v lintian >/dev/null || fail "lintian is not installed (tools/deps installs it)"
status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>"$work/lintian.err" || status=$?
grep -v 'root privileges' "$work/lintian.err" >&2 || true
cat "$work/lintian"
[ "$status" -eq 0 ] || fail "lintian reports errors (status $status)"
! grep -q '^E: ' "$work/lintian" || fail "lintian reports errors"

dpkg-deb -f "$deb" Depends | grep -q 'libqt6core6' || fail "no dependencies computed from the binaries"

dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr
for f in bin/korvala bin/korvala-car \
  share/applications/org.korvala.Korvala.desktop share/metainfo/org.korvala.Korvala.metainfo.xml \
  share/icons/hicolor/scalable/apps/korvala.svg share/icons/hicolor/16x16/apps/korvala.png \
  share/icons/hicolor/48x48/apps/korvala.png share/icons/hicolor/256x256/apps/korvala.png \
  share/korvala/car.bmp share/doc/korvala/copyright share/doc/korvala/changelog.gz; do
  [ -f "$usr/$f" ] || fail "/usr/$f is missing"
done
[ "$(wc -c <"$usr/share/korvala/car.bmp")" -eq 691254 ] || fail "car.bmp is not the 480x480 picture"

# The way in: the user guide F1 opens, with its pictures; the sample programs; the Chinese
# manual pages beside the English. As the package lists them (dpkg -c) and as unpacked.
dpkg-deb -c "$deb" >"$work/contents"
for f in share/korvala/help/user-guide.md share/korvala/help/images/guide-start.png \
  share/korvala/examples/正方形.rmc share/korvala/examples/八字形.rmc share/korvala/examples/巡逻.rmc \
  share/korvala/cars/内置车型.txt share/korvala/plans/示例路线.txt; do
  grep -qF "./usr/$f" "$work/contents" || fail "dpkg -c does not list /usr/$f"
  [ -s "$usr/$f" ] || fail "/usr/$f is missing"
done
sed -n 's/^!\[[^]]*\](\(images\/[^)]*\))$/\1/p' "$usr/share/korvala/help/user-guide.md" >"$work/pictures"
[ -s "$work/pictures" ] || fail "the user guide shows no pictures"
while read -r picture; do
  [ -s "$usr/share/korvala/help/$picture" ] || fail "the user guide's $picture is not installed"
done <"$work/pictures"
"$usr/bin/korvala-text" --check "$usr/share/korvala/plans/示例路线.txt" | grep -q '4 段' ||
  fail "korvala-text does not compile the example plan"
for example in "$usr"/share/korvala/examples/*.rmc; do
  [ "$(wc -c <"$example")" -eq 46836 ] || fail "$example is not a program file"
  "$usr/bin/korvala-text" --check "$example" >/dev/null || fail "korvala-text refuses $example"
done
grep -q '^Exec=korvala --user-folder$' "$usr/share/applications/org.korvala.Korvala.desktop" ||
  fail "the menu entry does not start the console in the user's folder"

# The desktop ties the console's window (class Korvala) to its entry, and files it where a
# school's menu looks.
grep -q '^StartupWMClass=Korvala$' "$usr/share/applications/org.korvala.Korvala.desktop" ||
  fail "the menu entry does not name the console's window class"
grep -q '^Categories=Education;' "$usr/share/applications/org.korvala.Korvala.desktop" ||
  fail "the menu entry is not filed under Education"
for program in korvala korvala-car korvala-send korvala-text; do
  gzip -dc "$usr/share/doc/korvala/changelog.gz" | grep -q "$program" || fail "the changelog does not name $program"
done
desktop-file-validate "$usr/share/applications/org.korvala.Korvala.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$usr/share/metainfo/org.korvala.Korvala.metainfo.xml" || fail "appstreamcli validate"

# Every program: a manual page, and --version with its name and the version, without a display.
for exe in "$usr"/bin/*; do
  name=$(basename "$exe")
  for man in man1 zh_CN/man1; do
    [ -f "$usr/share/man/$man/$name.1.gz" ] || fail "no manual page for $name in $man"
    gzip -t "$usr/share/man/$man/$name.1.gz" || fail "$man/$name.1.gz is damaged"
    grep -qF "./usr/share/man/$man/$name.1.gz" "$work/contents" || fail "dpkg -c does not list $man/$name.1.gz"
  done
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" --version) || fail "$name --version failed"
  case "$out" in *"$version"*) ;; *) fail "$name --version said '$out'" ;; esac
  echo "package: $name --version: $out"
done

# The virtual car from the package previews a small program: one group "demo" of two steps,
# forward 500 ms and right 1000 ms.
group() {
  printf 'demo'
  head -c 27 /dev/zero
  printf '\000\002\000\000\000'
  head -c 32 /dev/zero
  printf '\001\000\364\001'
  head -c 32 /dev/zero
  printf '\010\000\350\003'
  head -c 360 /dev/zero
}
rmc=$work/demo.rmc
{
  printf 'demo'
  head -c 27 /dev/zero
  printf '\000\001\000\000\000'
  group
  head -c $((99 * 468)) /dev/zero
} >"$rmc"
[ "$(wc -c <"$rmc")" -eq 46836 ] || fail "the test program is not 46836 bytes"
"$usr/bin/korvala-car" --preview "$rmc" --route "$work/demo.svg" >"$work/preview" || fail "korvala-car --preview failed"
cat "$work/preview"
grep -q '1 组，2 步' "$work/preview" || fail "the preview did not count the program's group and its two steps"
grep -q '<polyline' "$work/demo.svg" || fail "the preview drew no route"
echo "package: checked"
