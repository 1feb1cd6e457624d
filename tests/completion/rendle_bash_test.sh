#!/bin/bash
# The bash completion, in a bash without any start-up file or the
# bash-completion package: each case sets the words as readline would and
# compares what the function offers, one per line, sorted.
# Usage: rendle_bash_test.sh COMPLETION_FILE
set -u
file=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/logs"
touch "$dir/logs/app.log" "$dir/logs/app.log.1" "$dir/logs/with space" \
      "$dir/logs/star*" "$dir/logs/other"

cd "$dir/logs" && bash --norc --noprofile -s "$file" <<'EOS'
set -u
source "$1" || exit 1
status=0
[ "$(complete -p rendle)" = "complete -F _rendle rendle" ] ||
  { echo "FAIL: not registered: $(complete -p rendle 2>&1)"; status=1; }

# check EXPECTED WORD...: the last word is the one being completed.
check()
{
  local expected=$1
  shift
  COMP_WORDS=(rendle "$@")
  COMP_CWORD=$#
  COMP_LINE="rendle $*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  _rendle rendle "${COMP_WORDS[COMP_CWORD]}" "$prev" >../stray 2>&1
  if [ -s ../stray ]; then
    echo "FAIL: rendle $*: output from the function: $(cat ../stray)"
    status=1
  fi
  rm -f ../stray
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
  if [ "$got" != "$(printf '%b' "$expected")" ]; then
    echo "FAIL: rendle $*"
    echo "  expected: $(printf '%b' "$expected" | tr '\n' ' ')"
    echo "  got:      $(tr '\n' ' ' <<<"$got")"
    status=1
  fi
}

# Readline hands "--follow=" over as three words when "=" breaks words (the
# default), as one when it does not.
check '--follow\n--follow=' --fo
check '--follow\n--follow=' --follow
check 'descriptor\nname' --follow =
check 'descriptor\nname' --follow = ''
check 'name' --follow = n
check 'descriptor' --follow = de
check '' --follow = x
check '--follow=descriptor\n--follow=name' --follow=
check '--follow=name' --follow=na
check '' --lines =
check '' --pid=

check '--max-unchanged-stats=' --max
check '--silent\n--sleep-interval=' --s
check '--verbose\n--version' --ve
check '-f' -q -f
check '-F' -F
check '--bytes=\n--follow\n--follow=\n--help\n--lines=\n--max-unchanged-stats=\n--pid=\n--quiet\n--retry\n--silent\n--sleep-interval=\n--verbose\n--version\n-F\n-c\n-f\n-n\n-q\n-s\n-v' -

# No file names where a number is due.
for opt in -n -c -s --lines --bytes --sleep-interval --pid \
           --max-unchanged-stats -fn; do
  check '' "$opt" ''
  check '' "$opt" app
done

# File names otherwise, whole even with blanks or glob characters; after
# "--" also names that begin with "-".
check 'app.log\napp.log.1' app
check 'app.log\napp.log.1' -n 5 -f app
check 'star*' 'st'
check 'with space' 'wi'
check 'app.log\napp.log.1\nother\nstar*\nwith space' -f ''
touch ./-odd
check '-odd' -- -o
check '' nothing-here
exit $status
EOS
