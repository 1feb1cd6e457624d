#!/bin/bash
# CONTRIBUTING.md's command that starts the catalogue of a new language, run
# as written in a scratch copy of po/: it writes the catalogue where there
# is none, and where one exists it fails and leaves it as it was (msginit
# alone would write over a finished translation).
# Usage: new_language_test.sh SOURCE_DIR
set -u
source=$1
status=0
fail() { echo "FAIL: $*"; status=1; }
source "$(dirname "$0")/../skip.sh"
require_tool msginit gettext
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

start=$(awk -f "$(dirname "$0")/code_lines.awk" "$source/CONTRIBUTING.md" |
        cut -f5- | grep -F 'msginit ')
[ -n "$start" ] && [ "$(wc -l <<<"$start")" -eq 1 ] ||
  { echo "FAIL: not one msginit command in CONTRIBUTING.md: $start"; exit 1; }
catalogue=$(grep -o 'po/[A-Za-z_]*\.po' <<<"$start" | sed -n '$p')
[ -f "$source/$catalogue" ] ||
  { echo "FAIL: the example's $catalogue is not a catalogue of the tree"; exit 1; }
mkdir "$tmp/po"
cp "$source/po/wexkit.pot" "$source/$catalogue" "$tmp/po/"

(cd "$tmp" && bash -c "$start") >"$tmp/log" 2>&1 &&
  fail "the command succeeded over the existing $catalogue: $(cat "$tmp/log")"
cmp -s "$source/$catalogue" "$tmp/$catalogue" ||
  fail "the command changed the existing $catalogue"

rm "$tmp/$catalogue"
(cd "$tmp" && bash -c "$start") >"$tmp/log" 2>&1 ||
  fail "the command failed where there is no catalogue: $(cat "$tmp/log")"
grep -q '^"Language: ' "$tmp/$catalogue" 2>/dev/null ||
  fail "no new catalogue $catalogue, or no Language in its header"
exit $status
