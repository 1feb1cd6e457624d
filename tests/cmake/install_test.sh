#!/bin/bash
# "cmake --install" of this build, with a prefix and with DESTDIR: the exact
# list of files, and that they are the built ones and work.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR CATALOGUE_DIR BASH_COMPLETION_DIR
#          ZSH_COMPLETION_DIR FISH_COMPLETION_DIR
# (the completion directories as the build chose them, under the prefix)
set -u
build=$1 source=$2 localedir=$3 bash_dir=$4 zsh_dir=$5 fish_dir=$6
status=0
fail() { echo "FAIL: $*"; status=1; }
source "$(dirname "$0")/../skip.sh"
require_tool groff groff-base
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
# Messages in the C locale, and no alias table from the machine.
export LC_ALL=C CHARSETALIASDIR=$tmp
unset LANGUAGE

# An absolute directory would be written outside the temporary prefix.
for d in "$bash_dir" "$zsh_dir" "$fish_dir"; do
  [[ $d == /* ]] && { echo "FAIL: $d is absolute: configure the test build without it"; exit 1; }
done

langs=$(grep -v '^#' "$source/po/LINGUAS")
expected() {
  {
    echo bin/rendle
    echo "$bash_dir/rendle"
    echo "$fish_dir/rendle.fish"
    # Built only where makeinfo is; the info test fails a build that has
    # makeinfo and no manual.
    [ -f "$build/doc/wexkit.info" ] && echo share/info/wexkit.info
    echo share/man/man1/rendle.1
    echo "$zsh_dir/_rendle"
    for l in $langs; do echo "share/locale/$l/LC_MESSAGES/wexkit.mo"; done
  } | LC_ALL=C sort
}

# Both under the temporary directory, so a DESTDIR that is not honoured
# still writes nothing outside it.
for how in prefix destdir; do
  if [ $how = prefix ]; then
    root=$tmp/plain
    cmake --install "$build" --prefix "$root" >"$tmp/log" 2>&1
  else
    root=$tmp/root$tmp/usr
    DESTDIR=$tmp/root cmake --install "$build" --prefix "$tmp/usr" \
      >"$tmp/log" 2>&1
  fi || { fail "$how: cmake --install failed"; cat "$tmp/log"; continue; }
  [ -e "$tmp/usr" ] && fail "$how: DESTDIR not honoured"

  got=$(cd "$root" 2>/dev/null && find . ! -type d | sed 's|^\./||' |
        LC_ALL=C sort)
  [ "$got" = "$(expected)" ] ||
    fail "$how: installed files"$'\n'"$(diff <(expected) <(echo "$got"))"

  [ -x "$root/bin/rendle" ] || fail "$how: the program is not executable"
  for f in $(expected); do
    [ "$f" = bin/rendle ] && continue
    [ "$(stat -c %a "$root/$f" 2>/dev/null)" = 644 ] ||
      fail "$how: $f is not mode 644"
  done
  cmp -s "$root/share/man/man1/rendle.1" "$build/doc/rendle.1" ||
    fail "$how: the manual page is not the configured one"
  cmp -s "$root/$bash_dir/rendle" "$source/completion/rendle.bash" ||
    fail "$how: the completion is not completion/rendle.bash"
  cmp -s "$root/$zsh_dir/_rendle" "$source/completion/_rendle" ||
    fail "$how: the zsh completion is not completion/_rendle"
  cmp -s "$root/$fish_dir/rendle.fish" "$source/completion/rendle.fish" ||
    fail "$how: the fish completion is not completion/rendle.fish"
  if [ -f "$build/doc/wexkit.info" ]; then
    cmp -s "$root/share/info/wexkit.info" "$build/doc/wexkit.info" ||
      fail "$how: the info manual is not the built one"
  fi
  # The installed program looks in the build's catalogue directory, so the
  # installed catalogues can only be compared with the built ones.
  for l in $langs; do
    cmp -s "$root/share/locale/$l/LC_MESSAGES/wexkit.mo" "$build/po/$l.gmo" ||
      fail "$how: the $l catalogue is not the built one"
  done
done

# The installed program on real files.
bin=$tmp/plain/bin/rendle
printf 'one\ntwo\nthree\n' >"$tmp/a"
printf 'x' >"$tmp/b"
out=$(cd "$tmp" && "$bin" -n 2 a b; echo "status $?")
[ "$out" = $'==> a <==\ntwo\nthree\n\n==> b <==\nxstatus 0' ] ||
  fail "installed program, two files:"$'\n'"$out"
out=$("$bin" --version | head -1)
[ "$out" = "rendle (wexkit) $("$build/rendle" --version | sed -n '1s/.* //p')" ] ||
  fail "installed --version: $out"
# On a line long enough for any path, the page shows the directory as it is.
groff -man -Tascii -P-cbou -rLL=5000n "$root/share/man/man1/rendle.1" \
    2>/dev/null | grep -qF "$localedir/LANG/LC_MESSAGES/wexkit.mo" ||
  fail "the manual page does not name the catalogue directory $localedir"
if [ -f "$build/doc/wexkit.info" ]; then
  grep -qF "$localedir/LANG/LC_MESSAGES/wexkit.mo" "$root/share/info/wexkit.info" ||
    fail "the info manual does not name the catalogue directory $localedir"
fi

# The uninstall takes away what the install made and nothing else: staged
# twice (an install over an earlier one), with the README's install-info
# step, then uninstalled, each tree lists as it did before. One tree holds
# only directories that a fresh machine has (bin, share/man); the other also
# a file of someone else's in bin and an info directory file that lists
# another manual, which keeps its entry.
have_install_info=$(command -v install-info)
[ -n "$have_install_info" ] ||
  skipped_part "no install-info (package install-info): the info directory entry"
listing() {
  (cd "$1" && find . -printf '%p %y %m\n' | LC_ALL=C sort)
  # The entries of the info directory file, which install-info reflows.
  [ -f "$1$2" ] && grep -o '^\* [^:]*:' "$1$2"
}
for tree in fresh shared; do
  stage=$tmp/uninstall-$tree
  info=/usr/local/share/info
  mkdir -p "$stage/usr/local/bin" "$stage/usr/local/share/man"
  if [ $tree = shared ]; then
    echo other >"$stage/usr/local/bin/other"
    mkdir -p "$stage$info"
    printf '%s\n' 'INFO-DIR-SECTION Miscellaneous' START-INFO-DIR-ENTRY \
      '* other: (other).        Another manual.' END-INFO-DIR-ENTRY '' \
      $'\x1f' 'File: other.info,  Node: Top' >"$stage$info/other.info"
    [ -n "$have_install_info" ] &&
      install-info "$stage$info/other.info" "$stage$info/dir" >/dev/null
  fi
  before=$(listing "$stage" "$info/dir")
  for pass in 1 2; do
    DESTDIR=$stage cmake --install "$build" --prefix /usr/local \
      >"$tmp/log" 2>&1 || { fail "$tree: install $pass failed"; cat "$tmp/log"; }
  done
  if [ -n "$have_install_info" ] && [ -f "$stage$info/wexkit.info" ]; then
    install-info "$stage$info/wexkit.info" "$stage$info/dir" >/dev/null ||
      fail "$tree: install-info failed"
    grep -q '(wexkit)' "$stage$info/dir" || fail "$tree: no entry made"
  fi
  # Another tree than the install's: refused, and nothing removed there.
  mkdir -p "$tmp/elsewhere/usr/local/bin"
  echo keep >"$tmp/elsewhere/usr/local/bin/rendle"
  if DESTDIR=$tmp/elsewhere cmake --build "$build" --target uninstall \
       >"$tmp/log" 2>&1; then
    fail "$tree: an uninstall with another DESTDIR went ahead"
  fi
  # CMake wraps the message.
  tr -s ' \n' '  ' <"$tmp/log" |
    grep -qF "went to DESTDIR=$stage: run the uninstall with that DESTDIR" ||
    fail "$tree: refused without saying why:"$'\n'"$(cat "$tmp/log")"
  [ "$(cat "$tmp/elsewhere/usr/local/bin/rendle")" = keep ] ||
    fail "$tree: the refused uninstall removed a file"
  DESTDIR=$stage cmake --build "$build" --target uninstall >"$tmp/log" 2>&1 ||
    { fail "$tree: uninstall failed"; cat "$tmp/log"; }
  after=$(listing "$stage" "$info/dir")
  [ "$after" = "$before" ] ||
    fail "$tree: the uninstall left the tree changed:"$'\n'"$(
      diff <(echo "$before") <(echo "$after"))"
done

# Translated: a test build puts the German catalogue where the program looks
# when that directory is inside the build tree; otherwise only an install
# does.
if [ ! -r "$localedir/de/LC_MESSAGES/wexkit.mo" ]; then
  [ $status = 0 ] &&
    skip "no German catalogue in $localedir (configure with RENDLE_LOCALEDIR inside the build tree)"
else
  err=$( (exec -a rendle "$bin" --follow=name </dev/null) 2>&1 >/dev/null)
  [ "$err" = $'rendle: cannot follow \'-\' by name' ] ||
    fail "C locale message: $err"
  err=$( (LC_ALL=C.UTF-8 LANGUAGE=de exec -a rendle "$bin" --follow=name \
          </dev/null) 2>&1 >/dev/null)
  [ "$err" = $'rendle: \xe2\x80\x9e-\xe2\x80\x9c kann nicht \xc3\xbcber den Namen verfolgt werden' ] ||
    fail "German message: $err"
fi
exit $status
