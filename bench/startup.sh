#!/usr/bin/env bash
# Start-up of the whole program beside the pixel editors Debian packages, side by side in one
# run under a private Xvfb: start to mapped main window (found by caption) and the close after
# SIGTERM, first run (fresh config and home) and warm (median of later runs); the wall and CPU
# time from the start until the CPU goes quiet (with a 4096 x 4096 PNG named: until it is open
# and shown), median of the warm runs; idle CPU time
# and wake-ups (context switches of all threads) over 10 s with the window open; resident
# memory after start-up; and a second start handing two files to the running instance.
# Before that, without a display, the one-shot commands beside ImageMagick's, in turn (median
# wall time, CPU time and peak resident memory of RUNS runs each): the file type of a small PNG
# (rastertool sniff against convert FILE info:), an empty script, and copies of a PNG of
# 256 x 256, 1024 x 1024 and 4096 x 4096 to JPEG, TIFF, TGA and PNG (rastertool copy against
# convert) and to GIF (a script converting to 8 bits with dithering against convert -colors 256
# -dither FloydSteinberg), and of a 128 x 128 ICO to PNG.
# Usage: bench/startup.sh [PROGRAM...]   (default build/korvelle; RUNS=5 warm runs; SIZES: the
# copies' sides, default "256 1024 4096"; pin it with taskset, whose cores every command it
# starts inherits). Several programs (builds of two versions, say) are measured in turn in the
# same run, each line of theirs followed by its peer's, and named #1, #2, ... in the order given.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
progs=()
for p in "${@:-$here/build/korvelle}"; do progs+=("$(readlink -f "$p")"); done
# The name of program I in the tables: nothing for a single program, else " #I".
tag() { [ "${#progs[@]}" -gt 1 ] && echo " #$(($1 + 1))" || true; }
runs=${RUNS:-5}
tmp=$(mktemp -d /tmp/kvbenchXXXXXX)
xpid=
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
for t in Xvfb xdotool /usr/bin/convert /usr/bin/time; do command -v $t >/dev/null || { echo "needs $t (debian-packages.txt)"; exit 1; }; done

disp=
for n in $(seq 150 250); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then disp=$n; break; fi
done
Xvfb ":$disp" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$disp" ] && break; sleep 0.1; done
export DISPLAY=":$disp" QT_QPA_PLATFORM=xcb KORVELLE_NONINTERACTIVE=1
mkdir -m 700 "$tmp/run"
export XDG_RUNTIME_DIR="$tmp/run"
hz=$(getconf CLK_TCK)

now_ms() { date +%s%3N; }
# Running, not a zombie waiting to be reaped.
alive() { [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
ctx_switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {s += $2} END {print s + 0}'; }
rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

# ---- One-shot commands ------------------------------------------------------------------------
sizes=${SIZES:-256 1024 4096}
# Runs a command RUNS times; prints "median_wall_ms median_cpu_ms peak_rss_kib" (the median of
# each; CPU time is user plus system time, children included).
one_shot() {
  local i t0 t1
  : >"$tmp/shot"
  local cpu
  for i in $(seq "$runs"); do
    t0=$(date +%s%N)
    # The CPU time of the subshell's children (the command and the small timer around it), to
    # the millisecond: the second line of "times".
    cpu=$( { /usr/bin/time -f %M -o "$tmp/rss" "$@" >/dev/null 2>&1 || echo fail; times; } | awk '
      /fail/ {bad = 1} NR == 2 {split($1, u, /[ms]/); split($2, s, /[ms]/); print int((u[1] * 60 + u[2] + s[1] * 60 + s[2]) * 1e6)}
      END {if (bad) print "fail"}')
    t1=$(date +%s%N)
    case "$cpu" in *fail*) echo "nan nan nan"; return ;; esac
    echo "$(( (t1 - t0) / 1000 )) $cpu $(tail -1 "$tmp/rss")" >>"$tmp/shot"
  done
  echo "$(cut -d' ' -f1 "$tmp/shot" | median | awk '{printf "%.1f", $1 / 1000}')" \
    "$(cut -d' ' -f2 "$tmp/shot" | median | awk '{printf "%.0f", $1 / 1000}')" "$(cut -d' ' -f3 "$tmp/shot" | median)"
}
# One line of the table: ours and the peer's (wall and CPU time, peak memory) and the ratios of
# wall and CPU time.
shot_pair() {
  local what=$1 ours=$2 peer=$3 a b
  read -r aw ac ar <<<"$(one_shot $ours)"
  read -r bw bc br <<<"$(one_shot $peer)"
  printf '%-32s %8s %6s %8s %8s %6s %8s %6s %6s\n' "$what" "$aw" "$ac" "$ar" "$bw" "$bc" "$br" \
    "$(awk -v x="$aw" -v y="$bw" 'BEGIN {printf "%.2f", (y > 0 ? x / y : 0)}')" \
    "$(awk -v x="$ac" -v y="$bc" 'BEGIN {printf "%.2f", (y > 0 ? x / y : 0)}')"
}
mkdir -p "$tmp/shots"
(cd "$tmp/shots"
 /usr/bin/convert -size 16x16 xc:red small.png
 for n in $sizes; do /usr/bin/convert -size ${n}x${n} plasma:fractal -seed 7 "p$n.png" 2>/dev/null ||
   /usr/bin/convert -size ${n}x${n} gradient:red-blue "p$n.png"; done
 /usr/bin/convert -size 128x128 plasma:fractal icon.ico
 : >empty.txt
 for n in $sizes; do
   printf 'Load img, "p%s.png"\nColorDepth img, 8, 255, 1\nSave img, "o%s.gif"\n' $n $n >"gif$n.txt"
 done
 printf 'Load img, "icon.ico"\nSave img, "i.png"\n' >ico.txt)
s=$tmp/shots
printf '%-32s %8s %6s %8s %8s %6s %8s %6s %6s\n' command "ours(ms)" "cpu" "rss(KiB)" "peer(ms)" "cpu" \
  "rss(KiB)" wall cpu
# Each command (a function of TAG PROGRAM TOOL) of every program in turn, so that the programs
# share the machine's moments.
shots() {
  local t prog tool
  for t in "${!progs[@]}"; do
    prog=${progs[$t]}
    tool=$(dirname "$prog")/tests/rastertool
    [ -x "$tool" ] || continue
    "$1" "$(tag "$t")" "$prog" "$tool"
  done
}
sniff() { shot_pair "sniff small png$1" "$3 sniff $s/small.png" "/usr/bin/convert $s/small.png info:"; }
empty() { shot_pair "empty script$1" "$2 -c$s/empty.txt" "/bin/true"; }
to_gif() {
  shot_pair "copy $n png to gif$1" "$2 -c$s/gif$n.txt" "/usr/bin/convert $s/p$n.png -colors 256 -dither FloydSteinberg $s/m.gif"
}
copy() { shot_pair "copy $n png to $e$1" "$3 copy $s/p$n.png $s/o.$e" "/usr/bin/convert $s/p$n.png $s/m.$e"; }
# The test tool's copy reads no icons: a script reads this one.
ico() { shot_pair "read 128 ico to png$1" "$2 -c$s/ico.txt" "/usr/bin/convert $s/icon.ico $s/j.png"; }
shots sniff
shots empty
for n in $sizes; do
  for e in gif jpg tif tga png; do
    if [ "$e" = gif ]; then shots to_gif; else shots copy; fi
  done
done
shots ico
echo

# One start: prints "map_ms exit_ms busy_ms cpu_ms", where busy and cpu are the wall time from
# the start until the CPU went quiet (no tick for 300 ms) and the CPU time spent until then, of
# all threads: with a file named, until it is open and shown; with MEASURE=1 also "idle_cpu_ms
# wakeups rss_kib".
one_start() {
  local title=$1; shift
  local t0 t1 t2 pid wid=
  t0=$(now_ms)
  "$@" >/dev/null 2>"$tmp/start.err" &
  pid=$!
  for _ in $(seq 6000); do
    wid=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    alive "$pid" || break
    sleep 0.005
  done
  t1=$(now_ms)
  if [ -z "$wid" ]; then
    # What the program said, and a run that goes on with the next program.
    echo "no window for $title:" >&2
    head -5 "$tmp/start.err" >&2
    kill "$pid" 2>/dev/null || true
    echo "nan nan"
    return
  fi
  local last c now tq busy cpu
  last=$(cpu_ticks "$pid"); tq=$(now_ms)
  for _ in $(seq 1000); do
    sleep 0.02
    c=$(cpu_ticks "$pid" 2>/dev/null) || break
    now=$(now_ms)
    if [ "$c" != "$last" ]; then last=$c; tq=$now; elif [ $((now - tq)) -ge 300 ]; then break; fi
  done
  busy=$((tq - t0)); cpu=$((last * 1000 / hz))
  local extra=
  if [ "${MEASURE:-0}" = 1 ]; then
    sleep 1
    local rss c0 s0 c1 s1
    rss=$(rss_kib "$pid")
    c0=$(cpu_ticks "$pid"); s0=$(ctx_switches "$pid")
    sleep 10
    c1=$(cpu_ticks "$pid"); s1=$(ctx_switches "$pid")
    extra=" $(( (c1 - c0) * 1000 / hz )) $(( s1 - s0 )) $rss"
  fi
  local tk
  tk=$(now_ms)
  kill -TERM "$pid" 2>/dev/null || true
  # A program that does not end on SIGTERM within 5 s is killed; its close time is -1.
  local ended=0
  for _ in $(seq 1000); do alive "$pid" || { ended=1; break; }; sleep 0.005; done
  t2=$(now_ms)
  if [ "$ended" = 0 ]; then kill -KILL "$pid" 2>/dev/null || true; t2=$((tk - 1)); fi
  wait "$pid" 2>/dev/null || true
  echo "$((t1 - t0)) $((t2 - tk)) $busy $cpu$extra"
}

# A program: first run with a fresh home, then warm runs; prints its line of the table.
bench_program() {
  local name=$1 title=$2; shift 2
  export HOME="$tmp/home-$name"
  mkdir -p "$HOME"
  local first warm_map warm_exit warm_busy warm_cpu m
  first=$(one_start "$title" "$@")
  case "$first" in *nan*) printf '%-12s no window appeared\n' "$name"; return 0 ;; esac
  for _ in $(seq "$runs"); do one_start "$title" "$@"; done >"$tmp/$name.warm"
  m=$(MEASURE=1 one_start "$title" "$@")
  warm_map=$(cut -d' ' -f1 "$tmp/$name.warm" | median)
  warm_exit=$(cut -d' ' -f2 "$tmp/$name.warm" | median)
  warm_busy=$(cut -d' ' -f3 "$tmp/$name.warm" | median)
  warm_cpu=$(cut -d' ' -f4 "$tmp/$name.warm" | median)
  printf '%-12s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n' "$name" "$(echo "$first" | cut -d' ' -f1)" "$warm_map" \
    "$(echo "$first" | cut -d' ' -f2)" "$warm_exit" "$warm_busy" "$warm_cpu" \
    "$(echo "$m" | cut -d' ' -f5)" "$(echo "$m" | cut -d' ' -f6)" "$(echo "$m" | cut -d' ' -f7)"
  echo "$name $(echo "$first" | cut -d' ' -f1) $warm_map $(echo "$first" | cut -d' ' -f2) $warm_exit" \
    "$(echo "$m" | cut -d' ' -f5-7) $warm_busy $warm_cpu" >>"$tmp/table"
}

# Each program in a folder of its own with its languages (the files a build has of the
# program's own are copied); its lines are named korvelle, or korvelle#1, korvelle#2, ...
for t in "${!progs[@]}"; do
  mkdir -p "$tmp/app$t/config"
  for f in korvelle korvelle-script korvelle-ui korvelle-network.so korvelle-print.so; do
    [ -e "$(dirname "${progs[$t]}")/$f" ] && cp "$(dirname "${progs[$t]}")/$f" "$tmp/app$t/$f"
  done
  cp -r "$(dirname "${progs[$t]}")/lang" "$tmp/app$t/lang"
done
mkdir -p "$tmp/pics"
echo a >"$tmp/pics/a.png"; echo b >"$tmp/pics/b.png"
name() { echo "korvelle$(tag "$1" | tr -d ' ')"; }

printf '%-12s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n' program "map1(ms)" "map(ms)" "exit1(ms)" "exit(ms)" \
  "busy(ms)" "cpu(ms)" "idle(ms)" wakeups "rss(KiB)"
for t in "${!progs[@]}"; do bench_program "$(name "$t")" '^Korvelle Portable ver\.' "$tmp/app$t/korvelle"; done
command -v mtpaint >/dev/null && bench_program mtpaint 'mtPaint' mtpaint
command -v grafx2 >/dev/null && bench_program grafx2 'GrafX2' grafx2
command -v kolourpaint >/dev/null && bench_program kolourpaint 'KolourPaint' kolourpaint
# The same with a 4096 x 4096 PNG named on the command line: the idle figures with an image open.
/usr/bin/convert -size 4096x4096 gradient:red-blue -attenuate 0.3 +noise Uniform "$tmp/pics/big.png"
for t in "${!progs[@]}"; do
  bench_program "$(name "$t")+png" '^Korvelle Portable ver\.' "$tmp/app$t/korvelle" "$tmp/pics/big.png"
done
command -v mtpaint >/dev/null && bench_program mtpaint+png 'mtPaint' mtpaint "$tmp/pics/big.png"

# Ratios of the warm figures: the peer's over ours, for each of ours.
echo
# The lines with the big PNG are set beside the peer's line with it.
awk '{k = ($1 ~ /[+]png$/) ? "png" : "none"}
  $1 ~ /^korvelle/ {n++; who[n] = $1; key[n] = k; m[n] = $3; e[n] = $5; r[n] = $8; c[n] = $10}
  $1 !~ /^korvelle/ {p++; peer[p] = $0; pkey[p] = k}
  END { for (i = 1; i <= n; i++) for (j = 1; j <= p; j++) { if (pkey[j] != key[i]) continue; split(peer[j], f, " ");
    if (m[i] > 0) printf "%-12s map x%.2f  exit x%.2f  rss x%.2f  cpu to quiet x%.2f (peer / %s)\n", f[1], f[3] / m[i],
      (e[i] > 0 ? f[5] / e[i] : 0), f[8] / r[i], (c[i] > 0 ? f[10] / c[i] : 0), who[i] } }' "$tmp/table"

# The hand-over: a second start with two files, until it has its answer and ends.
for t in "${!progs[@]}"; do
  app="$tmp/app$t"
  printf '[Common]\r\nAllowMultiInst=0\r\n\r\n' >"$app/config/setting.ini"
  export HOME="$tmp/home-$(name "$t")"
  rm -f "$tmp/run"/*.sock
  "$app/korvelle" >/dev/null 2>&1 &
  first=$!
  for _ in $(seq 600); do ls "$tmp/run"/*.sock >/dev/null 2>&1 && break; sleep 0.01; done
  for _ in $(seq "$runs"); do
    t0=$(now_ms)
    (cd "$tmp/pics" && "$app/korvelle" a.png b.png)
    echo $(( $(now_ms) - t0 ))
  done >"$tmp/handover"
  kill -TERM "$first"; wait "$first" || true
  echo
  echo "hand-over of two files by a second start$(tag "$t"): median $(median <"$tmp/handover") ms of $runs"
done
