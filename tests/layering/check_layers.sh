#!/usr/bin/env bash
# Fails when a core layer includes Qt or a layer above it, or when a core
# program's link line names Qt.
set -u
src="$1/src"
build="$2"
layers=(platform model system scan cleanup engine agent fleet cli)
rank() { # spots shares the scan layer
  local want=$1; [ "$want" = spots ] && want=scan
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$want" ] && echo "$i" && return; done
  echo 99
}
status=0
for dir in platform model system scan spots cleanup engine agent fleet cli; do
  [ -d "$src/$dir" ] || continue
  mine=$(rank "$dir")
  while IFS= read -r hit; do
    file=${hit%%:*}
    inc=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"${hit#*:}")
    case "$inc" in
      Q*|qt*|*/Q*) echo "Qt include in core: $file: $inc"; status=1; continue ;;
    esac
    top=${inc%%/*}
    [ "$top" = "$inc" ] && continue
    case "$top" in app|ui|preview) echo "UI include in core: $file: $inc"; status=1; continue ;; esac
    theirs=$(rank "$top")
    [ "$theirs" = 99 ] && continue
    if [ "$theirs" -gt "$mine" ]; then
      echo "upward include: $file ($dir) includes $inc"; status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' "$src/$dir" --include='*.hpp' --include='*.cpp' | sed -E 's/^([^:]+):[0-9]+:/\1:/')
done
if [ -f "$build/build.ninja" ]; then
  if grep -E '^build (test_|bw_|libbw_)' -A6 "$build/build.ninja" | grep -E 'LINK_LIBRARIES' | grep -qi 'qt6\|Qt6'; then
    echo "a core target links Qt"; status=1
  fi
fi
[ $status -eq 0 ] && echo "layering ok"
exit $status
