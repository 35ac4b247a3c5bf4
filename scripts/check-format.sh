#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format, with Debian's clang-format.
#
#   bash scripts/check-format.sh              the files changed since the style last changed,
#                                             committed or not
#   bash scripts/check-format.sh --all        every tracked C++ file
#   bash scripts/check-format.sh --apply-all  formats every tracked C++ file in place
#
# Exits 0 when every checked file is formatted, 1 when some are not (their
# names and the changes clang-format would make are printed), 2 when the
# check itself cannot run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mode=${1:-changed}
case "$mode" in
  changed|--all|--apply-all) ;;
  *) echo "usage: bash scripts/check-format.sh [--all | --apply-all]" >&2; exit 2 ;;
esac

if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (bash scripts/setup.sh installs it)" >&2
  exit 2
fi

patterns=('*.cpp' '*.hpp' '*.h')
files=()
if [ "$mode" = changed ] && [ "$(git rev-parse --is-shallow-repository)" = true ]; then
  # A shallow clone may not hold the commit that changed the style.
  echo "format: shallow clone, checking every file"
  mode=--all
fi
if [ "$mode" = changed ]; then
  # Everything the commit that last changed the style and those after it
  # changed, and what is not committed yet: a change to the style itself is
  # followed by a commit that formats the whole tree.
  since=$(git log -1 --format=%H -- .clang-format)
  if [ -z "$since" ]; then
    echo "no commit holds .clang-format" >&2
    exit 2
  fi
  if git rev-parse -q --verify "$since^" >/dev/null; then
    since="$since^"
  fi
  mapfile -t files < <({ git diff --name-only --diff-filter=ACMR "$since" -- "${patterns[@]}"
                         git ls-files --others --exclude-standard -- "${patterns[@]}"; } | sort -u)
else
  mapfile -t files < <(git ls-files -- "${patterns[@]}")
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "format: no C++ files to check"
  exit 0
fi

if [ "$mode" = --apply-all ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 clang-format -i --style=file
  echo "format: formatted ${#files[@]} files"
  exit 0
fi

# One diff per file that differs; clang-format's own failure stops the check.
report=$(mktemp)
trap 'rm -f "$report"' EXIT
check_one='out=$(mktemp) || exit 255
clang-format --style=file "$1" >"$out" || { echo "clang-format failed on $1" >&2; rm -f "$out"; exit 255; }
diff -u --label "$1" --label "$1 (formatted)" "$1" "$out"
rm -f "$out"
exit 0'
if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 1 sh -c "$check_one" check >"$report"; then
  exit 2
fi
bad=$(grep -c '^+++ .* (formatted)$' "$report" || true)
if [ "$bad" -gt 0 ]; then
  head -n 400 "$report"
  echo "format: $bad of ${#files[@]} files differ from .clang-format (bash scripts/check-format.sh --apply-all formats them)"
  exit 1
fi
echo "format: ${#files[@]} files follow .clang-format"
