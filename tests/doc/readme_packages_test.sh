#!/bin/bash
# The README's install lines name exactly the packages of .ci/packages, group
# by group and in the same order, so that what a contributor installs and
# what CI installs cannot drift apart. They come after "apt-get update",
# which a fresh machine needs, and never remove a package a contributor has
# (g++-multilib excludes the cross compilers); no command of the README or
# the guide starts with sudo, which a root shell on a fresh machine lacks.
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
# The commands of the documents: the lines of their fenced code blocks,
# as "LINE<TAB>TEXT".
code() { awk -f "$(dirname "$0")/code_lines.awk" "$source/$1" | cut -f1,5-; }
readme=$(code README.md)
lines=$(sed -n 's/^[0-9]*\tapt-get install --no-install-recommends --no-remove //p' <<<"$readme")
[ -n "$groups" ] || fail "no packages in .ci/packages"
[ "$lines" = "$groups" ] ||
  fail "the README and .ci/packages differ:"$'\n'"$(diff <(echo "$groups") <(echo "$lines"))"

first_update=$(grep -m1 -P '^[0-9]+\tapt-get update$' <<<"$readme" | cut -f1)
first_install=$(grep -m1 -P '^[0-9]+\tapt-get install ' <<<"$readme" | cut -f1)
[ -n "$first_update" ] && [ -n "$first_install" ] &&
  [ "$first_update" -lt "$first_install" ] ||
  fail "no \"apt-get update\" line before the README's first install line"
for doc in README.md CONTRIBUTING.md; do
  with_sudo=$(code "$doc" | grep -P '^[0-9]+\t(.*(&&|;|\|) *)?sudo ')
  [ -z "$with_sudo" ] ||
    fail "$doc: a command with sudo, which a root shell may lack:"$'\n'"$with_sudo"
done
exit $status
