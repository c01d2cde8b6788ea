#!/usr/bin/env bash
# Whole-program comparison of the image writer with general image tools: wall time and
# peak memory of converting an 8000 x 6000 24-bit BMP (a drawing and a dense picture) into
# TIFF with each compression, into 8- and 4-bit palette TIFF, and ten pages into one
# multi-page LZW TIFF.
#
# usage: bench/imageout_peers.sh [build folder] [repeats]
#   Environment: LIMIT seconds per command (default 180; slower ones show "> LIMIT s"),
#   CASES (default "none lzw jpeg packbits g4 pal256 pal16"), SOURCES (default
#   "drawing picture"), MULTI=0 to leave out the multi-page row.
#   The peers (Debian packages) are installed here when missing, not by install-deps.sh.
#   Times are the best of the repeats, memory the largest peak resident set of one
#   process (for pipelines: of the largest stage). Prints a Markdown table.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
repeats=${2:-3}
limit=${LIMIT:-180}
cases=${CASES:-none lzw jpeg packbits g4 pal256 pal16}
sources=${SOURCES:-drawing picture}
multi=${MULTI:-1}
work=${TMPDIR:-/tmp}/cad2tiff-imageout-peers
mkdir -p "$work"

peers=(imagemagick graphicsmagick libvips-tools netpbm libtiff-tools gdal-bin time)
missing=()
for p in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# ImageMagick by its own name: another "convert" may come first on the PATH.
IM=$(ls /usr/bin/convert-im6.q16 /usr/bin/convert-im7.q16 2>/dev/null | head -n1 || true)
[ -n "$IM" ] || IM=/usr/bin/convert

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCAD2TIFF_BENCH=ON \
      -DCAD2TIFF_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_imageout_writer -- -j3 >/dev/null
ours=$build/bench/bench_imageout_writer

[ -f "$work/picture.bmp" ] || "$ours" --make-bmps "$work"
bmp_mb=$(( $(stat -c %s "$work/drawing.bmp") / 1048576 ))

# measure LABEL COMMAND...: best wall time and peak memory over the repeats -> "s / MB"
measure() {
  local best="" peak=0 t m
  for ((i = 0; i < repeats; i++)); do
    rm -f "$work"/out.* "$work"/page*.tif
    local rc=0
    /usr/bin/time -o "$work/time.txt" -f "%e %M" timeout "$limit" "$@" >/dev/null 2>&1 || rc=$?
    if [ "$rc" -eq 124 ]; then
      echo "> $limit s"; return
    elif [ "$rc" -ne 0 ]; then
      echo "failed"; return
    fi
    read -r t m < <(tail -n1 "$work/time.txt")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    (( m > peak )) && peak=$m
  done
  printf "%.2f s / %d MB" "$best" $((peak / 1024))
}

sh_c() { measure bash -c "$1"; }

pages=()
for i in 1 2 3 4 5; do pages+=("$work/drawing.bmp" "$work/picture.bmp"); done

echo "BMP size: $bmp_mb MB each; memory target below $((bmp_mb * 5 / 2)) MB"
echo
echo "| case | source | cad2tiff | ImageMagick | GraphicsMagick | vips | netpbm + libtiff | GDAL |"
echo "|---|---|---|---|---|---|---|---|"

for src in $sources; do
  in=$work/$src.bmp
  for c in $cases; do
    case $c in
      none)     code=0; bits=24; im="-compress None";  vips="compression=none";  p2t="-c none";     gdal="COMPRESS=NONE";;
      lzw)      code=1; bits=24; im="-compress LZW";   vips="compression=lzw";   p2t="-c lzw";      gdal="COMPRESS=LZW";;
      jpeg)     code=2; bits=24; im="-compress JPEG";  vips="compression=jpeg";  p2t="-c jpeg";     gdal="COMPRESS=JPEG";;
      packbits) code=3; bits=24; im="-compress RLE";   vips="compression=packbits"; p2t="-c packbits"; gdal="COMPRESS=PACKBITS";;
      g4)       code=4; bits=24; im="-threshold 50% -type Bilevel -compress Group4"; vips=""; p2t="-c g4"; gdal="";;
      pal256)   code=1; bits=8;  im="+dither -colors 256 -compress LZW"; vips=""; p2t=""; gdal="";;
      pal16)    code=1; bits=4;  im="+dither -colors 16 -compress LZW";  vips=""; p2t=""; gdal="";;
    esac
    r_ours=$(measure "$ours" --convert "$in" "$work/out.tif" $code $bits)
    # shellcheck disable=SC2086
    r_im=$(measure "$IM" "$in" $im "$work/out.tif")
    # shellcheck disable=SC2086
    r_gm=$(measure gm convert "$in" $im "$work/out.tif")
    if [ -n "$vips" ]; then
      r_vips=$(measure vips copy "$in" "$work/out.tif[$vips]")
    elif [ "$c" = g4 ]; then
      r_vips=$(sh_c "vips colourspace '$in' '$work/out.v' b-w && vips relational_const '$work/out.v' '$work/out2.v' more 127 && vips tiffsave '$work/out2.v' '$work/out.tif' --compression ccittfax4 --bitdepth 1; rm -f '$work/out.v' '$work/out2.v'")
    else
      r_vips="n/a"
    fi
    if [ -n "$p2t" ] && [ "$c" != g4 ]; then
      r_np=$(sh_c "bmptopnm '$in' | ppm2tiff $p2t '$work/out.tif'")
    elif [ "$c" = g4 ]; then
      r_np=$(sh_c "bmptopnm '$in' | ppmtopgm | pgmtopbm -threshold | ppm2tiff -c g4 '$work/out.tif'")
    else
      n=${c#pal}
      r_np=$(sh_c "bmptopnm '$in' | pnmquant $n | pnmtotiff -lzw > '$work/out.tif'")
    fi
    if [ -n "$gdal" ]; then
      r_gdal=$(measure gdal_translate -q -co "$gdal" "$in" "$work/out.tif")
    else
      r_gdal="n/a"
    fi
    echo "| $c | $src | $r_ours | $r_im | $r_gm | $r_vips | $r_np | $r_gdal |"
  done
done

# Ten pages (drawing and picture in turn) into one LZW file.
[ "$multi" = 1 ] || exit 0
r_ours=$(measure "$ours" --pages "$work/out.tif" 1 24 "${pages[@]}")
r_im=$(measure "$IM" "${pages[@]}" -compress LZW "$work/out.tif")
r_gm=$(measure gm convert "${pages[@]}" -compress LZW "$work/out.tif")
r_vips=$(measure vips arrayjoin "${pages[*]}" "$work/out.tif[compression=lzw,page-height=6000]" --across 1)
np_cmd=""
for i in "${!pages[@]}"; do
  np_cmd+="bmptopnm '${pages[$i]}' | ppm2tiff -c lzw '$work/page$i.tif' && "
done
np_cmd+="tiffcp -c lzw '$work'/page?.tif '$work/out.tif'"
r_np=$(sh_c "$np_cmd")
echo "| multi-page LZW, 10 pages | both | $r_ours | $r_im | $r_gm | $r_vips | $r_np | n/a |"
