#!/bin/bash
# The install lines of the documents name the packages of .ci/packages, the
# one full list, so that what a contributor installs and what CI installs
# cannot drift apart: README.md's line the first group alone (what its two
# commands need), CONTRIBUTING.md's lines every group, in order. Both come
# after "apt-get update", which a fresh machine needs. No "apt-get install"
# of the documents or of .ci/run removes a package a machine has
# (g++-multilib excludes the cross compilers), and no command of the README
# or the guide starts with sudo, which a root shell on a fresh machine
# lacks.
# Usage: readme_packages_test.sh SOURCE_DIR
set -u
source=$1
status=0
fail() { echo "FAIL: $*"; status=1; }

# One line per group; groups are separated by blank lines.
groups=$(awk '/^[[:space:]]*$/ { if (line != "") print line; line = ""; next }
              { sub(/#.*/, ""); for (i = 1; i <= NF; i++)
                  line = line (line == "" ? "" : " ") $i }
              END { if (line != "") print line }' "$source/.ci/packages")
[ -n "$groups" ] || fail "no packages in .ci/packages"
# The commands of the documents: the lines of their fenced code blocks,
# as "LINE<TAB>TEXT".
code() { awk -f "$(dirname "$0")/code_lines.awk" "$source/$1" | cut -f1,5-; }

# check DOC WANTED: DOC's install lines name WANTED, a group a line.
check()
{
  local doc=$1 wanted=$2 text lines first_update first_install
  text=$(code "$doc")
  lines=$(sed -n 's/^[0-9]*\tapt-get install --no-install-recommends --no-remove //p' <<<"$text")
  [ "$lines" = "$wanted" ] ||
    fail "$doc and .ci/packages differ:"$'\n'"$(diff <(echo "$wanted") <(echo "$lines"))"
  first_update=$(grep -m1 -P '^[0-9]+\tapt-get update$' <<<"$text" | cut -f1)
  first_install=$(grep -m1 -P '^[0-9]+\tapt-get install ' <<<"$text" | cut -f1)
  [ -n "$first_update" ] && [ -n "$first_install" ] &&
    [ "$first_update" -lt "$first_install" ] ||
    fail "$doc: no \"apt-get update\" line before the first install line"
}
check README.md "$(sed -n 1p <<<"$groups")"
check CONTRIBUTING.md "$groups"

# Every install, wherever it stands on its line, in the documents' commands
# and in the CI script.
for doc in README.md CONTRIBUTING.md .ci/run; do
  if [ "$doc" = .ci/run ]; then
    text=$(grep -n '' "$source/$doc" | sed 's/:/\t/')
  else
    text=$(code "$doc")
  fi
  removing=$(grep -P '^[0-9]+\t.*\bapt-get install\b' <<<"$text" |
             grep -v -e '--no-remove')
  [ -z "$removing" ] ||
    fail "$doc: an install without --no-remove:"$'\n'"$removing"
done
for doc in README.md CONTRIBUTING.md; do
  with_sudo=$(code "$doc" | grep -P '^[0-9]+\t(.*(&&|;|\|) *)?sudo ')
  [ -z "$with_sudo" ] ||
    fail "$doc: a command with sudo, which a root shell may lack:"$'\n'"$with_sudo"
done
exit $status
