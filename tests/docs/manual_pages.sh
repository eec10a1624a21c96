#!/usr/bin/env bash
# Holds the manual pages and the programs' own --help together:
# - every option that a program's --help names is named in its manual page;
# - every option that the manual page describes (a tag of its option list, or its synopsis) is
#   named by --help, an entry such as "-q, --quiet" by one of its spellings;
# - the exit statuses that the help and the manual page list are exactly the program's own: the
#   values of ExitStatus (actualiza) and of the packer's kExit constants (empaqueta).
#
#   manual_pages.sh --source DIR --bin DIR
#
# --bin holds empaqueta and, when the Qt front end is built, actualiza (whose --help needs no
# display: a program without a package answers it before any window).
set -euo pipefail
export LC_ALL=C

source_dir=""
bin_dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_dir="$2"; shift 2 ;;
    --bin) bin_dir="$2"; shift 2 ;;
    *) echo "usage: manual_pages.sh --source DIR --bin DIR" >&2; exit 2 ;;
  esac
done
[ -n "$source_dir" ] && [ -n "$bin_dir" ] || { echo "usage: manual_pages.sh --source DIR --bin DIR" >&2; exit 2; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "manual_pages: $*" >&2; failures=$((failures + 1)); }

# The options a text names, one a line: "-x" or "--word", not part of a longer word (so neither
# "read-only" nor "--opción", the help's placeholder for any option).
options_in() {
  grep -oP '(?<![[:alnum:]\-])--?[a-zA-Z][a-zA-Z0-9-]*(?![[:alnum:]\x80-\xff])' "$1" | sort -u || true
}

# A manual page as plain text: "\-" is a hyphen and font changes are dropped.
plain_manual() {
  sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f([A-Za-z][A-Za-z]//g' "$1"
}

# The exit statuses a text lists: the numbers in the part of $1 that starts at the line matching
# $2 and ends before the first line matching $3, each followed by a word that says what it means.
statuses_in() {
  awk -v start="$2" -v stop="$3" '
    started && $0 ~ stop { exit }
    $0 ~ start { started = 1 }
    started { print }' "$1" |
    grep -oP '(?<![0-9.,])[0-9]+(?= [[:alpha:]\x80-\xff])' | sort -un || true
}

# check NAME MANUAL STATUSES-FILE HELP-ARGUMENTS...: one program against its manual page.
check_program() {
  local name="$1" manual="$2" expected="$3"
  shift 3
  local help="$scratch/$name.help" page="$scratch/$name.man"
  : > "$help"
  local arguments
  for arguments in "$@"; do
    # shellcheck disable=SC2086
    if ! "$bin_dir/$name" $arguments >> "$help" 2> "$scratch/$name.err"; then
      fail "$name $arguments failed: $(cat "$scratch/$name.err")"
      return
    fi
  done
  plain_manual "$manual" > "$page"
  options_in "$help" > "$scratch/$name.help-options"
  options_in "$page" > "$scratch/$name.man-options"
  [ -s "$scratch/$name.help-options" ] || fail "$name --help names no option"

  local option
  while read -r option; do
    grep -qxF -- "$option" "$scratch/$name.man-options" ||
      fail "$name --help names $option, which $(basename "$manual") does not"
  done < "$scratch/$name.help-options"

  # The manual's option list: the line after each .TP; and its synopsis.
  awk '/^\.T[PQ]/ { getline; print }' "$page" > "$scratch/$name.tags"
  awk '/^\.SH/ { inside = ($0 ~ /SINOPSIS/); next } inside { print }' "$page" > "$scratch/$name.synopsis"
  local tag spellings found
  while read -r tag; do
    spellings="$(grep -oP '(?<![[:alnum:]\-])--?[a-zA-Z][a-zA-Z0-9-]*(?![[:alnum:]\x80-\xff])' <<< "$tag" || true)"
    [ -n "$spellings" ] || continue
    found=no
    while read -r option; do
      if grep -qxF -- "$option" "$scratch/$name.help-options"; then found=yes; fi
    done <<< "$spellings"
    [ "$found" = yes ] || fail "$(basename "$manual") describes $(paste -sd ' ' <<< "$spellings"), which $name --help does not name"
  done < "$scratch/$name.tags"
  while read -r option; do
    grep -qxF -- "$option" "$scratch/$name.help-options" ||
      fail "the synopsis of $(basename "$manual") names $option, which $name --help does not"
  done < <(options_in "$scratch/$name.synopsis")

  [ -s "$expected" ] || fail "no exit status of $name found in its source"
  local listed
  for listed in help manual; do
    if [ "$listed" = help ]; then
      statuses_in "$help" '^(Estados|C.+digos) de salida' '^$' > "$scratch/$name.$listed-statuses"
    else
      statuses_in "$page" '^\.SH (ESTADO DE SALIDA|SALIDA)' '^\.SH' > "$scratch/$name.$listed-statuses"
    fi
    if ! diff -q "$expected" "$scratch/$name.$listed-statuses" > /dev/null; then
      fail "$name: the exit statuses of its $listed are $(paste -sd ' ' < "$scratch/$name.$listed-statuses"), the program's are $(paste -sd ' ' < "$expected")"
    fi
  done
}

# The statuses each program ends with, from its source.
sed -n '/enum class ExitStatus/,/};/p' "$source_dir/src/core/dialog_services.h" |
  grep -oP '=\s*\K[0-9]+' | sort -un > "$scratch/actualiza.statuses"
grep -oP 'inline constexpr int kExit[A-Za-z]+\s*=\s*\K[0-9]+' "$source_dir/tools/packer/lib/cli.h" |
  sort -un > "$scratch/empaqueta.statuses"

check_program empaqueta "$source_dir/docs/empaqueta.1" "$scratch/empaqueta.statuses" "--help" "make --help"
if [ -x "$bin_dir/actualiza" ]; then
  check_program actualiza "$source_dir/docs/actualiza.1" "$scratch/actualiza.statuses" "--help"
else
  echo "manual_pages: actualiza not built here; only empaqueta checked"
fi

if [ "$failures" -gt 0 ]; then
  echo "manual_pages: $failures disagreement(s) between the manual pages and --help" >&2
  exit 1
fi
echo "manual_pages: the manual pages and --help name the same options and exit statuses"
