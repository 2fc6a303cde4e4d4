#!/usr/bin/env bash
# The palette tool window on the first start under a real X server: with no config folder at
# all, the screenshot must show the colour grid of the built-in table (16 x 16 cells, the first
# black, the last white, the others of many colours); after File > Exit the program has written
# default.pal, and the second start, which reads it, shows the same cells.
# Usage: palette_first_start.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$1
langdir=$2

tmp=$(mktemp -d /tmp/kvpalXXXXXX)
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24
export KORVELLE_NONINTERACTIVE=1

prepare_app "$prog" "$langdir" ''
rm -rf "$app/config"

# grid_cells FILE prints the 256 cells' colours of the palette grid on the screenshot, one
# RRGGBB a line, or fails when there is no such grid: 17 white lines, evenly spaced, of the
# same length cross the grid, and the cells lie between them.
grid_cells() {
  convert "$1" -depth 8 "$tmp/grid.ppm"
  python3 - "$tmp/grid.ppm" <<'PY'
import sys

from screenshot import read_p6

sw, sh, px = read_p6(sys.argv[1])
white = b'\xff\xff\xff'

def at(x, y):
    i = (y * sw + x) * 3
    return px[i:i + 3]

# Runs of white at least 64 pixels long, by the column where they end, with their rows and
# their longest length (the mark of the chosen colour breaks the first lines).
runs = {}
for y in range(sh):
    row = px[y * sw * 3:(y + 1) * sw * 3]
    x = 0
    while x < sw:
        if row[x * 3:x * 3 + 3] == white:
            s = x
            while x < sw and row[x * 3:x * 3 + 3] == white:
                x += 1
            if x - s >= 64:
                ys, longest = runs.get(x, ([], 0))
                runs[x] = (ys + [y], max(longest, x - s))
        else:
            x += 1
for end, (ys, length) in sorted(runs.items()):
    x0 = end - length
    # Thick lines count once, by their first row.
    lines = [y for y in ys if y - 1 not in ys]
    for first in range(len(lines) - 16):
        pitch = lines[first + 1] - lines[first]
        if pitch < 5 or any(lines[first + k] - lines[first] != k * pitch for k in range(17)):
            continue
        cell = length / 16.0
        y0 = lines[first]
        out = []
        for r in range(16):
            for c in range(16):
                # The lower left part of the cell: the marks of the chosen colours cross the
                # cell from the top left.
                x = int(x0 + c * cell + cell * 0.25)
                y = int(y0 + r * pitch + pitch * 0.75)
                out.append('%02x%02x%02x' % tuple(at(x, y)))
        print('\n'.join(out))
        sys.exit(0)
print('no palette grid on the screen', file=sys.stderr)
sys.exit(1)
PY
}

# check_grid NAME waits (up to ten seconds) for the grid and keeps its cells in $tmp/NAME.txt.
check_grid() {
  for _ in $(seq 20); do
    still_running
    import -window root "$tmp/shot.png"
    if grid_cells "$tmp/shot.png" >"$tmp/$1.txt" 2>"$tmp/grid.err"; then
      python3 - "$tmp/$1.txt" <<'PY' && return 0
import sys
cells = open(sys.argv[1]).read().split()
bad = []
if cells[0] != '000000':
    bad.append('the first cell is %s, not black' % cells[0])
if cells[255] != 'ffffff':
    bad.append('the last cell is %s, not white' % cells[255])
inner = cells[1:255]
grey = [c for c in inner if c[0:2] == c[2:4] == c[4:6]]
if len(set(inner)) < 200:
    bad.append('only %d different colours in the grid' % len(set(inner)))
if len(grey) > 16:
    bad.append('%d grey cells' % len(grey))
if bad:
    print('; '.join(bad), file=sys.stderr)
    sys.exit(1)
PY
    fi
    sleep 0.5
  done
  cat "$tmp/grid.err" >&2
  fail "the palette window does not show the coloured table ($1)"
}

cd "$tmp"
"$app/korvelle" >"$tmp/run.log" 2>&1 &
kpid=$!
wait_main_window
check_grid first
menu f x
for _ in $(seq 100); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$kpid" 2>/dev/null && fail "File > Exit did not end the program"
wait "$kpid" 2>/dev/null || true
kpid=
[ -s "$app/config/default.pal" ] || fail "the first start wrote no default.pal"

"$app/korvelle" >"$tmp/run.log" 2>&1 &
kpid=$!
wait_main_window
check_grid second
cmp -s "$tmp/first.txt" "$tmp/second.txt" || fail "the second start shows other colours than the first"

kill "$kpid" 2>/dev/null || true
wait "$kpid" 2>/dev/null || true
kpid=
echo "PASS"
