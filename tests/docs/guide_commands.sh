#!/usr/bin/env bash
# Runs the commands of the guides as they are written: every fenced ```sh block whose first line
# is "# tested: GROUP" belongs to GROUP, and a group's blocks, taken in the order of the files
# and of the text, run as one script with "set -euo pipefail" in a scratch folder of their own.
# A stale line (an option renamed, a step that now fails, a file that moved) fails its group.
#
# The scratch folder stands for the source folder as the guides assume it after the shipping
# build: examples/ is the source's, build-release/bin and the path hold the programs under test,
# and build-win-release/bin/actualiza.exe is the Windows program when one is given. HOME and
# XDG_CONFIG_HOME point into the scratch folder, so no block can touch the user's settings.
#
#   guide_commands.sh --source DIR --bin DIR [--windows-program FILE] GROUP...
#
# --bin holds the Linux programs: empaqueta, and actualiza for the Linux commands. Each GROUP
# named must have at least one block. Exits non-zero when a group is missing or any command of a
# group fails.
set -euo pipefail

source_dir=""
bin_dir=""
windows_program=""
groups=()
while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_dir="$2"; shift 2 ;;
    --bin) bin_dir="$2"; shift 2 ;;
    --windows-program) windows_program="$2"; shift 2 ;;
    -*) echo "guide_commands: unknown option $1" >&2; exit 2 ;;
    *) groups+=("$1"); shift ;;
  esac
done
if [ -z "$source_dir" ] || [ -z "$bin_dir" ] || [ ${#groups[@]} -eq 0 ]; then
  echo "usage: guide_commands.sh --source DIR --bin DIR [--windows-program FILE] GROUP..." >&2
  exit 2
fi
source_dir="$(cd "$source_dir" && pwd)"
bin_dir="$(cd "$bin_dir" && pwd)"
[ -z "$windows_program" ] || windows_program="$(cd "$(dirname "$windows_program")" && pwd)/$(basename "$windows_program")"
[ -x "$bin_dir/empaqueta" ] || { echo "guide_commands: no $bin_dir/empaqueta" >&2; exit 2; }

# The guides in the order a reader meets them: the README, then docs/ by name.
guides=("$source_dir/README.md")
for guide in "$source_dir"/docs/*.md; do guides+=("$guide"); done

# The blocks of group $1, each introduced by a comment naming its file and line.
extract() {
  awk -v group="$1" '
    FNR == 1 { inside = 0 }
    !inside && /^```sh[ \t]*$/ { inside = 1; first = 1; keep = 0; next }
    inside && /^```[ \t]*$/ { inside = 0; next }
    inside && first {
      first = 0
      if ($0 ~ "^# tested: " group "[ \t]*$") {
        keep = 1
        print "# --- " FILENAME ":" FNR
      }
      next
    }
    inside && keep { print }
  ' "${guides[@]}"
}

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
for group in "${groups[@]}"; do
  script="$scratch/$group.sh"
  extract "$group" > "$script"
  if ! grep -q '^# --- ' "$script"; then
    echo "guide_commands: no block of the guides is marked \"# tested: $group\"" >&2
    status=1
    continue
  fi
  if [ "$group" != linux ] && [ -z "$windows_program" ] && grep -q 'build-win-release' "$script"; then
    echo "guide_commands: group $group needs the Windows program (--windows-program)" >&2
    status=1
    continue
  fi
  work="$scratch/$group"
  mkdir -p "$work/path" "$work/build-release/bin" "$work/home/.config"
  ln -s "$source_dir/examples" "$work/examples"
  for program in actualiza empaqueta; do
    [ -e "$bin_dir/$program" ] || continue
    ln -s "$bin_dir/$program" "$work/path/$program"
    ln -s "$bin_dir/$program" "$work/build-release/bin/$program"
  done
  if [ -n "$windows_program" ]; then
    mkdir -p "$work/build-win-release/bin"
    ln -s "$windows_program" "$work/build-win-release/bin/actualiza.exe"
  fi
  if (cd "$work" && HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
        PATH="$work/path:$PATH" bash -euo pipefail "$script") > "$work.log" 2>&1; then
    echo "guide_commands: $group: $(grep -c '^# --- ' "$script") block(s) ran as written"
  else
    echo "guide_commands: $group FAILED; its commands:" >&2
    cat -n "$script" >&2
    echo "and what they printed:" >&2
    cat "$work.log" >&2
    status=1
  fi
done
exit "$status"
