#!/usr/bin/env bash
# Whole-program time and peak memory of cad2tiff on DWF input: the largest DWF sample
# package and a generated package of ten sheets (written by bench_dwf_import's generator
# through --write), at 800 x 600 and at 4000 x 3000, every paper layout (-l paper).
# usage: bench/dwf_run.sh [path/to/cad2tiff] [path/to/bench_dwf_import]
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build/cad2tiff}
gen=${2:-build/bench/bench_dwf_import}
samples=${CAD2TIFF_SAMPLES:-../shared/samples}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$gen" --write "$work/ten_sheets.dwf" >/dev/null
# The largest sample package that has 2D sheets.
largest=""
while IFS= read -r f; do
  if unzip -p "$f" manifest.xml 2>/dev/null | grep -q 'com.autodesk.dwf.ePlot"'; then largest=$f; fi
done < <(find "$samples" -iname '*.dwf' -printf '%s %p\n' 2>/dev/null | sort -n | cut -d' ' -f2-)

printf '%-28s %-10s %6s %8s %10s %10s\n' input size pages seconds s/page maxrss_MB
run() {
  local input=$1 w=$2 h=$3
  rm -rf "$work/out" && mkdir "$work/out"
  local t
  # cad2tiff's exit status is 1 after any run that had an input.
  /usr/bin/time -o "$work/time" -f '%e %M' "$exe" -i "$input" -o "$work/out" -w "$w" -h "$h" -l paper \
    >/dev/null 2>&1 || true
  t=$(tail -1 "$work/time")
  local pages secs rss
  pages=$(ls "$work/out" | wc -l)
  [ "$pages" -gt 0 ] || pages=1
  secs=${t% *}
  rss=${t#* }
  printf '%-28s %-10s %6s %8s %10.3f %10.1f\n' "$(basename "$input")" "${w}x${h}" "$pages" "$secs" \
    "$(echo "$secs / $pages" | bc -l)" "$(echo "$rss / 1024" | bc -l)"
}
for size in "800 600" "4000 3000"; do
  [ -n "$largest" ] && run "$largest" $size
  run "$work/ten_sheets.dwf" $size
done
