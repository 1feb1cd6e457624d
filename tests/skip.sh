# Sourced by the test scripts.
#
# skip REASON: this check cannot run here. Prints the reason and exits 77,
# which CTest reports as a skip and lists with its reason at the end of the
# run; with CI set and not empty, exits 1 instead, so that CI never passes
# without the check.
skip()
{
  if [ -n "${CI:-}" ]; then
    echo "FAIL: $* (CI runs every check)"
    exit 1
  fi
  echo "SKIPPED: $*"
  if [ -n "${RENDLE_SKIP_LOG:-}" ]; then
    printf '%s: %s\n' "${RENDLE_TEST_NAME:-${0##*/}}" "$*" >>"$RENDLE_SKIP_LOG"
  fi
  exit 77
}

# skipped_part REASON: a part of this check cannot run here; the rest goes
# on, and the reason is listed with the skips of the run. With CI set and
# not empty, exits 1 instead, as skip does.
skipped_part()
{
  if [ -n "${CI:-}" ]; then
    echo "FAIL: part skipped: $* (CI runs every check)"
    exit 1
  fi
  echo "(part skipped: $*)"
  if [ -n "${RENDLE_SKIP_LOG:-}" ]; then
    printf '%s: part skipped: %s\n' "${RENDLE_TEST_NAME:-${0##*/}}" "$*" \
      >>"$RENDLE_SKIP_LOG"
  fi
}

# require_tool COMMAND PACKAGE [COMMAND PACKAGE]...: skips, naming every
# command that is not on the PATH and its Debian package.
require_tool()
{
  local missing=() packages=()
  while [ $# -ge 2 ]; do
    command -v "$1" >/dev/null || { missing+=("$1"); packages+=("$2"); }
    shift 2
  done
  [ ${#missing[@]} -eq 0 ] ||
    skip "missing ${missing[*]} (install the package${packages[1]:+s} ${packages[*]})"
}
