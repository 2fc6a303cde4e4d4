#!/usr/bin/env bash
# The system-wide hot key under a real X server: runs the hot-key test program on Xvfb, where
# its X11 test grabs a key on the root window and presses it through xdotool.
# Usage: x11_hotkey.sh TEST-PROGRAM
set -euo pipefail
prog=$1
tmp=$(mktemp -d /tmp/kvhotkeyXXXXXX)
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1024x768x24
export KORVELLE_NONINTERACTIVE=1
out=$("$prog" --gtest_filter='HotKeyTest.OnAnXDisplay*' 2>&1) || { echo "$out"; fail "the hot-key test failed"; }
echo "$out" | grep -q '\[  PASSED  \] 1 test' || { echo "$out"; fail "the hot-key test did not run"; }
echo "$out" | grep -q 'SKIPPED' && { echo "$out"; fail "the test found no X display"; }
echo "PASS"
