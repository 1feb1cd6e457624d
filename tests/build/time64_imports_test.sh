#!/bin/bash
# The program calls the 64-bit-time entry point of every C library function
# that has one: on a 32-bit target the plain one (ppoll, nanosleep, fstat,
# clock_gettime) would hand the kernel times that end in 2038, or, where a
# header redirects one call and not another, read a 64-bit time as two
# halves. A C library with such entry points exports each under a name of
# its own (__ppoll64, __fstat64_time64, __ctime64_r, __ppoll64_chk); an
# import whose name, bare of them, is a twin's fails. A 64-bit target has
# none of them, and nothing to check.
# Usage: time64_imports_test.sh NM PROGRAM CXX_COMPILER
set -u
nm=$1 program=$2 cxx=$3

libc=$("$cxx" -print-file-name=libc.so.6)
[ -f "$libc" ] || { echo "FAIL: no C library of the target at '$libc'"; exit 1; }

# A name bare of its 64-bit-time marks: the leading underscores, "_time64"
# at the end, and a "64" at the end or before "_r" or "_chk"; so fstat64,
# whose times are 32 bits wide, is a twin of __fstat64_time64.
bare='s/^_*//; s/_time64$//; s/64\(_r\|_chk\)\?$/\1/'
twins=$("$nm" -D --defined-only "$libc" |
          awk '$3 ~ /@@?GLIBC_2\.(3[4-9]|[4-9][0-9])$/ { sub(/@.*/, "", $3); print $3 }' |
          grep -E '(64|_time64)(_r|_chk)?$' | sort -u)
if [ -z "$twins" ]; then
  echo "no 64-bit-time entry points in $libc: its times are 64 bits wide"
  exit 0
fi
imports=$("$nm" -D --undefined-only "$program" | awk '{ print $NF }' | sort -u)
[ -n "$imports" ] || { echo "FAIL: no imports read from $program"; exit 1; }

bare_twins=$(sed "$bare" <<<"$twins" | sort -u)
status=0
while read -r import; do
  name=${import%%@*}
  grep -qxF "$name" <<<"$twins" && continue
  if grep -qxF "$(sed "$bare" <<<"$name")" <<<"$bare_twins"; then
    echo "FAIL: $program imports $import, which has a 64-bit-time twin"
    status=1
  fi
done <<<"$imports"
[ $status -eq 0 ] &&
  echo "$(wc -l <<<"$imports") imports, none with a 64-bit-time twin"
exit $status
