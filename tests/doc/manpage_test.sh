#!/bin/bash
# The manual page: renders without a warning, names every option of the help
# text, and writes each option's hyphens as minus signs (a plain "-" renders
# as a hyphen in some UTF-8 output, and the option then does not work when
# copied from the page).
# Usage: manpage_test.sh PAGE SOURCE PROGRAM
set -u
page=$1 source=$2 program=$3
export LC_ALL=C
status=0
fail() { echo "FAIL: $*"; status=1; }
source "$(dirname "$0")/../skip.sh"
require_tool groff groff-base
require_tool man man-db

warnings=$(groff -man -t -ww -z "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "groff warns:"$'\n'"$warnings"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns:"$'\n'"$warnings"

text=$(groff -man -t -Tascii -P-cbou "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT "EXIT STATUS" \
               EXAMPLES AUTHORS COPYRIGHT; do
  grep -qx "$section" <<<"$text" || fail "no section $section"
done

# Every option the help text lists, long and short.
options=$("$program" --help | grep -oE '(^|[ ,(])(-[a-zA-Z]|--[a-z][a-z-]*)' |
          sed 's/^[ ,(]//' | sort -u)
for must in -c -f -F -n -q -s -v --bytes --follow --lines \
            --max-unchanged-stats --pid --quiet --retry --silent \
            --sleep-interval --verbose --help --version; do
  grep -qx -- "$must" <<<"$options" || fail "help text parsed wrong: no $must"
done
for o in $options; do
  grep -qE -- "(^|[^a-zA-Z0-9-])$o([^a-zA-Z0-9-]|$)" <<<"$text" ||
    fail "option $o is not in the page"
done
# The hidden options stay hidden.
grep -q -- '---' <<<"$text" && fail "the page shows a three-hyphen option"

# Outside comments, a word starting with "-", or a "-" inside an option
# whose other hyphens are escaped, is a hyphen where a minus is meant.
plain=$(grep -vn '^\.\\"' "$source" |
        grep -E '(^[0-9]+:|[ "[{(|=])-[A-Za-z-]|\\-[A-Za-z0-9]+-[A-Za-z]')
[ -z "$plain" ] || fail "unescaped hyphens in options:"$'\n'"$plain"

# The configured page carries the version and no placeholder.
version=$("$program" --version | sed -n '1s/.* //p')
head -5 "$page" | grep -q "\"wexkit $version\"" ||
  fail "the title line does not name version $version"
grep -n '@[A-Z_]*@' "$page" && fail "placeholders left in $page"

exit $status
