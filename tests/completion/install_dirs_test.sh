#!/bin/bash
# Where "cmake --install" puts the completions: by the prefix, or where the
# packager's options say. Whether each shell finds them there is for the
# tests of each shell.
# Usage: install_dirs_test.sh SOURCE_DIR
set -u
source_dir=$1
source "$(dirname "$0")/stage.sh"
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0
n=0

# check PREFIX "EXPECTED FILES" [CMAKE_ARGS...]
check()
{
  local prefix=$1 expected root got
  expected=$(printf '%s\n' $2 | LC_ALL=C sort)
  shift 2
  n=$((n + 1))
  root=$dir/root$n
  stage_completions "$source_dir" "$prefix" "$root" "$@"
  got=$(cd "$root" && find . -type f | sed 's|^\.||' | LC_ALL=C sort)
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $prefix $*"
    echo "  expected: $(tr '\n' ' ' <<<"$expected")"
    echo "  got:      $(tr '\n' ' ' <<<"$got")"
    status=1
  fi
}

check /usr '/usr/share/bash-completion/completions/rendle
            /usr/share/zsh/vendor-completions/_rendle
            /usr/share/fish/vendor_completions.d/rendle.fish'
check /usr/ '/usr/share/bash-completion/completions/rendle
             /usr/share/zsh/vendor-completions/_rendle
             /usr/share/fish/vendor_completions.d/rendle.fish'
check /usr/local '/usr/local/share/bash-completion/completions/rendle
                  /usr/local/share/zsh/site-functions/_rendle
                  /usr/local/share/fish/vendor_completions.d/rendle.fish'
check /opt/rendle '/opt/rendle/share/bash-completion/completions/rendle
                   /opt/rendle/share/zsh/site-functions/_rendle
                   /opt/rendle/share/fish/vendor_completions.d/rendle.fish'
# Relative to the prefix, or absolute.
check /usr '/etc/bash_completion.d/rendle
            /usr/share/zsh/functions/Completion/Unix/_rendle
            /usr/lib/fish/completions/rendle.fish' \
  -DRENDLE_BASH_COMPLETION_DIR=/etc/bash_completion.d \
  -DRENDLE_ZSH_COMPLETION_DIR=share/zsh/functions/Completion/Unix \
  -DRENDLE_FISH_COMPLETION_DIR=lib/fish/completions
exit $status
