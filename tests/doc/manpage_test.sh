#!/bin/bash
# The manual page: renders without a warning, names every option of the help
# text, and writes each option's hyphens as minus signs (a plain "-" renders
# as a hyphen in some UTF-8 output, and the option then does not work when
# copied from the page). Given the info manual's source, the same for it.
# Usage: manpage_test.sh PAGE SOURCE PROGRAM [TEXINFO_SOURCE]
set -u
page=$1 source=$2 program=$3 texinfo=${4:-}
export LC_ALL=C
status=0
fail() { echo "FAIL: $*"; status=1; }
tmp_err=$(mktemp) || exit 1
trap 'rm -f "$tmp_err"' EXIT

if ! command -v groff >/dev/null; then
  echo "groff is missing"
  exit 77
fi

warnings=$(groff -man -t -ww -z "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "groff warns:"$'\n'"$warnings"
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns:"$'\n'"$warnings"
fi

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
if [ -n "$texinfo" ]; then
  if ! command -v makeinfo >/dev/null; then
    [ $status = 0 ] || exit $status
    echo "SKIP: makeinfo is missing (Debian package texinfo)" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
  # Up to the index, which names every option on its own.
  info_text=$(makeinfo --plaintext --no-split -o - "$texinfo" 2>"$tmp_err" |
              awk 'prev == "Index" && /^\*+$/ { exit }
                   NR > 1 { print prev } { prev = $0 }')
  [ -s "$tmp_err" ] && fail "makeinfo warns:"$'\n'"$(cat "$tmp_err")"
  for o in $options; do
    grep -qE -- "(^|[^a-zA-Z0-9-])$o([^a-zA-Z0-9-]|$)" <<<"$info_text" ||
      fail "option $o is not in the info manual"
  done
  grep -qE -- '---[a-z]' <<<"$info_text" &&
    fail "the info manual shows a three-hyphen option"
fi

exit $status
