#!/usr/bin/env bash
# The printing module under a real X server: a start maps neither the module nor the toolkit's
# print support; opening the File menu, which asks whether the system lists a printer for
# Printer Setup, loads both, and the program goes on (File > Exit ends it well).
# Usage: print_module.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$1
langdir=$2

tmp=$(mktemp -d /tmp/kvprintXXXXXX)
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24
export KORVELLE_NONINTERACTIVE=1
prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=1\r\n\r\n'
[ -f "$app/korvelle-print.so" ] || fail "the printing module is not beside the program"

start_program
sleep 0.5
maps() { cat "/proc/$kpid/maps" 2>/dev/null || true; }
if maps | grep -q 'korvelle-print\.so'; then fail "the start mapped the printing module"; fi
if maps | grep -q 'libQt6PrintSupport'; then fail "the start mapped the toolkit's print support"; fi

open_menu f
loaded=
for _ in $(seq 50); do
  maps | grep -q 'korvelle-print\.so' && maps | grep -q 'libQt6PrintSupport' && { loaded=1; break; }
  sleep 0.1
done
[ -n "$loaded" ] || fail "opening the File menu did not load the printing module"
xdotool key Escape
wait_no_other_window 5 || fail "the File menu stayed open"
still_running

menu f x
for _ in $(seq 200); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$kpid" 2>/dev/null; then fail "File > Exit did not end the program"; fi
wait "$kpid" || fail "the program ended with an error"
kpid=
echo "PASS"
