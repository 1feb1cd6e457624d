#!/bin/bash
# The fish completion, installed for each prefix into a staging tree, in a
# fish started as a user's would be, with its own start-up files and its
# default data directory mapped to the staging tree: for /usr, fish's
# vendor directory; for /usr/local, which fish searches only when
# XDG_DATA_DIRS names it, with the line the README gives for config.fish.
# Each case asks fish what it would complete on a command line
# ("complete -C") and compares the words, without their descriptions, one
# per line, sorted.
# Usage: rendle_fish_test.sh SOURCE_DIR
set -u
source_dir=$1
source "$(dirname "$0")/../skip.sh"
source "$(dirname "$0")/stage.sh"
require_tool fish fish
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
# fish loads the completions of a command only once it finds the command,
# so a stand-in for the program that was not staged.
mkdir "$dir/bin" && printf '#!/bin/sh\n' >"$dir/bin/rendle" &&
  chmod +x "$dir/bin/rendle" || exit 1
export PATH=$dir/bin:$PATH

# check EXPECTED LINE: what fish offers at the end of "rendle LINE".
check()
{
  local expected line="rendle $2" got
  expected=$(printf '%b' "$1")
  got=$(cd "$dir/logs" && fish -c 'complete -C $argv[1]' "$line" 2>&1 |
        cut -f1 | LC_ALL=C sort)
  if [ "$got" != "$expected" ]; then
    fail "$line"
    echo "  expected: $(tr '\n' ' ' <<<"$expected")"
    echo "  got:      $(tr '\n' ' ' <<<"$got")"
  fi
}

run_cases()
{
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
  touch "$dir/logs/-odd"
  check '-odd' '-- -o'
  check '' 'nothing-here'
}

for prefix in "${completion_prefixes[@]}"; do
  echo "== installed under $prefix"
  root=$dir/root${prefix//\//-}
  stage_completions "$source_dir" "$prefix" "$root"
  # A fresh home each time: fish keeps its history, variables and the
  # completions it makes from manual pages there.
  rm -rf "$dir/home" "$dir/logs" && mkdir -p "$dir/home/.config/fish" "$dir/logs" ||
    exit 1
  touch "$dir/logs/app.log" "$dir/logs/app.log.1" "$dir/logs/with space" \
        "$dir/logs/star*" "$dir/logs/other"
  unset XDG_DATA_DIRS XDG_CONFIG_HOME XDG_DATA_HOME
  export HOME=$dir/home
  # The directory is one that fish names for the prefix's data directory.
  installed=$(find "$root" -name rendle.fish -printf '%h\n')
  vendor=$(XDG_DATA_DIRS=$root$prefix/share fish -c \
             'string join \n -- $__fish_vendor_completionsdirs')
  grep -qxF "$installed" <<<"$vendor" ||
    fail "$prefix: $installed is none of fish's directories for it:"$'\n'"$vendor"
  if [ "$prefix" = /usr ]; then
    # fish's default data directory, /usr/share.
    export XDG_DATA_DIRS=$root/usr/share
  else
    echo "set -p fish_complete_path $root/usr/local/share/fish/vendor_completions.d" \
      >"$dir/home/.config/fish/config.fish"
  fi
  # fish loads the first rendle.fish on its path.
  found=$(cd "$dir/logs" && fish -c 'for d in $fish_complete_path
                                       test -f $d/rendle.fish; and echo $d/rendle.fish; and break
                                     end')
  [[ $found == "$root"/* ]] ||
    fail "$prefix: fish finds ${found:-no rendle.fish}, not the one in the staging tree"
  cmp -s "$found" "$source_dir/completion/rendle.fish" ||
    fail "$prefix: $found is not completion/rendle.fish"
  run_cases
  unset XDG_DATA_DIRS
done
exit $status
