#!/bin/bash
# NEWS and the Debian changelog tell the same releases: each version of
# NEWS ("* Version X, YYYY-MM-DD") has an entry "rendle (X)" of that day in
# cmake/debian/changelog, in the same order, with the same items ("- " in
# NEWS, "  * " in the changelog, however wrapped), and the changelog has no
# other entry. The newest released version is the build's, unless NEWS
# holds changes not yet released above it.
# Usage: news_test.sh SOURCE_DIR VERSION
set -u
source=$1 version=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

# One line per release: "VERSION DATE ITEM<US>ITEM...", items unwrapped.
news=$(awk '
  function item_end() { if (item != "") items = items sep item; sep = "\037"; item = "" }
  function release_end() { item_end(); if (v != "") print v, d, items; v = ""; items = ""; sep = "" }
  /^\* / { release_end()
           if (match($0, /^\* Version [^ ,]+, [0-9-]+$/)) { split($0, w, /[ ,]+/); v = w[3]; d = w[4] }
           next }
  v == "" { next }
  /^- / { item_end(); item = substr($0, 3); next }
  /^  [^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
  /^$/ { item_end(); next }
  END { release_end() }' "$source/NEWS")
changelog=$(awk '
  function item_end() { if (item != "") items = items sep item; sep = "\037"; item = "" }
  /^rendle \(/ { v = $2; gsub(/[()]/, "", v); items = ""; sep = ""; item = ""; next }
  /^  \* / { item_end(); item = substr($0, 5); next }
  /^    [^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
  /^ -- / { item_end()
            n = split($0, w, "  "); cmd = "date -u -d \"" w[n] "\" +%F"
            cmd | getline d; close(cmd)
            print v, d, items; v = "" }' "$source/cmake/debian/changelog")

[ -n "$news" ] || fail "NEWS tells no released version"
if [ "$news" != "$changelog" ]; then
  fail "NEWS and cmake/debian/changelog differ (version, day, items):"
  diff <(tr '\037' '\n' <<<"$news") <(tr '\037' '\n' <<<"$changelog")
fi
newest=$(sed -n '1s/ .*//p' <<<"$news")
[ "$newest" = "$version" ] || fail "the newest release in NEWS is $newest, the build's version $version"
first=$(grep -m1 '^\* ' "$source/NEWS")
[[ $first == "* Version $version,"* || $first == "* Changes since $version, not yet released" ]] ||
  fail "NEWS starts with \"$first\", not version $version or the changes since it"
exit $status
