#!/bin/bash
# The C++ sources are formatted as .clang-format says: clang-format would
# change nothing in any of them. A file it would change is named, with the
# change; "clang-format -i FILE" makes it.
# Usage: format_test.sh SOURCE_DIR
set -u
source_dir=$1
status=0
source "$(dirname "$0")/../skip.sh"
require_tool clang-format clang-format
cd "$source_dir" || exit 1
[ -f .clang-format ] || { echo "FAIL: no .clang-format in $source_dir"; exit 1; }

# The sources of the checkout, or of a copy of it without its history.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
  mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard \
                            -- '*.cc' '*.h')
else
  mapfile -d '' files < <(find . -path ./build -prune -o -type f \
                            \( -name '*.cc' -o -name '*.h' \) -print0)
fi
n=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  n=$((n + 1))
  if ! change=$(clang-format --style=file "$f" | diff -u "$f" -); then
    echo "FAIL: $f is not formatted:"
    echo "$change"
    status=1
  fi
done
[ $n -ge 50 ] || { echo "FAIL: only $n sources found in $source_dir"; exit 1; }
exit $status
