# Sourced by the X session scripts after they made their folder $tmp (mktemp -d). It installs
# the cleanup (on every exit, also by a signal: ends the program $kpid and Xvfb $xpid, removes
# $tmp unless KEEP is set), a watchdog that ends the script after E2E_LIMIT seconds (90), well
# before the test's own timeout would kill it without a cleanup, and a fail function (the
# message, the end of the program's log, a screenshot to $SHOT_ON_FAIL when set); then it
# offers the helpers below.
xpid=
kpid=
watchdog=
# The Python helpers of the sessions (screenshot.py) are found beside this file.
export PYTHONPATH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
e2e_cleanup() {
  if [ -n "$watchdog" ]; then kill "$watchdog" 2>/dev/null || true; fi
  if [ -n "$kpid" ]; then kill -9 "$kpid" 2>/dev/null || true; wait "$kpid" 2>/dev/null || true; fi
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$tmp"
}
trap e2e_cleanup EXIT
trap 'exit 1' TERM INT HUP
(
  trap 'kill "$s" 2>/dev/null; exit 0' TERM
  sleep "${E2E_LIMIT:-90}" &
  s=$!
  wait "$s"
  echo "FAIL: the session did not end within ${E2E_LIMIT:-90} s" >&2
  kill -TERM $$ 2>/dev/null
) &
watchdog=$!
fail() {
  echo "FAIL: $*" >&2
  [ -f "$tmp/run.log" ] && tail -20 "$tmp/run.log" >&2
  [ -n "${SHOT_ON_FAIL:-}" ] && [ -n "${DISPLAY:-}" ] && import -window root "$SHOT_ON_FAIL" 2>/dev/null
  exit 1
}

# shot NAME keeps a screenshot as $SHOTS/NAME.png when SHOTS names a folder.
shot() { [ -n "${SHOTS:-}" ] && import -window root "$SHOTS/$1.png" || true; }

# start_xvfb SCREEN starts Xvfb with that screen (WxHxD) on a display number drawn at random
# from a wide range, so sessions started at once never share one, and a session never takes a
# number another has just given back (a server still going away can take the socket of the next
# one on its number with it); sets xpid and exports DISPLAY, and the environment of a Qt program
# on it. A number in use, or a display that takes no connection, is given up for another.
start_xvfb() {
  local disp=
  for _ in 1 2 3 4 5; do
    : >"$tmp/display"
    Xvfb ":$(( (RANDOM * 32768 + RANDOM) % 50000 + 1000 ))" -displayfd 3 -screen 0 "$1" \
      -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
    xpid=$!
    for _ in $(seq 100); do
      [ -s "$tmp/display" ] && break
      kill -0 "$xpid" 2>/dev/null || break
      sleep 0.1
    done
    disp=$(tr -dc '0-9' <"$tmp/display")
    if [ -n "$disp" ]; then
      # Twice, a moment apart: the socket must stay.
      if DISPLAY=":$disp" xdotool getdisplaygeometry >/dev/null 2>&1 && sleep 0.3 &&
        DISPLAY=":$disp" xdotool getdisplaygeometry >/dev/null 2>&1; then
        break
      fi
    fi
    kill "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
    xpid=
    disp=
  done
  [ -n "$disp" ] || fail "Xvfb did not start"
  export DISPLAY=":$disp"
  export QT_QPA_PLATFORM=xcb
  # The desktop libraries under X (D-Bus) keep a buffer at exit that is theirs, not ours.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  mkdir -p -m 700 "$tmp/run"
  export XDG_RUNTIME_DIR="$tmp/run"
}

# prepare_app PROGRAM LANGFOLDER INI puts the program (the launcher PROGRAM and the files
# beside it that it starts and loads) in a folder of its own, $app, with its languages and
# config/setting.ini holding INI (a printf format, lines ended by \r\n). The program is
# hard-linked where it can be: the sanitizer builds are big.
prepare_app() {
  app="$tmp/app"
  mkdir -p "$app/config"
  local f
  for f in korvelle korvelle-script korvelle-ui korvelle-network.so korvelle-print.so; do
    ln "$(dirname "$1")/$f" "$app/$f" 2>/dev/null || cp "$(dirname "$1")/$f" "$app/$f"
  done
  cp -r "$2" "$app/lang"
  # shellcheck disable=SC2059
  printf "$3" >"$app/config/setting.ini"
}

# start_program ARG... starts $app/korvelle in the current folder with its output in
# $tmp/run.log and its actions written to $tmp/actions.txt once it is up; sets kpid, waits for
# the main window (sets wid) and for the actions.
start_program() {
  KORVELLE_DUMP_ACTIONS="$tmp/actions.txt" "$app/korvelle" "$@" >"$tmp/run.log" 2>&1 &
  kpid=$!
  wait_main_window
  for _ in $(seq 300); do [ -s "$tmp/actions.txt" ] && return 0; sleep 0.1; done
  fail "the program did not come up"
}

# wait_main_window waits for the program's main window by its caption and sets wid.
wait_main_window() {
  wid=
  for _ in $(seq 300); do
    wid=$(xdotool search --name '^Korvelle Portable ver\.' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && return 0
    still_running
    sleep 0.1
  done
  fail "no main window appeared"
}

# still_running fails when the program ended (crashed) while the test waits for it.
still_running() { [ -z "$kpid" ] || kill -0 "$kpid" 2>/dev/null || fail "the program ended unexpectedly"; }

# action_enabled NAME: the action is enabled in the dump start_program waited for.
action_enabled() { grep -q "^$1"$'\t.*\t1$' "$tmp/actions.txt"; }

# other_window prints a visible window of the program other than its main window (a menu, a
# dialog, a message box), if there is one.
other_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$kpid" 2>/dev/null || true); do
    [ "$w" != "$wid" ] && { echo "$w"; return 0; }
  done
  return 0
}

# wait_other_window SECONDS sets win to the window other_window finds within that time, or to
# nothing; wait_no_other_window SECONDS waits until there is none (false when one stays).
wait_other_window() {
  win=
  for _ in $(seq $(($1 * 10))); do
    win=$(other_window)
    [ -n "$win" ] && return 0
    still_running
    sleep 0.1
  done
  return 0
}
wait_no_other_window() {
  for _ in $(seq $(($1 * 10))); do
    [ -z "$(other_window)" ] && return 0
    sleep 0.1
  done
  return 1
}

# wait_window_gone ID SECONDS waits until the program's window ID no longer shows (false when
# it stays).
wait_window_gone() {
  for _ in $(seq $(($2 * 10))); do
    xdotool search --onlyvisible --pid "$kpid" 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  return 1
}

# focus_main gives the main window the keyboard, as a window manager would when it is clicked,
# and leaves the pointer over its status bar, where keys reach it and nothing is drawn; sets
# X, Y, WIDTH and HEIGHT to the window's place.
focus_main() {
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 6))
}

# open_menu LETTER opens a menu of the menu bar by its letter (Alt+LETTER), waits for it to
# show and sets win to it.
open_menu() {
  focus_main
  win=
  for _ in 1 2 3; do
    xdotool key --clearmodifiers "alt+$1"
    wait_other_window 5
    [ -n "$win" ] && break
    focus_main
  done
  [ -n "$win" ] || fail "Alt+$1 opened no menu"
}

# menu LETTER KEY opens a menu of the menu bar by its letter and chooses an item by its key,
# then waits for the menu to close.
menu() {
  open_menu "$1"
  local m=$win
  xdotool key "$2"
  for _ in $(seq 100); do
    xdotool search --onlyvisible --pid "$kpid" 2>/dev/null | grep -qx "$m" || return 0
    sleep 0.1
  done
  fail "the menu of Alt+$1 did not close on $2"
}

# find_picture RRGGBB W H waits until the screen shows an area of that colour of exactly W x H
# pixels (the picture at 100 %: the layer rows, frame cells and preview show it at other sizes)
# and sets bx and by to its top left corner.
find_picture() {
  local box=
  for _ in $(seq 40); do
    import -window root "$tmp/shot.png"
    box=$(convert "$tmp/shot.png" -fill black +opaque "#$1" -define connected-components:verbose=true \
      -connected-components 4 null: 2>/dev/null | awk -v c="srgb($(hex_to_rgb "$1"))" '$NF == c {print $2}' |
      grep "^$2x$3+" | head -1 || true)
    if [ -n "$box" ]; then
      bx=${box#*+}; by=${bx#*+}; bx=${bx%%+*}
      return 0
    fi
    sleep 0.5
  done
  fail "no area of #$1 of $2 x $3 on the screen"
}
hex_to_rgb() { printf '%d,%d,%d' "0x${1:0:2}" "0x${1:2:2}" "0x${1:4:2}"; }

# screen_colour X Y prints the screen's pixel there as RRGGBB.
screen_colour() {
  import -window root -crop "1x1+$1+$2" +repage "$tmp/dot.png" 2>/dev/null
  convert "$tmp/dot.png" -format '%[hex:p{0,0}]' info: | cut -c1-6
}

# wait_screen_colour X Y RRGGBB waits up to ten seconds for the screen to show that colour
# there; with "not" before the colour, for any other colour.
wait_screen_colour() {
  local c
  for _ in $(seq 50); do
    c=$(screen_colour "$1" "$2")
    if [ "$3" = not ]; then [ "$c" != "$4" ] && return 0; else [ "$c" = "$3" ] && return 0; fi
    sleep 0.2
  done
  return 1
}

# drag_row X1 X2 Y drags the mouse with the first button along a row of the screen.
drag_row() {
  xdotool mousemove "$1" "$3" mousedown 1
  for x in $(seq "$1" 4 "$2"); do xdotool mousemove "$x" "$3"; sleep 0.01; done
  xdotool mousemove "$2" "$3" mouseup 1
}

# save_by_key FILE presses Ctrl+S (again, up to three times, should a key be lost) until the
# file's time changes.
save_by_key() {
  local before
  before=$(stat -c %y "$1" 2>/dev/null || true)
  for _ in 1 2 3; do
    xdotool key --clearmodifiers ctrl+s
    for _ in $(seq 50); do
      [ "$(stat -c %y "$1" 2>/dev/null || true)" != "$before" ] && return 0
      sleep 0.1
    done
  done
  fail "Ctrl+S did not write $1"
}

# pixel FILE X Y prints an image file's pixel as "r,g,b".
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

# pixels_of RRGGBB FILE prints the places "x,y" of the image file's pixels of that colour, a line each.
pixels_of() {
  convert "$2" -depth 8 -alpha off txt:- | awk -v c="#$1" 'NR > 1 && toupper($3) == toupper(c) {sub(":", "", $1); print $1}'
}

# same_pixels A B: two image files have the same pixels.
same_pixels() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = "0" ]; }

# exit_discarding ends the program by File > Exit, answering No to every question whether to
# save, and fails unless it ends without an error.
exit_discarding() {
  menu f x
  for _ in $(seq 30); do
    kill -0 "$kpid" 2>/dev/null || break
    box_id=$(xdotool search --onlyvisible --name '^Korvelle Portable$' 2>/dev/null | head -1 || true)
    if [ -n "$box_id" ]; then
      xdotool windowfocus --sync "$box_id" 2>/dev/null || true
      xdotool key --clearmodifiers alt+n
    fi
    sleep 0.2
  done
  for _ in $(seq 100); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$kpid" 2>/dev/null; then fail "the program did not end"; fi
  wait "$kpid" || fail "the program ended with an error"
  kpid=
}

# wait_new_window SECONDS ID... sets win to a visible window of the program that is neither its
# main window nor one of the IDs (a dialog over a dialog, a pop-up), or to nothing.
wait_new_window() {
  local seconds=$1 w k known
  shift
  win=
  for _ in $(seq $((seconds * 10))); do
    for w in $(xdotool search --onlyvisible --pid "$kpid" 2>/dev/null || true); do
      [ "$w" = "$wid" ] && continue
      known=
      for k in "$@"; do [ "$w" = "$k" ] && known=1; done
      [ -z "$known" ] && { win=$w; return 0; }
    done
    still_running
    sleep 0.1
  done
  return 0
}

# find_areas RRGGBB ID prints "x y w h" (screen coordinates) of each 4-connected area of exactly
# that colour inside the window ID, largest first.
find_areas() {
  import -window root "$tmp/areas.png"
  convert "$tmp/areas.png" -depth 8 "$tmp/areas.ppm"
  python3 - "$tmp/areas.ppm" "$1" $(xdotool getwindowgeometry --shell "$2" | awk -F= '/^[XY]=|^WIDTH=|^HEIGHT=/ {print $2}') <<'PY'
import sys
from screenshot import read_p6
sw, sh, px = read_p6(sys.argv[1])
colour = bytes.fromhex(sys.argv[2])
x0, y0, w, h = (int(v) for v in sys.argv[3:7])
x1, y1 = min(sw, x0 + w), min(sh, y0 + h)
x0, y0 = max(0, x0), max(0, y0)
hit = lambda x, y: px[(y * sw + x) * 3:(y * sw + x) * 3 + 3] == colour
seen, areas = set(), []
for y in range(y0, y1):
    for x in range(x0, x1):
        if (x, y) in seen or not hit(x, y):
            continue
        stack, box, n = [(x, y)], [x, y, x, y], 0
        seen.add((x, y))
        while stack:
            a, b = stack.pop()
            n += 1
            box = [min(box[0], a), min(box[1], b), max(box[2], a), max(box[3], b)]
            for q in ((a + 1, b), (a - 1, b), (a, b + 1), (a, b - 1)):
                if x0 <= q[0] < x1 and y0 <= q[1] < y1 and q not in seen and hit(*q):
                    seen.add(q)
                    stack.append(q)
        areas.append((n, box))
for n, b in sorted(areas, key=lambda a: (-a[0], a[1][1], a[1][0])):
    print(b[0], b[1], b[2] - b[0] + 1, b[3] - b[1] + 1)
PY
}

# screen_shows FILE X Y: the screen shows the image file's pixels with their top left corner there.
screen_shows() {
  import -window root "$tmp/shows.png"
  convert "$tmp/shows.png" -crop "$(identify -format '%wx%h' "$1")+$2+$3" +repage -depth 8 "rgb:$tmp/shows.rgb"
  convert "$1" -depth 8 "rgb:$tmp/file.rgb"
  cmp -s "$tmp/shows.rgb" "$tmp/file.rgb"
}
