#!/bin/bash
# "update-po" on a copy of the sources and catalogues: with no message
# changed it rewrites nothing (not even the template's creation date), run
# once or twice; with a message added, the template and every catalogue
# gain it.
# Usage: update_po_test.sh SOURCE_DIR CMAKE VERSION
set -u
source=$1 cmake=$2 version=$3
status=0
fail() { echo "FAIL: $*"; status=1; }
nl=$'\n'
source "$(dirname "$0")/../skip.sh"
require_tool xgettext gettext msgmerge gettext
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C

tree=$tmp/tree
mkdir "$tree" && cp -r "$source/src" "$source/lib" "$source/po" "$tree/" || exit 1
# An old time, so that any rewrite shows even within the same second.
touch -d @1000000000 "$tree"/po/*
update_po() {
  "$cmake" -DXGETTEXT="$(command -v xgettext)" \
    -DMSGMERGE="$(command -v msgmerge)" -DSOURCE_DIR="$tree" \
    -DPO_DIR="$tree/po" -DWORK_DIR="$tmp/work" -DVERSION="$version" \
    -P "$source/po/update-po.cmake" >"$tmp/log" 2>&1 ||
    fail "update-po failed:$nl$(cat "$tmp/log")"
}
state() { (cd "$tree/po" && stat -c '%n %Y' * && sha256sum *); }

before=$(state)
for run in first second; do
  update_po
  after=$(state)
  [ "$after" = "$before" ] ||
    fail "the $run update-po with no message changed rewrote:$nl$(
      diff <(echo "$before") <(echo "$after"))"
done

# A new message reaches the template and every catalogue.
printf '%s\n' '#include "gettext.h"' \
  'const char *added() { return _("a message the test adds"); }' \
  >"$tree/src/added_by_test.cc"
update_po
grep -qx 'msgid "a message the test adds"' "$tree/po/wexkit.pot" ||
  fail "the template lacks the new message"
for po in "$tree"/po/*.po; do
  grep -qx 'msgid "a message the test adds"' "$po" ||
    fail "${po##*/} lacks the new message"
done
exit $status
