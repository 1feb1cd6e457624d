#!/bin/bash
# Every catalogue named in po/LINGUAS translates every message of the
# program: of po/wexkit.pot and of a template made afresh from the sources,
# with no fuzzy or untranslated entry, and po/LINGUAS names every catalogue.
# Usage: catalogues_test.sh SOURCE_DIR
set -u
source=$1
status=0
fail() { echo "FAIL: $*"; status=1; }
nl=$'\n'
source "$(dirname "$0")/../skip.sh"
require_tool msgfmt gettext msgcmp gettext xgettext gettext
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C
cd "$source" || exit 1

langs=$(grep -v '^#' po/LINGUAS)
[ -n "$langs" ] || fail "po/LINGUAS names no language"
listed=$(printf '%s\n' $langs | sort)
present=$(ls po/*.po 2>/dev/null | sed 's|^po/||; s|\.po$||' | sort)
[ "$listed" = "$present" ] ||
  fail "po/LINGUAS and the po/*.po files differ:$nl$(
    diff <(echo "$listed") <(echo "$present"))"

# The same keywords as the "pot" target; only the message texts matter here.
xgettext --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ \
  -o "$tmp/sources.pot" src/*.cc src/*.h lib/*.cc lib/*.h ||
  fail "xgettext cannot read the sources"
msgcmp -N --use-untranslated po/wexkit.pot "$tmp/sources.pot" \
  >"$tmp/log" 2>&1 ||
  fail "po/wexkit.pot lacks messages of the sources (build update-po):$nl$(
    cat "$tmp/log")"

for l in $langs; do
  po=po/$l.po
  [ -r "$po" ] || { fail "$po is missing"; continue; }
  stats=$(msgfmt --check --statistics -o /dev/null "$po" 2>&1)
  [[ $stats =~ ^[0-9]+\ translated\ messages?\.$ ]] || fail "$po: $stats"
  msgcmp -N "$po" po/wexkit.pot >"$tmp/log" 2>&1 ||
    fail "$po lacks messages of po/wexkit.pot:$nl$(cat "$tmp/log")"
  msgcmp -N "$po" "$tmp/sources.pot" >"$tmp/log" 2>&1 ||
    fail "$po lacks messages of the sources:$nl$(cat "$tmp/log")"
done
exit $status
