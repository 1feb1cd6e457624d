#!/bin/bash
# The README's install lines name exactly the packages of .ci/packages, group
# by group and in the same order, so that what a contributor installs and
# what CI installs cannot drift apart.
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
lines=$(sed -n 's/^    sudo apt-get install --no-install-recommends //p' \
          "$source/README.md")
[ -n "$groups" ] || fail "no packages in .ci/packages"
[ "$lines" = "$groups" ] ||
  fail "the README and .ci/packages differ:"$'\n'"$(diff <(echo "$groups") <(echo "$lines"))"
exit $status
