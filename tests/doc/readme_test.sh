#!/bin/bash
# The README's everyday examples, run as written, each block of commands in
# one bash, in an empty directory with the built program first in PATH: no
# command may fail and rendle may print no diagnostic. A block that follows
# without --pid runs until interrupted: it must still be running once
# rendle has written the file it follows (its last word), and is then
# stopped.
# Usage: readme_test.sh README PROGRAM
set -u
readme=$1 program=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
source "$(dirname "$0")/../skip.sh"
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/run" "$tmp/bin"
ln -s "$(realpath -- "$program")" "$tmp/bin/rendle" || exit 1
export LC_ALL=C PATH=$tmp/bin:$PATH
unset _POSIX2_VERSION POSIXLY_CORRECT

# The indented blocks of the section, separated by NUL.
awk '/^## / { on = ($0 == "## Everyday use") ; next }
     on && /^    / { sub(/^    /, ""); block = block $0 "\n"; next }
     block != "" { printf "%s%c", block, 0; block = "" }
     END { if (block != "") printf "%s%c", block, 0 }' "$readme" >"$tmp/blocks"
n=0
while IFS= read -r -d '' block; do
  n=$((n + 1))
  if [[ $block == */var/log/dpkg.log* && ! -r /var/log/dpkg.log ]]; then
    skipped_part "no /var/log/dpkg.log here for: ${block%%$'\n'*}"
    continue
  fi
  # From a file, as typed into a shell: "bash -c" would run the last
  # command in its own process, and a background job would then be
  # rendle's child instead of the shell's.
  printf '%s' "$block" >"$tmp/block"
  if [[ $block =~ rendle\ -[fF]\  && $block != *--pid=* ]]; then
    followed=${block%$'\n'}
    followed=$tmp/run/${followed##*[[:space:]]}
    # In a session of its own, so that all of it can be stopped.
    (cd "$tmp/run" && exec setsid bash -e -o pipefail "$tmp/block") \
      </dev/null >"$tmp/out" 2>"$tmp/err" &
    pid=$!
    for ((i = 0; i < 400; i++)); do
      [ -s "$tmp/out" ] && cmp -s "$tmp/out" "$followed" && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.05
    done
    if kill -0 $pid 2>/dev/null; then
      cmp -s "$tmp/out" "$followed" ||
        fail "no copy of $followed in 20 s:"$'\n'"$block$(cat "$tmp/out")"
      kill -TERM -- -$pid 2>/dev/null
      wait $pid
    else
      wait $pid
      fail "ended with status $?:"$'\n'"$block$(cat "$tmp/err")"
    fi
  else
    (cd "$tmp/run" && timeout 20 bash -e -o pipefail "$tmp/block") \
      </dev/null >"$tmp/out" 2>"$tmp/err"
    rc=$?
    [ $rc = 0 ] || fail "status $rc, not 0:"$'\n'"$block$(cat "$tmp/err")"
  fi
  grep -q '^rendle: ' "$tmp/err" &&
    fail "rendle complains:"$'\n'"$block$(cat "$tmp/err")"
done <"$tmp/blocks"
[ $n -ge 5 ] || fail "only $n example blocks found in $readme"
exit $status
