# Sourced by the X session scripts: start_xvfb SCREEN starts Xvfb with that screen (WxHxD) on a
# display it picks itself and tells its number, so sessions started at once never share one;
# sets xpid and exports DISPLAY. Needs $tmp and a fail function of the caller.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
  xpid=$!
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  disp=$(tr -dc '0-9' <"$tmp/display")
  [ -n "$disp" ] || fail "Xvfb did not start"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$disp" ] && break; sleep 0.1; done
  [ -e "/tmp/.X11-unix/X$disp" ] || fail "Xvfb did not start"
  export DISPLAY=":$disp"
}
