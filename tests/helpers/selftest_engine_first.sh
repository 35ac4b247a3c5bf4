#!/usr/bin/env bash
# `Brimwell --selftest` runs the engine's five checks first, in their order,
# and exits 0 when every check passes.
set -u
out=$("$1" --selftest)
status=$?
expected='PASS  volume capacity and Available
PASS  spot catalog has its 46 spots
PASS  SafetyGate denies System
PASS  SafetyGate denies a pinned path
PASS  CPU deltas use one core as 100 percent'
first=$(printf '%s\n' "$out" | head -n 5)
if [ "$first" != "$expected" ] || [ "$status" -ne 0 ]; then
  printf 'status %s, output:\n%s\n' "$status" "$out"
  exit 1
fi
