#!/usr/bin/env bash
# The image window under a real X server: starts Xvfb, opens a picture made by ImageMagick from
# the command line, zooms it to 800 % from the keyboard (Actual Size bound to F8 and Zoom In to
# F9 in the settings),
# takes a screenshot of the whole screen and checks that every image pixel shows as an 8 x 8
# block of its own colour, the blocks side by side as in the picture.
# Usage: x11_zoom.sh PROGRAM LANGFOLDER [SCREENSHOT.png]
set -euo pipefail
prog=$1
langdir=$2
keep_shot=${3:-}

tmp=$(mktemp -d /tmp/kvzoomXXXXXX)
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24
export KORVELLE_NONINTERACTIVE=1

# Actual Size (command 78) on F8 (virtual key 0x77), Zoom In (command 10) on F9 (0x78), Fit to
# Image (command 108) on F7 (0x76).
prepare_app "$prog" "$langdir" \
  '[Common]\r\nAllowMultiInst=1\r\nAutoZoom=0\r\nFit=0\r\n\r\n[Keys]\r\nKey10=120\r\nKey78=119\r\nKey108=118\r\n\r\n'

# A 7 x 5 picture, every pixel a colour of its own (none of them the grey around the image).
w=7
h=5
{
  echo "P3 $w $h 255"
  for y in $(seq 0 $((h - 1))); do
    for x in $(seq 0 $((w - 1))); do
      echo "$((x * 36 + 3)) $((y * 50 + 7)) $(((x * 5 + y * 11) * 7 % 256))"
    done
  done
} >"$tmp/pic.ppm"
convert "$tmp/pic.ppm" "$tmp/pic.png"

"$app/korvelle" "$tmp/pic.png" >"$tmp/run.log" 2>&1 &
kpid=$!
wait_main_window
sleep 1
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 0.3
# Whatever the window opened at: 100 %, then 200, 300, ... 800 %.
xdotool key --clearmodifiers F8
sleep 0.2
for _ in 1 2 3 4 5 6 7; do
  xdotool key --clearmodifiers F9
  sleep 0.2
done
# The window shows the whole zoomed picture.
xdotool key --clearmodifiers F7
sleep 0.5
# A loaded machine may still be drawing: the screen is taken again until it shows the picture,
# for up to ten seconds.
shown=
for _ in $(seq 20); do
  import -window root "$tmp/shot.png"
  [ -z "$keep_shot" ] || cp "$tmp/shot.png" "$keep_shot"
  convert "$tmp/shot.png" -depth 8 "$tmp/shot.ppm"
  if python3 - "$tmp/pic.ppm" "$tmp/shot.ppm" <<'PY'; then
import sys

def read_p3(path):
    t = open(path).read().split()
    w, h = int(t[1]), int(t[2])
    v = list(map(int, t[4:]))
    return w, h, [tuple(v[i:i + 3]) for i in range(0, len(v), 3)]

from screenshot import read_p6

pw, ph, pic = read_p3(sys.argv[1])
sw, sh, shot = read_p6(sys.argv[2])

def at(x, y):
    i = (y * sw + x) * 3
    return tuple(shot[i:i + 3])

def wrong_at(ox, oy, limit):
    bad = []
    for py in range(ph):
        for px in range(pw):
            want = pic[py * pw + px]
            for j in range(8):
                for i in range(8):
                    got = at(ox + px * 8 + i, oy + py * 8 + j)
                    if got != want:
                        bad.append("image pixel %d,%d: screen %d,%d is %s, not %s"
                                   % (px, py, ox + px * 8 + i, oy + py * 8 + j, got, want))
                        if len(bad) >= limit:
                            return bad
    return bad

# Every place where the first image pixel's 8 x 8 block could start (its colour may show
# elsewhere too, as in the palette): the picture is where all its blocks match.
first = pic[0]
origin = None
best = None
for y in range(sh - 8 * ph + 1):
    for x in range(sw - 8 * pw + 1):
        if at(x, y) != first or (x > 0 and at(x - 1, y) == first) or (y > 0 and at(x, y - 1) == first):
            continue
        if not all(at(x + i, y + j) == first for j in range(8) for i in range(8)):
            continue
        bad = wrong_at(x, y, 5)
        if not bad:
            origin = (x, y)
            break
        if best is None or len(bad) < len(best[2]):
            best = (x, y, bad)
    if origin:
        break
if not origin:
    print("no place on the screen shows the picture at 800 %")
    if best:
        print("nearest at %d,%d:" % best[:2])
        print("\n".join(best[2]))
    sys.exit(1)
ox, oy = origin
bad = 0
# The blocks end where the picture ends: the next screen pixels differ from the edge colours.
if at(ox + pw * 8, oy) == pic[pw - 1] or at(ox, oy + ph * 8) == pic[(ph - 1) * pw]:
    print("the picture is shown larger than 800 %")
    bad += 1
print("picture at %d,%d on the screen, %d wrong pixels" % (ox, oy, bad))
sys.exit(1 if bad else 0)
PY
    shown=1
    break
  fi
  sleep 0.5
done
[ -n "$shown" ] || fail "the screenshot does not show the picture at 800 %"

kill "$kpid" 2>/dev/null || true
wait "$kpid" 2>/dev/null || true
kpid=
echo "PASS"
