#!/usr/bin/env bash
# Fails when a core layer (or its test folder) includes Qt or a layer above it,
# when bw_app includes
# the interface layer, or when a target compiles or links a Qt module that it
# may not use: the core (its libraries, tests, benchmarks and tools) uses
# none; bw_app, test_app and the application layer's benchmarks (bench_app_*)
# use QtCore and QtDBus (desktop services on the session bus); bw_ui, test_ui, the component gallery, the interface's
# benchmarks (bench_ui_*) and the Brimwell executable also QtGui and QtWidgets.
set -u
src="$1/src"
build="$2"
# Lowest first: the spot catalog (spots) below the walk (scan), discovery
# above it. preview is the Qt-free sample engine above the command-line layer;
# app and ui sit above all of them.
layers=(platform model system spots scan discovery cleanup engine agent fleet cli preview)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
includes_of() { # file:include pairs of every #include under a folder
  grep -rnE '^[[:space:]]*#[[:space:]]*include' "$1" --include='*.hpp' --include='*.cpp' |
    sed -E 's/^([^:]+):[0-9]+:.*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1:\2/'
}
status=0
# A layer's tests may include its own layer, the ones below and their test
# fixtures (tests/ and src/ are both on their include path).
for dir in "${layers[@]}" "${layers[@]/#/tests:}"; do
  case "$dir" in
    tests:*) dir=${dir#tests:}; root="$1/tests/$dir" ;;
    *) root="$src/$dir" ;;
  esac
  [ -d "$root" ] || continue
  mine=${rank[$dir]}
  while IFS= read -r hit; do
    file=${hit%%:*}
    inc=${hit#*:}
    case "$inc" in
      Q*|qt*|*/Q*) echo "Qt include in core: $file: $inc"; status=1; continue ;;
    esac
    top=${inc%%/*}
    [ "$top" = "$inc" ] && continue
    case "$top" in app|ui) echo "UI include in core: $file: $inc"; status=1; continue ;; esac
    theirs=${rank[$top]:-}
    [ -z "$theirs" ] && continue
    if [ "$theirs" -gt "$mine" ]; then
      echo "upward include: $file ($dir) includes $inc"; status=1
    fi
  done < <(includes_of "$root")
done
if [ -d "$src/app" ]; then
  while IFS= read -r hit; do
    case "${hit#*:}" in ui/*) echo "upward include: ${hit%%:*} (app) includes ${hit#*:}"; status=1 ;; esac
  done < <(includes_of "$src/app")
fi

allowed_qt() {
  case "$1" in
    bw_app|test_app|bench_app_*) echo "Core DBus" ;;
    bw_ui|test_ui|theme_gallery|screen_gallery|Brimwell|bench_ui_*) echo "Core DBus Gui Widgets" ;;
    *) echo "" ;;
  esac
}
if [ -f "$build/build.ninja" ]; then
  # target<TAB>module for every Qt module a compile or link step of a target uses.
  while IFS=$'\t' read -r target module; do
    allowed=" $(allowed_qt "$target") "  # only for targets that use Qt at all
    if [[ "$allowed" != *" $module "* ]]; then
      echo "$target uses Qt$module, which it may not link"; status=1
    fi
  done < <(awk '
    /^build / {
      target = ""
      if (match($0, /: (C|CXX)_(COMPILER|EXECUTABLE_LINKER|STATIC_LIBRARY_LINKER|SHARED_LIBRARY_LINKER)__[^ ]+/)) {
        rule = substr($0, RSTART + 2, RLENGTH - 2)
        sub(/^(C|CXX)_(COMPILER|EXECUTABLE_LINKER|STATIC_LIBRARY_LINKER|SHARED_LIBRARY_LINKER)__/, "", rule)
        sub(/_(unscanned_)?[A-Za-z]+$/, "", rule)
        target = rule
      }
      next
    }
    target != "" && /^  (DEFINES|LINK_LIBRARIES) = / {
      line = $0
      while (match(line, /(-DQT_[A-Z]+_LIB|libQt6[A-Za-z]+)/)) {
        m = substr(line, RSTART, RLENGTH); line = substr(line, RSTART + RLENGTH)
        if (m ~ /^-DQT_/) { sub(/^-DQT_/, "", m); sub(/_LIB$/, "", m)
          m = substr(m, 1, 1) tolower(substr(m, 2))
          if (m == "Dbus") m = "DBus"
        } else { sub(/^libQt6/, "", m) }
        print target "\t" m
      }
    }' "$build/build.ninja" | sort -u)
fi
[ $status -eq 0 ] && echo "layering ok"
exit $status
