# Sourced by the completion tests.
#
# stage_completions SOURCE_DIR PREFIX ROOT [CMAKE_ARGS...]: configures
# SOURCE_DIR for PREFIX in a scratch build directory and installs its
# completions with ROOT as DESTDIR, so that ROOT/PREFIX holds what
# "cmake --install" puts under PREFIX. Nothing needs to be built for that;
# the presets' generator, which the README's set-up installs, configures it.
stage_completions()
{
  local source=$1 prefix=$2 root=$3
  shift 3
  if ! { cmake -G Ninja -S "$source" -B "$root.build" -DCMAKE_INSTALL_PREFIX="$prefix" "$@" &&
         DESTDIR=$root cmake --install "$root.build" --component completion
       } >"$root.log" 2>&1; then
    cat "$root.log"
    echo "FAIL: cannot stage the completions for the prefix $prefix"
    exit 1
  fi
}

# The prefixes whose completions are checked: the default one and the one
# of the Debian package.
completion_prefixes=(/usr/local /usr)
