#!/bin/bash
# The manual page: renders without a warning, names every option of the help
# text, and writes each option's hyphens as minus signs (a plain "-" renders
# as a hyphen in some UTF-8 output, and the option then does not work when
# copied from the page). The same for the info manual, from its source.
# The catalogue directory that the build writes into the page may lie
# anywhere: the page renders the same way with long ones and odd characters.
# Usage: manpage_test.sh PAGE SOURCE PROGRAM CMAKE TEXINFO_SOURCE
set -u
page=$1 source=$2 program=$3 cmake=$4 texinfo=$5
export LC_ALL=C
status=0
fail() { echo "FAIL: $*"; status=1; }
source "$(dirname "$0")/../skip.sh"
require_tool groff groff-base man man-db makeinfo texinfo

# no_warnings PAGE WHAT
no_warnings()
{
  local warnings
  warnings=$(groff -man -t -ww -z "$1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$2: groff warns:"$'\n'"$warnings"
  warnings=$(MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$2: man warns:"$'\n'"$warnings"
}
no_warnings "$page" "the page of this build"

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
long=/home/someone/src/checkouts/rendle-with-a-longish-name/build/dev/locale
for dir in /usr/share/locale "$long" \
           "/tmp/a directory with spaces/and a second level of them/so that the path is long/longer than many a real checkout path/rendle/build/dev/locale" \
           '/opt/back\slash/1.0-beta/x' \
           "/$(printf 'level%s/' $(seq 1 40))locale"; do
  "$cmake" -DSOURCE="$source" -DOUTPUT="$tmp/page" -DVERSION=1 \
           -DLOCALEDIR="$dir" -P "$(dirname "$0")/../../cmake/manpage.cmake" ||
    { fail "cannot configure the page for $dir"; continue; }
  no_warnings "$tmp/page" "the page for $dir"
  # On a line long enough for any path, the directory shows as it is.
  groff -man -Tascii -P-cbou -rLL=5000n "$tmp/page" 2>/dev/null |
    grep -qxF "       $dir/LANG/LC_MESSAGES/wexkit.mo" ||
    fail "the page for $dir does not show it"
done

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

# The info manual: builds without a warning, and its plain text names every
# option of the help text and none of the hidden ones.
# Up to the index, which names every option on its own.
info_text=$(makeinfo --plaintext --no-split -o - "$texinfo" 2>"$tmp/makeinfo" |
            awk 'prev == "Index" && /^\*+$/ { exit }
                 NR > 1 { print prev } { prev = $0 }')
[ -s "$tmp/makeinfo" ] && fail "makeinfo warns:"$'\n'"$(cat "$tmp/makeinfo")"
for o in $options; do
  grep -qE -- "(^|[^a-zA-Z0-9-])$o([^a-zA-Z0-9-]|$)" <<<"$info_text" ||
    fail "option $o is not in the info manual"
done
grep -qE -- '---[a-z]' <<<"$info_text" &&
  fail "the info manual shows a three-hyphen option"

exit $status
