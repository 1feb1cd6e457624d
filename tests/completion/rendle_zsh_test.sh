#!/bin/bash
# The zsh completion, installed for each prefix into a staging tree, in a
# real interactive zsh on a pseudo-terminal (zsh/zpty) started as a user's
# would be: no start-up files but compinit, and its default function path
# mapped to the staging tree in front of the real one. Each case types a
# command line and a Tab, and compares the words the completion offered,
# one per line, sorted. A stand-in for compadd records them; the line
# editor does everything else as usual.
# Usage: rendle_zsh_test.sh SOURCE_DIR
set -u
source_dir=$1
source "$(dirname "$0")/../skip.sh"
source "$(dirname "$0")/stage.sh"
require_tool zsh zsh
zsh -f -c 'zmodload zsh/zpty' 2>/dev/null ||
  skip "zsh has no zsh/zpty module (Debian package zsh)"
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT

# run_cases ROOT: the cases below, with the completion installed under ROOT.
run_cases()
{
  rm -rf "$dir/logs" && mkdir "$dir/logs" || exit 1
  touch "$dir/logs/app.log" "$dir/logs/app.log.1" "$dir/logs/with space" \
        "$dir/logs/star*" "$dir/logs/other"
  (cd "$dir/logs" && timeout 120 zsh -f -s "$dir" "$1" "$source_dir") <<'EOS'
dir=$1 root=$2 source_dir=$3 out=$1/offered failed=0
rm -f $out
zmodload zsh/zpty || exit 1

# The shell under test: no start-up files, the completion system with each
# directory of the default function path looked up in the staging tree
# first, no listing (so no "do you wish to see" prompt), and a compadd that
# also writes each word it adds to $out.
zpty shell env PS1= RPROMPT= TERM=dumb zsh -f -i
zpty -w shell "fpath=(${(q)root}\${^fpath} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell 'bindkey -e; setopt interactive_comments; unsetopt auto_list list_ambiguous list_beep beep'
zpty -w shell "out=$out"
zpty -w shell '
compadd() {
  # Calls that only compute a list (-O, -A, -D) add nothing.
  if [[ " ${@[1,(i)(-|--)]} " == *\ -[OAD]\ * ]]; then
    builtin compadd "$@"
    return
  fi
  local -a added
  builtin compadd -A added "$@"
  (( $#added )) && print -rl -- $added >>$out
  builtin compadd "$@"
}'

# Wait (at most 20 s) until the shell has run everything typed so far.
settle()
{
  local i junk
  zpty -w shell $'\C-u'"print -r -- '<done>' >>$out"
  for ((i = 0; i < 400; i++)); do
    while zpty -rt shell junk 2>/dev/null; do :; done
    [[ -r $out && $(<$out) == *'<done>'* ]] && return 0
    sleep 0.05
  done
  print -r -- "FAIL: the shell under test does not answer"
  exit 1
}
settle

# check EXPECTED LINE: LINE is typed after "rendle " and completed.
check()
{
  local expected=$1 line="rendle $2" got
  : >$out
  zpty -w -n shell "$line"$'\t'
  settle
  got=$(grep -vx '<done>' $out | LC_ALL=C sort -u)
  if [[ $got != "$(print -n -- $expected)" ]]; then
    print -r -- "FAIL: $line"
    print -r -- "  expected: ${(f)$(print -n -- $expected)}"
    print -r -- "  got:      ${(f)got}"
    failed=1
  fi
}

check '--follow' '--fo'
check 'descriptor\nname' '--follow='
check 'name' '--follow=n'
check 'descriptor' '--follow=de'
check '' '--follow=x'
check '--max-unchanged-stats' '--max'
check '--silent\n--sleep-interval' '--s'
check '--verbose\n--version' '--ve'
check '--bytes\n--follow\n--help\n--lines\n--max-unchanged-stats\n--pid\n--quiet\n--retry\n--silent\n--sleep-interval\n--verbose\n--version\n-F\n-c\n-f\n-n\n-q\n-s\n-v' '-'

# No file names where a number is due, in either shape.
for opt in -n -c -s --lines --bytes --sleep-interval --pid \
           --max-unchanged-stats -fn; do
  check '' "$opt "
  check '' "$opt app"
done
for opt in --lines= --bytes= --pid= --sleep-interval= --max-unchanged-stats=; do
  check '' "$opt"
done

# File names otherwise, whole even with blanks or glob characters; after
# "--" also names that begin with "-".
check 'app.log\napp.log.1' 'app'
check 'app.log\napp.log.1' '-n 5 -f app'
check 'star\\*' 'st'
check 'with\\ space' 'wi'
check 'app.log\napp.log.1\nother\nstar\\*\nwith\\ space' '-f '
touch ./-odd
check '-odd' '-- -o'
check '' 'nothing-here'

# The function came from the staging tree, and is the checkout's.
: >$out
zpty -w shell 'print -r -- ${functions_source[_rendle]} >>$out'
settle
file=$(grep -vx '<done>' $out)
if [[ $file != $root/* ]]; then
  print -r -- "FAIL: _rendle loaded from ${file:-nowhere}, not from the staging tree"
  failed=1
elif ! cmp -s $file $source_dir/completion/_rendle; then
  print -r -- "FAIL: $file is not completion/_rendle"
  failed=1
fi
zpty -d shell
exit $failed
EOS
}

status=0
for prefix in "${completion_prefixes[@]}"; do
  echo "== installed under $prefix"
  root=$dir/root${prefix//\//-}
  stage_completions "$source_dir" "$prefix" "$root"
  run_cases "$root" || status=1
done
exit $status
