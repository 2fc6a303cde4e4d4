#!/usr/bin/env bash
# Batch conversion of COUNT PNG files of 256 x 256 (true colour, made by ImageMagick) to GIF and
# to PNG: rastertool batch against mogrify -format on copies of the same files, wall time and
# peak resident memory of each; then the batch's peak memory at a quarter of the files, to show
# that it does not grow with their number.
# Usage: bench/batch.sh [RASTERTOOL]   (default build/tests/rastertool; COUNT=500)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$(readlink -f "${1:-$here/build/tests/rastertool}")
count=${COUNT:-500}
tmp=$(mktemp -d /tmp/kvbatchbenchXXXXXX)
trap 'rm -rf "$tmp"' EXIT
for t in /usr/bin/convert /usr/bin/mogrify /usr/bin/time; do command -v $t >/dev/null || { echo "needs $t"; exit 1; }; done

mkdir -p "$tmp/src"
convert -size 256x256 plasma:fractal -seed 7 -depth 8 -type TrueColor "$tmp/seed.png"
for i in $(seq -w 1 "$count"); do cp "$tmp/seed.png" "$tmp/src/p$i.png"; done

# run NAME COMMAND...: wall seconds and peak resident kilobytes of the command.
run() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$tmp/time.txt" "$@" >/dev/null 2>"$tmp/err.txt" || { cat "$tmp/err.txt" >&2; exit 1; }
  read -r secs kb <"$tmp/time.txt"
  printf '%-34s %7.2f s  %7d KB\n' "$name" "$secs" "$kb"
}

for ext in gif png; do
  rm -rf "$tmp/out" "$tmp/mog"
  mkdir -p "$tmp/out"
  cp -r "$tmp/src" "$tmp/mog"
  run "rastertool batch .$ext ($count)" "$tool" batch "$tmp/out" ".$ext" --overwrite all "$tmp"/src/*.png
  mkdir -p "$tmp/mog/out"
  run "mogrify -format $ext ($count)" sh -c "cd '$tmp/mog' && mogrify -path '$tmp/mog/out' -format $ext *.png"
done
quarter=$((count / 4))
rm -rf "$tmp/out" && mkdir -p "$tmp/out"
run "rastertool batch .gif ($quarter)" "$tool" batch "$tmp/out" .gif --overwrite all $(ls "$tmp"/src/*.png | head -n "$quarter")
