#!/usr/bin/env bash
# Without DISPLAY or WAYLAND_DISPLAY: the tool answers (--version, mcp),
# "--render-ui" alone is a usage error (exit 2, the usage line), and
# --selftest passes the application's checks, in their order, after the
# engine's and the agent's, exit 0.
set -u
unset DISPLAY WAYLAND_DISPLAY
app="$1"
tool="$(dirname "$app")/brimwell"
fail() { printf '%s\n' "$*"; exit 1; }

out=$("$tool" --version) || fail "brimwell --version exited $?"
[[ "$out" =~ ^[0-9]+\.[0-9]+\.[0-9]+ ]] || fail "brimwell --version printed: $out"

request='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}}'
out=$(printf '%s\n' "$request" | timeout 20 "$tool" mcp) || fail "brimwell mcp exited $?"
[[ "$out" == *'"id":1'* && "$out" == *'"result"'* ]] || fail "brimwell mcp answered: $out"

err=$("$app" --render-ui 2>&1 >/dev/null)
status=$?
[ $status -eq 2 ] || fail "--render-ui alone exited $status"
[ "$err" = "Usage: Brimwell --render-ui <directory> [--marketing]" ] || fail "--render-ui alone printed: $err"

out=$("$app" --selftest)
status=$?
[ $status -eq 0 ] || fail "--selftest exited $status: $out"
expected='PASS  Update checks order 1.10 after 1.9 by numeric version components
PASS  App registers bundled Overpass fonts
PASS  Package checks can be enabled in Settings before Updates opens
PASS  Updates separate available results, notes, and apps without a readable feed
PASS  The home map folds small tiles and keeps its side column readable
PASS  The home map names incomplete measurements as lower bounds
PASS  Gauge keeps Available independent of reclaimable
PASS  Gauge clamps the hatch to occupied space
PASS  Clean up group headers use display names, not API ids
PASS  Memory uses binary units, as the Linux kernel reports them
PASS  Unavailable reads never render as zero
PASS  Only measured, empty locations can be collapsed
PASS  Conflict copies and synced build folders show Check first and Git files not downloaded Info only, their stored classes unchanged
PASS  Unknown volume has no gauge segments
PASS  The hatch includes regenerable allocation only and stays unknown before a scan
PASS  Regenerable bulk selection skips review overrides and vetoed items
PASS  Review requires individual selection and vetoed items cannot be chosen
PASS  App alert notifications have a six-hour cooldown
PASS  Alert permission follows a newly enabled condition
PASS  Local alerts use measured space and current process flags
PASS  Peer alerts use current low space and elapsed offline time
PASS  App CLI installer is idempotent, preserves existing files and reports its state
PASS  App Preview worktree and clone fixtures stay honest
PASS  App renders a non-empty Overview offscreen
PASS  Every sidebar screen and Settings tab keeps its native window size'
# The application's checks follow the agent's last one, in their order.
after=$(printf '%s\n' "$out" | sed -n '/^PASS  fleet tailnet interface shape$/,$p' | tail -n +2 |
        grep -Fx -f <(printf '%s\n' "$expected" | sed 's/^PASS  /FAIL  /; p; s/^FAIL  /PASS  /'))
[ "$after" = "$expected" ] || fail "--selftest printed: $out"
