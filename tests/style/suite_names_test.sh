#!/bin/bash
# A failing test's name tells where it lives: the name of every GoogleTest
# test of tests/src starts with the name of its file (follow_wait_test.cc:
# FollowWait.*, FollowWaitDeathTest.*; for a parametrized suite, the prefix
# of its instantiation: Catalogue/Translation.*), and no suite name of
# tests/src or tests/lib is used in two files.
# Usage: suite_names_test.sh SOURCE_DIR
set -u
cd "$1/tests" || exit 1
status=0
declare -A home
n=0
for f in src/*_test.cc lib/*_test.cc; do
  stem=${f#*/}
  stem=${stem%_test.cc}
  # foo_bar and foo-bar give FooBar.
  camel=$(sed -E 's/(^|[_-])([a-z])/\U\2/g' <<<"$stem")
  # What leads the full names: the suite of TEST and TEST_F, the prefix of
  # an instantiation.  A parametrized suite's own name only has to be
  # unique.
  leads=$(sed -nE -e 's/^(TEST|TEST_F)\(([A-Za-z0-9_]+),.*/\2/p' \
                  -e 's/^INSTANTIATE_TEST_SUITE_P\(([A-Za-z0-9_]+),.*/\1/p' \
                  "$f" | sort -u)
  for s in $leads; do
    if [ "${f%%/*}" = src ] && [ "${s#"$camel"}" = "$s" ]; then
      echo "FAIL: $f: $s.* does not start with $camel"
      status=1
    fi
  done
  suites=$(sed -nE 's/^(TEST|TEST_F|TEST_P)\(([A-Za-z0-9_]+),.*/\2/p' "$f" \
             | sort -u)
  for s in $suites; do
    n=$((n + 1))
    if [ -n "${home[$s]:-}" ] && [ "${home[$s]}" != "$f" ]; then
      echo "FAIL: suite $s is used in ${home[$s]} and in $f"
      status=1
    fi
    home[$s]=$f
  done
done
[ $n -ge 20 ] || { echo "FAIL: only $n suites found under $1/tests"; exit 1; }
exit $status
