#!/bin/bash
# The fish completion, in a fish without any configuration: each case asks
# fish what it would complete on a command line ("complete -C") and compares
# the words, without their descriptions, one per line, sorted.
# Usage: rendle_fish_test.sh COMPLETION_FILE
set -u
file=$(realpath -- "$1") || exit 1
source "$(dirname "$0")/../skip.sh"
require_tool fish fish
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/logs" "$dir/home"
touch "$dir/logs/app.log" "$dir/logs/app.log.1" "$dir/logs/with space" \
      "$dir/logs/star*" "$dir/logs/other"
# fish keeps its history and variables under HOME; keep them out of the
# user's.
export HOME=$dir/home XDG_CONFIG_HOME=$dir/home XDG_DATA_HOME=$dir/home
cd "$dir/logs" || exit 1
status=0

# check EXPECTED LINE: what fish offers at the end of "rendle LINE".
check()
{
  local expected line="rendle $2" got
  expected=$(printf '%b' "$1")
  got=$(fish --no-config -c 'source $argv[1]; and complete -C $argv[2]' \
          "$file" "$line" 2>&1 | cut -f1 | LC_ALL=C sort)
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $line"
    echo "  expected: $(tr '\n' ' ' <<<"$expected")"
    echo "  got:      $(tr '\n' ' ' <<<"$got")"
    status=1
  fi
}

check '--follow\n--follow=' '--fo'
check '--follow=descriptor\n--follow=name' '--follow='
check '--follow=name' '--follow=n'
check '--follow=descriptor' '--follow=de'
check '' '--follow=x'
check '--max-unchanged-stats' '--max'
check '--silent\n--sleep-interval' '--s'
check '--verbose\n--version' '--ve'
check '--bytes\n--follow\n--follow=\n--help\n--lines\n--max-unchanged-stats\n--pid\n--quiet\n--retry\n--silent\n--sleep-interval\n--verbose\n--version\n-F\n-c\n-f\n-n\n-q\n-s\n-v' '-'

# No file names where a number is due, in either shape.
for opt in -n -c -s --lines --bytes --sleep-interval --pid \
           --max-unchanged-stats -fn; do
  check '' "$opt "
  check '' "$opt app"
done
for opt in --lines= --bytes= --pid= --sleep-interval= --max-unchanged-stats=; do
  check '' "$opt"
done

# File names otherwise, whole even with blanks or glob characters; the word
# of --follow only after "=" (a separate word is a file); after "--" also
# names that begin with "-".
check 'app.log\napp.log.1' 'app'
check 'app.log\napp.log.1' '-n 5 -f app'
check 'app.log\napp.log.1\nother\nstar*\nwith space' '-c 5 '
check 'star*' 'st'
check 'with space' 'wi'
check 'app.log\napp.log.1\nother\nstar*\nwith space' '-f '
check 'app.log\napp.log.1\nother\nstar*\nwith space' '--follow '
touch ./-odd
check '-odd' '-- -o'
check '' 'nothing-here'
exit $status
