#!/usr/bin/env bash
# Whole-program time and peak memory of cad2tiff: the DXF samples and a generated drawing
# of 32,000 mixed entities, at 800 x 600 and at 8000 x 6000 with LZW, single and merged.
# usage: bench/conversion_run.sh [path/to/cad2tiff]   (default: build/cad2tiff)
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build/cad2tiff}
samples=${CAD2TIFF_SAMPLES:-../shared/samples}  # relative to the project root, as for the tests
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The generated drawing: lines, circles, arcs, polylines with bulges and texts on a grid.
python3 - "$work/mixed.dxf" <<'PY'
import math, sys
out = ["0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"]
def g(*pairs):
    out.append("".join(f"{c}\n{v}\n" for c, v in pairs))
n = 0
for i in range(80):
    for j in range(80):
        x, y = i * 10.0, j * 10.0
        c = 1 + (i + j) % 7
        g((0, "LINE"), (8, "0"), (62, c), (10, x), (20, y), (30, 0), (11, x + 8), (21, y + 6), (31, 0))
        g((0, "CIRCLE"), (8, "0"), (62, c), (10, x + 5), (20, y + 5), (30, 0), (40, 3))
        g((0, "ARC"), (8, "0"), (62, c), (10, x + 5), (20, y + 5), (30, 0), (40, 4), (50, 30), (51, 240))
        g((0, "POLYLINE"), (8, "0"), (62, c), (66, 1), (70, 1))
        for k in range(4):
            a = k * math.pi / 2
            g((0, "VERTEX"), (8, "0"), (10, x + 5 + 2 * math.cos(a)), (20, y + 5 + 2 * math.sin(a)), (42, 0.3))
        g((0, "SEQEND"), (8, "0"))
        g((0, "TEXT"), (8, "0"), (62, c), (10, x + 1), (20, y + 1), (30, 0), (40, 1.5), (1, f"T{i}.{j}"))
        n += 5
out.append("0\nENDSEC\n0\nEOF\n")
open(sys.argv[1], "w").write("".join(out))
print(f"generated {n} entities", file=sys.stderr)
PY

dxfs=()
while IFS= read -r f; do dxfs+=("$f"); done < <(find "$samples" -iname '*.dxf' | sort)

# Runs the converter once; prints "seconds peak-kB".
measure() {
  rm -rf "$work/out"
  /usr/bin/time -f '%e %M' -o "$work/time" "$exe" -o "$work/out" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/time"
}

report() {  # name, seconds, peak kB, raster bytes
  awk -v n="$1" -v s="$2" -v kb="$3" -v r="$4" \
    'BEGIN { printf "%-46s %8.2f s %9.1f MB %8.1f MB %6.2f\n", n, s, kb / 1024, r / 1048576, kb * 1024 / r }'
}

run() {  # name, raster bytes, args...
  local name=$1 raster=$2; shift 2
  read -r secs kb < <(measure "$@")
  report "$name" "$secs" "$kb" "$raster"
}

# The samples one run each (a command line holds 1023 characters): total time, largest peak.
samples_run() {  # name, raster bytes, args...
  local name=$1 raster=$2; shift 2
  local total=0 peak=0
  for f in "${dxfs[@]}"; do
    read -r secs kb < <(measure "$@" -i "$f")
    total=$(awk -v a="$total" -v b="$secs" 'BEGIN { print a + b }')
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  report "$name" "$total" "$peak" "$raster"
}

printf "%-46s %10s %12s %11s %6s\n" case time "peak RSS" raster "RSS/raster"
small=$((800 * 600 * 3)); large=$((8000 * 6000 * 3))
samples_run "samples (${#dxfs[@]} DXF runs), 800x600" $small
samples_run "samples (${#dxfs[@]} DXF runs), 8000x6000 LZW" $large -w 8000 -h 6000 -c lzw
run "mixed 32k entities, 800x600, single" $small -i "$work/mixed.dxf"
run "mixed 32k entities, 800x600, merged" $small -m -i "$work/mixed.dxf"
run "mixed 32k entities, 8000x6000 LZW, single" $large -w 8000 -h 6000 -c lzw -i "$work/mixed.dxf"
run "mixed 32k entities, 8000x6000 LZW, merged" $large -w 8000 -h 6000 -c lzw -m -i "$work/mixed.dxf"
