#!/usr/bin/env bash
# Fails when a user-visible text in the sources names a part of another
# desktop system ("Mac", "macOS", "Finder", "Keychain", "System Settings",
# "Time Machine", "Login Items", "Spotlight") instead of the Linux desktop's own. Only
# string literals count, not comments or identifiers. Left out: the spot
# catalog and the preview's sample machine (their texts are data), literals
# that are paths ("/…", "~/…") or bundle identifiers, and the lines that the
# system update reader passes to and matches in that tool (UpdateChecks.cpp).
set -u
src="$1/src"
words='\bMacs?\b|\bMACS?\b|\bmacOS\b|Finder|Keychain|System Settings|Time Machine|Login Items|Spotlight'
tool_output='^(macOS|Software Update Tool|Software Update found the following new or updated software:)$'
found=""
while IFS= read -r hit; do
  # hit: file:line:"text"
  file=${hit%%:*}
  rest=${hit#*:}
  text=${rest#*:}
  text=${text#\"}
  text=${text%\"}
  case "$file" in */spots/SpotCatalog*|*/preview/*|*/app/AppModelPreview.cpp) continue ;; esac
  case "$text" in /*|'~/'*|com.apple.*) continue ;; esac
  [[ "$file" == */system/UpdateChecks.cpp && "$text" =~ $tool_output ]] && continue
  found+="$hit"$'\n'
done < <(
  find "$src" \( -name '*.cpp' -o -name '*.hpp' \) -print0 | sort -z |
    while IFS= read -r -d '' file; do
      # Comments out, then every string literal on its own line.
      sed -E 's#^[[:space:]]*//.*##; s#[[:space:]]//[^"]*$##' "$file" |
        grep -noE '"([^"\\]|\\.)*"' | sed "s#^#$file:#"
    done | grep -P ":[0-9]+:\".*($words)"
)
[ -z "$found" ] && exit 0
printf '%s' "$found"
exit 1
