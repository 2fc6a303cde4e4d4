#!/usr/bin/env bash
# Palette > Load Palette under a real X server with real keys: a GIF of 16 colours opened from
# the command line takes the palette of a JASC-PAL file written by another program (the file
# chosen in the open dialog, all its colours pasted with All, the pixels keeping their palette
# indexes), Ctrl+S saves it, and the saved GIF's colour table is that palette.
# Usage: palette_load_session.sh PROGRAM LANGFOLDER
set -euo pipefail
prog=$1
langdir=$2

tmp=$(mktemp -d /tmp/kvpalload.XXXXXX)
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x800x24
unset KORVELLE_NONINTERACTIVE
prepare_app "$prog" "$langdir" '[Common]\r\nAllowMultiInst=1\r\n\r\n'
mkdir -p "$tmp/pics"

# A 4 x 4 GIF whose 16 pixels are 16 different colours, and a palette of 16 other colours.
pic="$tmp/pics/pic.gif"
pal="$tmp/pics/other.pal"
python3 - "$pic" "$pal" <<'PY'
import struct, sys

def lzw_uncompressed(indexes, min_size):
    # Clear codes often enough that every code stays min_size + 1 bits wide.
    clear, end, width = 1 << min_size, (1 << min_size) + 1, min_size + 1
    codes = []
    for k, i in enumerate(indexes):
        if k % ((1 << min_size) - 2) == 0:
            codes.append(clear)
        codes.append(i)
    codes.append(end)
    bits = acc = 0
    out = bytearray()
    for c in codes:
        acc |= c << bits
        bits += width
        while bits >= 8:
            out.append(acc & 255)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 255)
    return bytes(out)

colours = [((i * 53) % 256, (i * 97) % 256, (i * 151) % 256) for i in range(16)]
gif = bytearray(b'GIF89a' + struct.pack('<HHBBB', 4, 4, 0x80 | 0x03, 0, 0))
for c in colours:
    gif += bytes(c)
gif += b',' + struct.pack('<HHHHB', 0, 0, 4, 4, 0)
data = lzw_uncompressed(list(range(16)), 4)
gif += bytes([4])
for k in range(0, len(data), 255):
    chunk = data[k:k + 255]
    gif += bytes([len(chunk)]) + chunk
gif += b'\x00;'
open(sys.argv[1], 'wb').write(gif)

# The other program's palette: JASC-PAL text with LF line ends.
other = [(255 - i * 16, i * 16, (i * 40) % 256) for i in range(16)]
with open(sys.argv[2], 'w', newline='\n') as f:
    f.write('JASC-PAL\n0100\n16\n')
    for c in other:
        f.write('%d %d %d\n' % c)
PY

start_program "$pic"
action_enabled actPalLoad || fail "Load Palette is not enabled: the file did not open"

# Palette > Load Palette.
menu p l
wait_other_window 10
[ -n "$win" ] || fail "Load Palette opened no dialog"
dialog=$win
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + 5)) $((Y + HEIGHT - 5))
# File > Import From File, then the open dialog takes the file's name.
xdotool key --clearmodifiers alt+f
sleep 0.5
shot filemenu
xdotool key f
# The file dialog: the largest window of the program beside the two (a closing menu may still
# be mapped for a moment).
sleep 2
opened=
for _ in $(seq 100); do
  best=0
  for w in $(xdotool search --onlyvisible --pid "$kpid" 2>/dev/null || true); do
    [ "$w" = "$wid" ] || [ "$w" = "$dialog" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ $((WIDTH * HEIGHT)) -gt "$best" ] && { best=$((WIDTH * HEIGHT)); opened=$w; }
  done
  [ -n "$opened" ] && [ "$best" -gt 40000 ] && break
  opened=
  sleep 0.1
done
[ -n "$opened" ] || fail "Import From File opened no file dialog"
xdotool windowfocus --sync "$opened" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$opened")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + 5))
sleep 0.5
xdotool type --delay 30 "$pal"
sleep 0.3
shot typed
xdotool key Return
for _ in $(seq 100); do
  xdotool search --onlyvisible --pid "$kpid" 2>/dev/null | grep -qx "$opened" || break
  sleep 0.1
done
sleep 0.5
# All pastes the 16 colours; the pixels keep their indexes (Match pixels off); OK.
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + 5)) $((Y + HEIGHT - 5))
xdotool key --clearmodifiers alt+a
sleep 0.3
xdotool key --clearmodifiers alt+m
sleep 0.3
shot beforeok
xdotool key Return
wait_no_other_window 10 || fail "the Load Palette dialog did not close"

focus_main
save_by_key "$pic"

python3 - "$pic" "$pal" <<'PY' || fail "the saved GIF's colour table is not the loaded palette"
import sys

gif = open(sys.argv[1], 'rb').read()
lines = [l for l in open(sys.argv[2]).read().split('\n') if l.strip()]
want = [tuple(int(v) for v in l.split()) for l in lines[3:3 + int(lines[2])]]
flags = gif[10]
if flags & 0x80:
    n = 2 << (flags & 7)
    table = gif[13:13 + 3 * n]
else:
    # The image's local table.
    p = 13
    while gif[p] == 0x21:
        p += 2
        while gif[p]:
            p += gif[p] + 1
        p += 1
    assert gif[p] == 0x2C, 'no image'
    f = gif[p + 9]
    n = 2 << (f & 7)
    table = gif[p + 10:p + 10 + 3 * n]
got = [tuple(table[3 * i:3 * i + 3]) for i in range(n)]
print('saved table', got[:16])
sys.exit(0 if got[:16] == want else 1)
PY
echo "palette load session passed"
