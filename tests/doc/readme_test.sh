#!/bin/bash
# The README's everyday examples, run as written, each block of commands in
# one bash, in an empty directory with the built program first in PATH: no
# command may fail and rendle may print no diagnostic. A block that follows
# without --pid runs until interrupted; it gets two seconds.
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
  limit=20 want=0
  if [[ $block =~ rendle\ -[fF]\  && $block != *--pid=* ]]; then
    limit=2 want=124
  fi
  # From a file, as typed into a shell: "bash -c" would run the last
  # command in its own process, and a background job would then be
  # rendle's child instead of the shell's.
  printf '%s' "$block" >"$tmp/block"
  (cd "$tmp/run" && timeout $limit bash -e -o pipefail "$tmp/block") \
    </dev/null >"$tmp/out" 2>"$tmp/err"
  rc=$?
  [ $rc = $want ] || fail "status $rc, not $want:"$'\n'"$block$(cat "$tmp/err")"
  grep -q '^rendle: ' "$tmp/err" &&
    fail "rendle complains:"$'\n'"$block$(cat "$tmp/err")"
done <"$tmp/blocks"
[ $n -ge 5 ] || fail "only $n example blocks found in $readme"
exit $status
