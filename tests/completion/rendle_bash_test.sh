#!/bin/bash
# The bash completion, installed for each prefix into a staging tree and
# found there by bash-completion's loader in a bash started as a user's
# would be (its data directories mapped to the staging tree); then the same
# cases in a bash without any start-up file or that package, which sources
# the checkout's file. Each case sets the words as readline would and
# compares what the function offers, one per line, sorted.
# Usage: rendle_bash_test.sh SOURCE_DIR
set -u
source_dir=$1
source "$(dirname "$0")/../skip.sh"
source "$(dirname "$0")/stage.sh"
loader=/usr/share/bash-completion/bash_completion
[ -r $loader ] || skip "no $loader (install the package bash-completion)"
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/home"

# run_cases MODE ROOT: the cases below, in a bash that has the completion
# either installed under ROOT and found by bash-completion's loader, or
# sourced from the checkout ("sourced").
run_cases()
{
  rm -rf "$dir/logs" && mkdir "$dir/logs" || exit 1
  touch "$dir/logs/app.log" "$dir/logs/app.log.1" "$dir/logs/with space" \
        "$dir/logs/star*" "$dir/logs/other"
  (cd "$dir/logs" &&
   HOME=$dir/home bash --norc --noprofile -s "$1" "$2" "$source_dir" "$loader") <<'EOS'
set -u
mode=$1 root=$2 source_dir=$3 loader=$4
if [ "$mode" = sourced ]; then
  source "$source_dir/completion/rendle.bash" || exit 1
else
  # bash-completion's default data directories, /usr/local/share and
  # /usr/share, inside the staging tree.
  unset BASH_COMPLETION_USER_DIR XDG_DATA_HOME
  export XDG_DATA_DIRS=$root/usr/local/share:$root/usr/share
  source "$loader" || exit 1
  complete -p rendle >/dev/null 2>&1 && { echo "FAIL: known at start"; exit 1; }
  # The first Tab after "rendle" finds no completion for it: readline calls
  # the default one, the loader, which sources the file it finds for the
  # command and asks for a retry (124).
  default=$(complete -p -D) default=${default#complete -F } default=${default%% *}
  COMP_WORDS=(rendle --fo) COMP_CWORD=1 COMP_LINE="rendle --fo" COMP_POINT=11
  "$default" rendle --fo rendle
  rc=$?
  [ $rc = 124 ] || { echo "FAIL: the loader returned $rc, not 124"; exit 1; }
  shopt -s extdebug
  file=$(declare -F _rendle) file=${file#_rendle * }
  shopt -u extdebug
  [[ $file == "$root"/* ]] ||
    { echo "FAIL: loaded from $file, not from the staging tree"; exit 1; }
  cmp -s "$file" "$source_dir/completion/rendle.bash" ||
    { echo "FAIL: $file is not completion/rendle.bash"; exit 1; }
fi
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
}

status=0
for prefix in "${completion_prefixes[@]}"; do
  root=$dir/root${prefix//\//-}
  stage_completions "$source_dir" "$prefix" "$root"
  echo "== installed under $prefix"
  run_cases installed "$root" || status=1
done
echo "== sourced, without bash-completion"
run_cases sourced "" || status=1
exit $status
