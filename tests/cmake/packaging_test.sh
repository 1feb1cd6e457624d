#!/bin/bash
# The Debian package: built from a build directory configured for /usr, its
# files with owners and modes, its control fields, its changelog and
# copyright file, that its program looks for catalogues where the package
# puts them and is hardened, that a second build elsewhere gives the same
# bytes, and what lintian says of it (no error, no warning, no hardening
# tag). A build whose program looks elsewhere must be refused.
# Usage: packaging_test.sh SOURCE_DIR TEST_BUILD_DIR CXX_COMPILER
set -u
source=$1 test_build=$2 cxx=$3
status=0
fail() { echo "FAIL: $*"; status=1; }
source "$(dirname "$0")/../skip.sh"
require_tool cpack cmake dpkg-deb dpkg dpkg-shlibdeps dpkg-dev gzip gzip \
             file file groff groff-base makeinfo texinfo info info \
             lintian lintian hardening-check devscripts
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C

# The test build compiles in its own catalogue directory.
if ! grep -q '^RENDLE_LOCALEDIR:[A-Z]*=/usr/share/locale$' \
     "$test_build/CMakeCache.txt"; then
  if cpack -G DEB --config "$test_build/CPackConfig.cmake" -B "$tmp/refused" \
       >"$tmp/log" 2>&1; then
    fail "a package whose program misses its catalogues was made"
  fi
  grep -q 'looks for its catalogues in' "$tmp/log" ||
    { fail "refused without saying why:"; cat "$tmp/log"; }
  ls "$tmp/refused"/*.deb >/dev/null 2>&1 && fail "refused, but left a .deb"
fi

# build_package SOURCE BUILD OUT: the package of SOURCE, as the README
# builds it, in OUT.
build_package()
{
  if ! { cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release \
           -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_COMPILER="$cxx" &&
         cmake --build "$2" -j2 &&
         (cd "$2" && cpack -G DEB -B "$3"); } >"$tmp/log" 2>&1; then
    cat "$tmp/log"
    fail "cannot build the package of $1"
    exit 1
  fi
}
# The package takes its dates from the commit, not from the environment.
unset SOURCE_DATE_EPOCH
build=$tmp/build
build_package "$source" "$build" "$tmp/out"

version=$("$build/rendle" --version | sed -n '1s/.* //p')
arch=$(dpkg --print-architecture)
deb=$tmp/out/rendle_${version}_$arch.deb
[ -f "$deb" ] || { fail "no $deb: $(ls "$tmp/out")"; exit 1; }

# Files (not directories): mode, owner, path.
expected=$(
  {
    echo '-rwxr-xr-x root/root ./usr/bin/rendle'
    echo '-rw-r--r-- root/root ./usr/share/bash-completion/completions/rendle'
    echo '-rw-r--r-- root/root ./usr/share/doc/rendle/changelog.gz'
    echo '-rw-r--r-- root/root ./usr/share/doc/rendle/copyright'
    echo '-rw-r--r-- root/root ./usr/share/fish/vendor_completions.d/rendle.fish'
    echo '-rw-r--r-- root/root ./usr/share/info/wexkit.info.gz'
    echo '-rw-r--r-- root/root ./usr/share/man/man1/rendle.1.gz'
    echo '-rw-r--r-- root/root ./usr/share/zsh/vendor-completions/_rendle'
    for l in $(grep -v '^#' "$source/po/LINGUAS"); do
      echo "-rw-r--r-- root/root ./usr/share/locale/$l/LC_MESSAGES/wexkit.mo"
    done
  } | sort)
got=$(dpkg-deb -c "$deb" | grep -v '^d' | awk '{print $1, $2, $6}' | sort)
[ "$got" = "$expected" ] ||
  fail "package files"$'\n'"$(diff <(echo "$expected") <(echo "$got"))"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -v '^\./$' |
  sed 's/^/FAIL: outside \/usr: /' | grep . && status=1

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = rendle ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[[ $(field Maintainer) =~ ^The\ wexkit\ developers\ \<[^@\ ]+@[^@\ ]+\>$ ]] ||
  fail "Maintainer: $(field Maintainer)"
# The C library alone: nothing of the C++ runtime that the program uses
# needs its shared library, and loading that would double a short run.
[[ $(field Depends) =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] ||
  fail "Depends, from the shared libraries: $(field Depends)"
[ "$(field Homepage)" = https://wexkit.org/rendle ] ||
  fail "Homepage: $(field Homepage)"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 2 ] && [ -n "${description%%$'\n'*}" ] ||
  fail "Description needs a summary and a body: $description"

# The contents.
dpkg-deb -x "$deb" "$tmp/x" || fail "cannot unpack"
x=$tmp/x/usr
gzip -dc "$x/share/man/man1/rendle.1.gz" | cmp -s - "$build/doc/rendle.1" ||
  fail "the manual page is not the configured one"
groff -man -Tascii -P-cbou "$build/doc/rendle.1" 2>/dev/null |
  grep -qF /usr/share/locale/LANG/LC_MESSAGES/wexkit.mo ||
  fail "the manual page does not name /usr/share/locale"
gzip -dc "$x/share/info/wexkit.info.gz" | cmp -s - "$build/doc/wexkit.info" ||
  fail "the info manual is not the built one"
gzip -dc "$x/share/info/wexkit.info.gz" | grep -qF /usr/share/locale/ ||
  fail "the info manual does not name /usr/share/locale"
# The compressed manual is what "info" reads once the package is installed.
node=$(INFOPATH=$x/share/info info --output=- wexkit 'rendle invocation' \
         2>&1 | sed -n 1p)
[[ $node == 'File: wexkit.info,  Node: rendle invocation,'* ]] ||
  fail "info on the packaged manual: $node"
# Compressed without a name or time in the header, so that the package
# does not depend on when it was built.
for f in share/man/man1/rendle.1.gz share/info/wexkit.info.gz \
         share/doc/rendle/changelog.gz; do
  [ "$(od -An -tu1 -j4 -N4 "$x/$f" | tr -s ' ')" = ' 0 0 0 0' ] ||
    fail "$f has a time stamp"
  [ $(( $(od -An -tu1 -j3 -N1 "$x/$f") & 8 )) = 0 ] || fail "$f has a name"
done
for c in bash:share/bash-completion/completions/rendle:rendle.bash \
         zsh:share/zsh/vendor-completions/_rendle:_rendle \
         fish:share/fish/vendor_completions.d/rendle.fish:rendle.fish; do
  IFS=: read -r shell path name <<<"$c"
  cmp -s "$x/$path" "$source/completion/$name" ||
    fail "the $shell completion differs"
done

# The changelog's latest entry is this version; the copyright file is in
# the machine-readable format and carries the licence, line for line.
head=$(gzip -dc "$x/share/doc/rendle/changelog.gz" | sed -n 1p)
[[ $head == "rendle ($version) "* ]] || fail "the changelog's latest entry: $head"
copyright=$x/share/doc/rendle/copyright
[ "$(sed -n 1p "$copyright")" = \
  'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ] ||
  fail "copyright: $(sed -n 1p "$copyright")"
grep -qx 'Files: \*' "$copyright" || fail "copyright: no Files: *"
grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")" \
  "$copyright" || fail "copyright: not the holder of LICENSE"
licence=$(awk 'p; /^License: Expat$/ && prev == "" { p = 1 } { prev = $0 }' \
          "$copyright" | sed 's/^ //; s/^\.$//')
[ "$licence" = "$(sed -n '/^Permission/,$p' "$source/LICENSE")" ] ||
  fail "copyright: the licence text differs from LICENSE"
for l in $(grep -v '^#' "$source/po/LINGUAS"); do
  cmp -s "$x/share/locale/$l/LC_MESSAGES/wexkit.mo" "$build/po/$l.gmo" ||
    fail "the $l catalogue is not the built one"
done
grep -qa '/usr/share/locale' "$x/bin/rendle" ||
  fail "the packaged program does not look in /usr/share/locale"
file "$x/bin/rendle" | grep -q 'not stripped' && fail "the program is not stripped"
# Debian's standard hardening. The C library of Debian 12 has no control-flow
# protection for a program to build on, and its compilers add none.
hardening-check --nocfprotection "$x/bin/rendle" >"$tmp/hardening" 2>&1 ||
  { fail "hardening-check:"; cat "$tmp/hardening"; }
printf '1\n2\n3\n' >"$tmp/f"
out=$("$x/bin/rendle" -n 1 "$tmp/f"; echo "status $?")
[ "$out" = $'3\nstatus 0' ] || fail "the packaged program: $out"

# Reproducible: no path of the checkout or the build in the program, every
# time stamp the packaged commit's (outside a git checkout, the changelog's
# latest entry's), and the same bytes from a copy of the checkout at another
# path, with other file times, built seconds later. A SOURCE_DATE_EPOCH
# given wins.
for d in "$source" "$build"; do
  grep -qaF "$(realpath "$d")" "$x/bin/rendle" && fail "the program names $d"
done
if [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = \
     "$(realpath "$source")" ]; then
  epoch=$(git -C "$source" log -1 --format=%ct)
  in_git=1
else
  epoch=$(dpkg-parsechangelog -l "$source/cmake/debian/changelog" -S Timestamp)
  in_git=
fi
# times DEB: the time of each member of the package and of its data.
times()
{
  ar tv "$1" | awk '{ print $4, $5, $6, $7 }' | sort -u
  dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time | awk '{ print $4, $5 }' |
    sort -u
}
expected_times=$(TZ=UTC0 date -d "@$epoch" $'+%b %-d %H:%M %Y\n%F %T')
[ "$(TZ=UTC0 times "$deb")" = "$expected_times" ] ||
  fail "package times, not those of $epoch:"$'\n'"$(TZ=UTC0 times "$deb")"
other=$tmp/elsewhere/a/deeper/checkout
mkdir -p "$other"
if [ -n "$in_git" ]; then
  # The same commit, and whatever the working tree changes in it.
  git clone -q --shared --no-checkout "$source" "$other" &&
    git -C "$other" checkout -q --detach "$(git -C "$source" rev-parse HEAD)" ||
    fail "cannot clone $source"
  (cd "$source" && git ls-files -z --cached --others --exclude-standard |
     tar -c --null --ignore-failed-read -T -) | tar -x -C "$other"
  git -C "$source" diff -z --name-only --no-renames --diff-filter=D HEAD |
    (cd "$other" && xargs -0 -r rm -f --)
else
  (cd "$source" && tar -c --exclude=./build .) | tar -x -C "$other"
fi
find "$other" -path "$other/.git" -prune -o -exec touch -h -d '2001-02-03 04:05:06' {} +
build_package "$other" "$tmp/elsewhere/build" "$tmp/elsewhere/out"
cmp "$deb" "$tmp/elsewhere/out/${deb##*/}" ||
  fail "a package of the same commit built elsewhere differs"
(cd "$build" && SOURCE_DATE_EPOCH=1000000000 cpack -G DEB -B "$tmp/dated") \
  >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "cannot package with SOURCE_DATE_EPOCH"; }
[ "$(TZ=UTC0 times "$tmp/dated/${deb##*/}")" = $'Sep 9 01:46 2001\n2001-09-09 01:46:40' ] ||
  fail "SOURCE_DATE_EPOCH=1000000000 not used:"$'\n'"$(TZ=UTC0 times "$tmp/dated/${deb##*/}")"

# lintian, last: it takes a while. Informational tags may stay, but none
# about hardening.
# Its caches of the package's files go to the scratch directory, which is
# removed, not to /tmp, where lintian leaves them.
mkdir "$tmp/lintian-tmp"
TMPDIR=$tmp/lintian-tmp lintian --no-cfg --display-info "$deb" >"$tmp/lintian" 2>"$tmp/lintian.err"
grep -v 'running with root privileges' "$tmp/lintian.err" >&2
grep -E '^[EW]: |^I: .* hardening-' "$tmp/lintian" |
  sed 's/^/FAIL: lintian: /' | grep . && status=1
exit $status
