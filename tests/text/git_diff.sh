#!/bin/sh
# git diff shows two versions of a program as text through korvala-text, configured as the
# reference (docs/reference.md) says: the changed line, and nothing of the binary.
#   tests/text/git_diff.sh KORVALA_TEXT
set -eu
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "git diff: $*" >&2
  exit 1
}
# A git of its own: no configuration of the machine or the user counts.
export HOME="$work" GIT_CONFIG_NOSYSTEM=1 XDG_CONFIG_HOME="$work/.config" LC_ALL=C.UTF-8
cd "$work"
git init -q repo
cd repo
git config user.name tester
git config user.email tester@example.org
printf '*.rmc diff=korvala\n*.grp diff=korvala\n' >.gitattributes
git config diff.korvala.textconv "$tool"

cat >patrol.txt <<'TEXT'
程序 巡逻
组 出发
  向前 1500
  右前 800
组 返回
  向后 1500
TEXT
"$tool" -o 巡逻.rmc patrol.txt
git add .gitattributes 巡逻.rmc
git commit -qm one
sed 's/右前 800/右前 950/' patrol.txt >patrol2.txt
"$tool" -o 巡逻.rmc patrol2.txt

# The working tree against the last commit, then two commits.
for step in worktree commits; do
  if [ $step = commits ]; then
    git commit -qam two
    git -c core.quotepath=off diff HEAD~1 HEAD >diff.out
  else
    git -c core.quotepath=off diff >diff.out
  fi
  cat diff.out
  grep -qx -- '-  右前 800' diff.out || fail "$step: the old line is not shown"
  grep -qx -- '+  右前 950' diff.out || fail "$step: the new line is not shown"
  grep -qx -- '   向前 1500' diff.out || fail "$step: the context is not shown as text"
  ! grep -q 'Binary files' diff.out || fail "$step: shown as binary"
  [ "$(grep -c '^[-+] ' diff.out)" -eq 2 ] || fail "$step: more lines changed than the one"
done
echo "git diff: the changed line shows"
