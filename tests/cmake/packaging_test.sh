#!/bin/bash
# The Debian package: built from a build directory configured for /usr, its
# files with owners and modes, its control fields, and that its program
# looks for catalogues where the package puts them. A build whose program
# looks elsewhere must be refused.
# Usage: packaging_test.sh SOURCE_DIR TEST_BUILD_DIR CXX_COMPILER
set -u
source=$1 test_build=$2 cxx=$3
status=0
fail() { echo "FAIL: $*"; status=1; }
source "$(dirname "$0")/../skip.sh"
require_tool cpack cmake dpkg-deb dpkg dpkg-shlibdeps dpkg-dev gzip gzip \
             file file groff groff-base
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

build=$tmp/build
if ! { cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_COMPILER="$cxx" &&
       cmake --build "$build" -j2 &&
       (cd "$build" && cpack -G DEB -B "$tmp/out"); } >"$tmp/log" 2>&1; then
  cat "$tmp/log"
  fail "cannot build the package"
  exit 1
fi

version=$("$build/rendle" --version | sed -n '1s/.* //p')
arch=$(dpkg --print-architecture)
deb=$tmp/out/rendle_${version}_$arch.deb
[ -f "$deb" ] || { fail "no $deb: $(ls "$tmp/out")"; exit 1; }

# Files (not directories): mode, owner, path.
expected=$(
  {
    echo '-rwxr-xr-x root/root ./usr/bin/rendle'
    echo '-rw-r--r-- root/root ./usr/share/bash-completion/completions/rendle'
    echo '-rw-r--r-- root/root ./usr/share/doc/rendle/copyright'
    echo '-rw-r--r-- root/root ./usr/share/man/man1/rendle.1.gz'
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
[[ $(field Depends) =~ (^|, )libc6\ \(\>=\ [0-9.]+\) ]] ||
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
cmp -s "$x/share/bash-completion/completions/rendle" \
       "$source/completion/rendle.bash" || fail "the completion differs"
cmp -s "$x/share/doc/rendle/copyright" "$source/LICENSE" ||
  fail "the copyright file is not the licence"
for l in $(grep -v '^#' "$source/po/LINGUAS"); do
  cmp -s "$x/share/locale/$l/LC_MESSAGES/wexkit.mo" "$build/po/$l.gmo" ||
    fail "the $l catalogue is not the built one"
done
grep -qa '/usr/share/locale' "$x/bin/rendle" ||
  fail "the packaged program does not look in /usr/share/locale"
file "$x/bin/rendle" | grep -q 'not stripped' && fail "the program is not stripped"
printf '1\n2\n3\n' >"$tmp/f"
out=$("$x/bin/rendle" -n 1 "$tmp/f"; echo "status $?")
[ "$out" = $'3\nstatus 0' ] || fail "the packaged program: $out"
exit $status
