#!/usr/bin/env bash
# `Brimwell --render-ui <folder>` as a fresh user without a display: exit 0,
# "Rendered 200 PNGs in " and the folder's absolute path, exactly the 196
# renders (40 targets and 9 settings tabs, light and dark at 1x and 2x) and
# the 4 icons, nothing written to the support or settings folders. PNG
# headers: fixed targets are exactly width·s × height·s, fit targets width·s
# wide, settings tabs 780·s wide. Wrong shapes exit 2 with the usage line; a
# file where the folder goes exits 1 with the reason.
set -u
unset DISPLAY WAYLAND_DISPLAY
app="$1"
fail() { printf '%s\n' "$*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export BRIMWELL_SUPPORT_DIR="$work/support" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

usage='Usage: Brimwell --render-ui <directory> [--marketing]'
for shape in "--render-ui" "--render-ui $work/x --x" "--render-ui $work/x --marketing more"; do
  # shellcheck disable=SC2086
  err=$("$app" $shape 2>&1 >/dev/null); status=$?
  [ $status -eq 2 ] && [ "$err" = "$usage" ] || fail "$shape: exit $status, $err"
done
touch "$work/file"
err=$("$app" --render-ui "$work/file/out" 2>&1 >/dev/null); status=$?
[ $status -eq 1 ] && [[ "$err" == "UI render failed: "*"Not a directory." ]] || fail "file in the way: exit $status, $err"

# stem width height (0: fit), in rendering order.
targets='overview 1110 1510
reclaim 1110 1320
watch 1110 1000
fixes 1110 1030
apps 1110 805
updates 1110 870
fleet 1110 950
history 1110 805
overview-min 900 620
reclaim-min 900 620
watch-min 900 620
fixes-min 900 620
apps-min 900 620
updates-min 900 620
fleet-min 900 620
history-min 900 620
home-map-partial-min 671 0
updates-clean-min 900 620
overview-never-scanned 1110 865
overview-scanning 1110 1510
overview-stale 1110 1510
overview-unknown 1110 1510
overview-error 1110 1560
fleet-sharing-off 1110 805
watch-waiting 1110 805
memory 1110 1000
backup-card 640 0
dev-and-icloud 1000 1240
icloud-hold 600 0
icloud-hold-ready 600 0
approval 720 850
approval-unarmed 720 850
popover 345 0
cleanup-review 600 0
cleanup-result 600 0
fleet-add-mac 500 0
fleet-pairing 530 0
onboarding-1 490 0
onboarding-2 490 0
onboarding-3 490 0
settings-general 780 0
settings-never-touch 780 0
settings-projects 780 0
settings-watch 780 0
settings-alerts 780 0
settings-fleet 780 0
settings-agents 780 0
settings-updates 780 0
settings-about 780 0'

cd "$work" || fail "no work folder"
out=$("$app" --render-ui out); status=$?
[ $status -eq 0 ] || fail "--render-ui out exited $status"
[ "$out" = "Rendered 200 PNGs in $work/out" ] || fail "--render-ui out printed: $out"

expected=$( { printf '%s\n' "$targets" | while read -r stem w h; do
                for a in light dark; do for s in 1 2; do echo "$stem-$a@${s}x.png"; done; done
              done; printf 'icon-%s.png\n' 1024 128 32 16; } | sort)
actual=$(ls -A out | sort)
[ "$actual" = "$expected" ] || fail "files differ: $(diff <(echo "$expected") <(echo "$actual"))"
[ "$(echo "$actual" | wc -l)" -eq 200 ] || fail "not 200 files"

# Width and height from a PNG's IHDR.
size() { od -An -tu1 -j16 -N8 "$1" | awk '{printf "%d %d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'; }
while read -r stem w h; do
  for a in light dark; do for s in 1 2; do
    f="out/$stem-$a@${s}x.png"
    [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$f is not a PNG"
    read -r pw ph <<<"$(size "$f")"
    [ "$pw" -eq $((w * s)) ] || fail "$f is $pw wide, not $((w * s))"
    if [ "$h" -gt 0 ]; then [ "$ph" -eq $((h * s)) ] || fail "$f is $ph high, not $((h * s))"; else [ "$ph" -gt 0 ] || fail "$f has no height"; fi
  done; done
done <<<"$targets"
for n in 1024 128 32 16; do
  read -r pw ph <<<"$(size "out/icon-$n.png")"
  [ "$pw" -eq "$n" ] && [ "$ph" -eq "$n" ] || fail "icon-$n.png is $pw × $ph"
done
[ -z "$(ls -A "$BRIMWELL_SUPPORT_DIR" 2>/dev/null)" ] || fail "the support folder was written"
[ -z "$(ls -A "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" 2>/dev/null)" ] || fail "the settings or data folder was written"
exit 0
