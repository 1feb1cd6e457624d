#!/bin/bash
# The info manual as a user reaches it: installed with "cmake --install",
# then read non-interactively with the very command that the last line of
# "--help" names, and through the entry it adds to an info directory.
# Usage: info_test.sh BUILD_DIR TEXINFO_SOURCE PROGRAM
set -u
build=$1 texinfo=$2 program=$3
status=0
fail() { echo "FAIL: $*"; status=1; }
source "$(dirname "$0")/../skip.sh"
require_tool makeinfo texinfo info info install-info install-info
[ -f "$build/doc/wexkit.info" ] ||
  { echo "FAIL: makeinfo is there, but the build made no doc/wexkit.info"; exit 1; }
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C
unset INFOPATH INFO_PRINT_COMMAND

DESTDIR=$tmp/root cmake --install "$build" --prefix "$tmp/usr" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; fail "cmake --install failed"; exit 1; }
infodir=$tmp/root$tmp/usr/share/info
[ "$(ls "$infodir" 2>/dev/null)" = wexkit.info ] ||
  fail "the info directory holds: $(ls "$infodir" 2>&1)"
cmp -s "$infodir/wexkit.info" "$build/doc/wexkit.info" ||
  fail "the installed manual is not the built one"

# The pointer in the help text, taken apart: manual and node.
line=$("$program" --help | sed -n '$p')
re="^For complete documentation, run: info ([a-z]+) '([^']+)'$"
[[ $line =~ $re ]] || { fail "the last line of --help: $line"; exit 1; }
manual=${BASH_REMATCH[1]} node=${BASH_REMATCH[2]}

# node_text WHAT INFO-ARGUMENTS...: the node info shows, which must be the
# one the help text names (info shows the top node when it finds no other).
node_text()
{
  local what=$1
  shift
  if ! out=$(INFOPATH=$infodir info --output=- "$@" 2>"$tmp/err"); then
    fail "$what: info failed: $(cat "$tmp/err")"
    return 1
  fi
  [[ $(sed -n 1p <<<"$out") == "File: $manual.info,  Node: $node,"* ]] ||
    { fail "$what: not the node '$node': $(sed -n 1p <<<"$out")"; return 1; }
  printf '%s\n' "$out"
}

text=$(node_text "info $manual '$node'" "$manual" "$node") && {
  # A few things a user comes for, one per topic the node must cover.
  for want in 'rendle -c 8 -' '_POSIX2_VERSION=200809 rendle -c 8' \
              'cannot open' '--max-unchanged-stats=0' 'file truncated' \
              'has been replaced;  following end of new file' \
              'no files remaining' '==> NAME <==' 'KiB' '--retry' \
              '--pid=PID' 'POSIXLY_CORRECT' 'Exit status' 'Examples'; do
    grep -qF -- "$want" <<<"$text" || fail "the node lacks: $want"
  done
}
node_text "info -f FILE '$node'" -f "$infodir/$manual.info" "$node" >/dev/null

# The whole manual from the build tree, as CONTRIBUTING.md reads it: every
# node, where a plain "info -f FILE -o -" writes the top one alone.
whole=$(info -f "$build/doc/wexkit.info" --subnodes -o - 2>"$tmp/err") ||
  fail "info --subnodes: $(cat "$tmp/err")"
for n in $(sed -n 's/^@node \([^,]*\).*/\1/p' "$texinfo" | tr ' ' '_'); do
  grep -q "^File: $manual.info,  Node: ${n//_/ }," <<<"$whole" ||
    fail "info --subnodes lacks the node ${n//_/ }"
done

# install-info puts an entry in an info directory; "info rendle" then
# leads to the same node.
if install-info --info-dir="$infodir" "$infodir/$manual.info" \
     >"$tmp/log" 2>&1; then
  node_text "info rendle, through the directory entry" rendle >/dev/null
else
  fail "install-info: $(cat "$tmp/log")"
fi
exit $status
