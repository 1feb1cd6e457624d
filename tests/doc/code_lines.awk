# The lines of the fenced code blocks of a Markdown file, one per output
# line: its line number, the line number of its block's opening fence, the
# block's info string ("sh runnable"), the "## " section it stands in and
# the line itself without the fence's indentation, separated by tabs.
# Usage: awk -f code_lines.awk FILE
/^## / && fence == "" { section = substr($0, 4) }
fence == "" && match($0, /^ *```+/) {
  indent = index($0, "`") - 1
  fence = substr($0, indent + 1, RLENGTH - indent)
  info = substr($0, RLENGTH + 1)
  sub(/^[ \t]+/, "", info); sub(/[ \t]+$/, "", info)
  start = NR
  next
}
fence != "" {
  line = $0
  if (line ~ "^ *" fence "[ \t]*$") { fence = ""; next }
  if (substr(line, 1, indent) ~ /^ *$/) line = substr(line, indent + 1)
  printf "%d\t%d\t%s\t%s\t%s\n", NR, start, info, section, line
}
