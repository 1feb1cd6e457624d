#!/bin/bash
# The README's runnable commands, run as written: every fenced block marked
# "sh runnable", in the order of the file, each in a bash of its own (-e,
# pipefail) in one scratch directory that stands for build/dev, with the
# program as ./rendle, in the C.UTF-8 locale. Each must succeed within a
# bounded time and print, on standard output and standard error together,
# exactly the "text output" block that follows it, or nothing when none
# does. The "Try it" section shows nothing else, so nothing it shows goes
# unrun.
# Usage: readme_test.sh README PROGRAM LOCALEDIR
set -u
readme=$1 program=$2 localedir=$3
status=0
fail() { echo "FAIL: $*"; status=1; }
source "$(dirname "$0")/../skip.sh"
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/run" "$tmp/blocks" || exit 1
ln -s "$(realpath -- "$program")" "$tmp/run/rendle" || exit 1
# The translated examples read the catalogues of this build.
[ -r "$localedir/de/LC_MESSAGES/wexkit.mo" ] ||
  { echo "FAIL: no German catalogue built in $localedir"; exit 1; }

# One file per block, named after the line of its opening fence: .info,
# .section and .body.
awk -f "$(dirname "$0")/code_lines.awk" "$readme" |
  awk -F '\t' -v dir="$tmp/blocks" '
    { f = sprintf("%s/%06d", dir, $2); line = $0
      for (i = 0; i < 4; i++) line = substr(line, index(line, "\t") + 1)
      if (!(f in seen)) { seen[f]; print $3 > (f ".info"); print $4 > (f ".section") }
      print line > (f ".body") }'

# The locale of the messages the README quotes, and nothing that changes
# what the commands do.
for v in $(compgen -e); do
  case $v in LC_* | LANGUAGE | LOCPATH | _POSIX2_VERSION | POSIXLY_CORRECT) unset "$v" ;; esac
done
export LANG=C.UTF-8 HOME=$tmp/run

blocks=("$tmp"/blocks/*.info)
runnable=0 in_section=0 expected=
for ((i = 0; i < ${#blocks[@]}; i++)); do
  b=${blocks[i]%.info}
  info=$(<"$b.info") section=$(<"$b.section") line=$((10#${b##*/}))
  [ "$section" = "Try it" ] && in_section=$((in_section + 1))
  case $info in
    "sh runnable") ;;
    "text output")
      [ "$b.body" = "$expected" ] ||
        fail "line $line: an output block after no runnable block"
      continue ;;
    *)
      [ "$section" != "Try it" ] ||
        fail "line $line: a block of \"Try it\" that the suite does not run: \`\`\`$info"
      continue ;;
  esac
  runnable=$((runnable + 1))
  next=${blocks[i + 1]:-}
  expected=/dev/null
  [ -n "$next" ] && [ "$(<"$next")" = "text output" ] && expected=${next%.info}.body

  # A locale compiled from the sources of the package locales.
  missing=
  for src in $(grep -o 'localedef -i [^ ]*' "$b.body" | cut -d' ' -f3); do
    [ -r "/usr/share/i18n/locales/$src" ] || missing+=" $src"
  done
  if [ -n "$missing" ]; then
    skipped_part "no locale source$missing (package locales) for the block of line $line"
    continue
  fi

  # timeout leads a process group of its own, which holds whatever the
  # block left in the background: it is ended with the block.
  (cd "$tmp/run" && exec timeout -k 5 60 bash -e -o pipefail "$b.body") \
    </dev/null >"$tmp/out" 2>&1 &
  pid=$!
  wait $pid
  rc=$?
  kill -KILL -- -$pid 2>/dev/null
  if [ $rc != 0 ]; then
    fail "line $line: status $rc, not 0:"$'\n'"$(cat "$b.body")"$'\n'"--- it printed:"$'\n'"$(cat "$tmp/out")"
  elif ! cmp -s "$expected" "$tmp/out"; then
    fail "line $line: not the output shown:"$'\n'"$(cat "$b.body")"$'\n'"$(diff "$expected" "$tmp/out")"
  fi
done
[ $runnable -ge 4 ] || fail "only $runnable runnable blocks in $readme"
[ $in_section -ge 4 ] || fail "no \"Try it\" section with blocks in $readme"
exit $status
