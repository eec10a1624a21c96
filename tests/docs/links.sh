#!/usr/bin/env bash
# Every relative link of the README and the guides resolves: the file it names exists, and a
# "#part" names a heading of that file (as the heading's anchor is formed: letters, digits,
# spaces, "-" and "_" kept, lower case, spaces made "-").
#
#   links.sh --source DIR
set -euo pipefail
export LC_ALL=C
[ "${1:-}" = --source ] && [ -n "${2:-}" ] || { echo "usage: links.sh --source DIR" >&2; exit 2; }
source_dir="$(cd "$2" && pwd)"

# The anchors of the headings of markdown file $1, one a line.
anchors() {
  awk '
    /^```/ { fenced = !fenced; next }
    !fenced && /^#+ / {
      text = $0
      sub(/^#+ +/, "", text)
      text = tolower(text)
      anchor = ""
      for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c == " ") anchor = anchor "-"
        else if (c ~ /[a-z0-9_-]/ || c > "\177") anchor = anchor c
      }
      print anchor
    }' "$1"
}

files=("$source_dir/README.md" "$source_dir"/docs/*.md "$source_dir/examples/README.md")
checked=0
broken=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  dir="$(dirname "$file")"
  # Links outside code: the text of fenced blocks and of `code` is left out.
  while IFS= read -r target; do
    case "$target" in
      http://* | https://* | mailto:*) continue ;;
    esac
    path="${target%%#*}"
    part=""
    [[ $target == *"#"* ]] && part="${target#*#}"
    resolved="$file"
    [ -z "$path" ] || resolved="$dir/$path"
    checked=$((checked + 1))
    if [ ! -e "$resolved" ]; then
      echo "links: ${file#"$source_dir"/}: $target: no such file" >&2
      broken=$((broken + 1))
    elif [ -n "$part" ] && { [[ $resolved != *.md ]] || ! anchors "$resolved" | grep -qxF -- "$part"; }; then
      echo "links: ${file#"$source_dir"/}: $target: no heading with that anchor" >&2
      broken=$((broken + 1))
    fi
  done < <(awk '/^```/ { fenced = !fenced; next } !fenced { gsub(/`[^`]*`/, ""); print }' "$file" |
           grep -oP '\]\(\K[^)\s]+(?=\))' || true)
done
[ "$checked" -gt 0 ] || { echo "links: no link found" >&2; exit 1; }
if [ "$broken" -gt 0 ]; then
  echo "links: $broken of $checked links do not resolve" >&2
  exit 1
fi
echo "links: all $checked relative links resolve"
