#!/bin/bash
# No two recipes of README.md, CONTRIBUTING.md and .ci/run configure one
# build directory for different generators, which CMake refuses: a plain
# "cmake -S . -B DIR" makes Makefiles (or what -G names), a preset what
# CMakePresets.json gives it.
# Usage: build_dirs_test.sh SOURCE_DIR CMAKE
set -u
source=$1 cmake=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C

# "configure NAME DIR GENERATOR" per configure preset (inherited settings
# followed) and "workflow NAME CONFIGURE-PRESET" per workflow preset.
cat >"$tmp/presets.cmake" <<'CMAKE'
file(READ "${file}" json)
string(JSON n LENGTH "${json}" configurePresets)
math(EXPR last "${n} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" configurePresets ${i} name)
  set(index_${name} ${i})
endforeach()
function(setting name key out)
  string(JSON value ERROR_VARIABLE missing
         GET "${json}" configurePresets ${index_${name}} ${key})
  if(missing)
    set(value "")
    string(JSON parents ERROR_VARIABLE none
           GET "${json}" configurePresets ${index_${name}} inherits)
    if(NOT none)
      if(parents MATCHES "^\\[")
        string(JSON parents GET "${json}" configurePresets ${index_${name}} inherits 0)
      endif()
      setting(${parents} ${key} value)
    endif()
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
foreach(i RANGE ${last})
  string(JSON name GET "${json}" configurePresets ${i} name)
  setting(${name} binaryDir dir)
  setting(${name} generator generator)
  string(REPLACE "\${sourceDir}/" "" dir "${dir}")
  message("configure ${name} ${dir} ${generator}")
endforeach()
string(JSON n LENGTH "${json}" workflowPresets)
math(EXPR last "${n} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" workflowPresets ${i} name)
  string(JSON step GET "${json}" workflowPresets ${i} steps 0 name)
  message("workflow ${name} ${step}")
endforeach()
CMAKE
"$cmake" -Dfile="$source/CMakePresets.json" -P "$tmp/presets.cmake" \
  >"$tmp/presets" 2>&1 || { cat "$tmp/presets"; exit 1; }
declare -A preset_dir preset_gen workflow
while read -r kind name a b; do
  case $kind in
    configure) preset_dir[$name]=$a preset_gen[$name]=$b ;;
    workflow) workflow[$name]=$a ;;
  esac
done <"$tmp/presets"

# Every command line: the fenced code blocks of the documents, every line
# of .ci/run.
{
  for doc in README.md CONTRIBUTING.md; do
    awk -f "$(dirname "$0")/code_lines.awk" "$source/$doc" | cut -f1,5- |
      sed "s|^\([0-9]*\)\t *|$doc:\1: |"
  done
  awk '{ sub(/^ +/, ""); print ".ci/run:" NR ": " $0 }' "$source/.ci/run"
} >"$tmp/lines"

declare -A gen_of where_of
recipes=0
note() { # DIR GENERATOR WHERE
  recipes=$((recipes + 1))
  if [ -n "${gen_of[$1]:-}" ] && [ "${gen_of[$1]}" != "$2" ]; then
    fail "$1: ${gen_of[$1]} at ${where_of[$1]}, $2 at $3"
  fi
  gen_of[$1]=$2 where_of[$1]=$3
}
while IFS= read -r line; do
  where=${line%%: *} text=${line#*: }
  # Each command of the line on its own.
  while IFS= read -r cmd; do
    read -ra w <<<"$cmd"
    [ "${w[0]:-}" = cmake ] || continue
    dir='' gen='Unix Makefiles' preset='' wf=''
    for ((i = 1; i < ${#w[@]}; i++)); do
      case ${w[i]} in
        -B) dir=${w[i + 1]:-} ;;
        -B?*) dir=${w[i]#-B} ;;
        -G) gen=${w[i + 1]:-} ;;
        --preset) preset=${w[i + 1]:-} ;;
        --preset=*) preset=${w[i]#--preset=} ;;
        --workflow) wf=1 ;;
        --build | --install | -P | -E) continue 2 ;;
      esac
    done
    [ -n "$wf" ] && preset=${workflow[$preset]:-$preset}
    if [ -n "$preset" ]; then
      [ -n "${preset_dir[$preset]:-}" ] ||
        { fail "$where: no configure preset $preset"; continue; }
      note "${preset_dir[$preset]}" "${preset_gen[$preset]:-Unix Makefiles}" "$where"
    elif [ -n "$dir" ]; then
      note "${dir%/}" "$gen" "$where"
    fi
  done < <(sed 's/&&/\n/g; s/;/\n/g; s/(//g; s/)//g' <<<"$text")
done <"$tmp/lines"
[ $recipes -ge 4 ] || fail "only $recipes configuring recipes found"
exit $status
