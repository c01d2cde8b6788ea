#!/usr/bin/env bash
# Side by side in one run: drawings rendered by cad2tiff and by a peer (the drawing add-on
# of the DXF library that Debian packages as python3-ezdxf, on python3-matplotlib), with a
# similarity figure per drawing from compare.py (framing normalised: each picture's ink
# cropped to its bounding box and scaled into one frame; inked pixels compared with a
# distance tolerance, both ways).
#
# usage: bench/similarity/run.sh [options] [drawing ...]
#   -b BUILD   build folder holding cad2tiff and bench/style_fonts (default build)
#   -o OUT     output folder (default $TMPDIR/cad2tiff-similarity)
#   -s WxH     page size (default 1600x1200)
#   -a         without drawings: every DXF and DWG of the samples folder, not only those
#              with text
#   -r         reuse the peer's pictures already in OUT (cad2tiff's are drawn again)
#   Without drawings: the samples folder's drawings (setting CAD2TIFF_SAMPLES, else
#   ../shared/samples beside the project) that hold text entities.
# Writes OUT/ours/*.tif, OUT/peer/*.png, OUT/side/*.png (ours blue, peer red, overlay),
# OUT/similarity.tsv and OUT/fonts.tsv; prints a Markdown table, worst first.
# The peer is installed here with apt-get when missing, and run only here. It reads DXF
# only: DWG drawings get cad2tiff's page and no figure.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/bench/similarity"
build="$root/build"
out="${TMPDIR:-/tmp}/cad2tiff-similarity"
size=1600x1200
all=0
reuse=0
while getopts "b:o:s:ar" opt; do
  case $opt in
    b) build=$(cd "$OPTARG" && pwd) ;;
    o) out=$OPTARG ;;
    s) size=$OPTARG ;;
    a) all=1 ;;
    r) reuse=1 ;;
    *) sed -n '2,22p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
w=${size%x*}
h=${size#*x}

peers=(python3-ezdxf python3-matplotlib python3-pil python3-numpy)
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
PY=/usr/bin/python3  # Debian's interpreter, where the packages above live

for exe in "$build/cad2tiff" "$build/bench/style_fonts"; do
  [ -x "$exe" ] || { echo "missing $exe: build with -DCAD2TIFF_BENCH=ON" >&2; exit 1; }
done

samples=${CAD2TIFF_SAMPLES:-$root/../shared/samples}
case $samples in /*) ;; *) samples="$root/$samples" ;; esac
[ -d "$samples" ] && samples=$(cd "$samples" && pwd -P)
drawings=("$@")
if [ ${#drawings[@]} -eq 0 ]; then
  [ -d "$samples" ] || { echo "no samples folder at $samples" >&2; exit 1; }
  mapfile -t found < <(find "$samples" -type f \( -iname '*.dxf' -o -iname '*.dwg' \) | sort)
  if [ $all -eq 1 ]; then
    drawings=("${found[@]}")
  else
    # Drawings with at least one text entity, counted by our own reader.
    mapfile -t drawings < <("$build/bench/style_fonts" "${found[@]}" 2>/dev/null |
      awk -F'\t' '$2 != "-" && $2 > 0 { print $1 }' | uniq)
  fi
fi

if [ $reuse -eq 1 ]; then rm -rf "$out/ours" "$out/side"; else rm -rf "$out"; fi
mkdir -p "$out/ours" "$out/peer" "$out/side" "$out/in"
"$build/bench/style_fonts" "${drawings[@]}" > "$out/fonts.tsv" 2>/dev/null || true

printf 'drawing\tscore\tprecision\trecall\taspect_ours\taspect_peer\tnote\n' > "$out/similarity.tsv"
for d in "${drawings[@]}"; do
  d=$(realpath "$d")
  rel=${d#"$samples"/}
  # One name per drawing from its place under the samples (or its path), unique even for
  # drawings of the same title in other folders, and the same from one run to the next.
  name=$(printf '%s' "$rel" | tr -c 'A-Za-z0-9_-' '_')
  ext=${d##*.}
  # cad2tiff names its page after the drawing's title: give it a copy of that name.
  cp "$d" "$out/in/$name.$ext"
  note=""
  # (its exit status is 1 after every run with arguments: the page tells)
  "$build/cad2tiff" -i "$out/in/$name.$ext" -o "$out/ours" -w "$w" -h "$h" >/dev/null 2>&1 || true
  [ -f "$out/ours/$name.tif" ] || note="cad2tiff drew no page"
  peer_ok=0
  case ${ext,,} in
    dxf)
      if { [ $reuse -eq 1 ] && [ -f "$out/peer/$name.png" ]; } ||
         timeout 600 "$PY" "$here/peer_render.py" "$d" "$out/peer/$name.png" "${w}x${h}" \
           >/dev/null 2>"$out/peer/$name.err"; then
        peer_ok=1
      else
        note="${note:+$note; }peer: $(tail -n1 "$out/peer/$name.err" | cut -c1-80)"
      fi ;;
    *) note="${note:+$note; }peer reads DXF only" ;;
  esac
  if [ -z "$note" ] && [ $peer_ok -eq 1 ]; then
    read -r score prec rec aa ab < <("$PY" "$here/compare.py" "$out/ours/$name.tif" \
      "$out/peer/$name.png" --size "${w}x${h}" --side-by-side "$out/side/$name.png")
    printf '%s\t%s\t%s\t%s\t%s\t%s\t\n' "$rel" "$score" "$prec" "$rec" "$aa" "$ab" >> "$out/similarity.tsv"
  else
    printf '%s\t-\t-\t-\t-\t-\t%s\n' "$rel" "$note" >> "$out/similarity.tsv"
  fi
done

echo "| drawing | similarity | ours in peer | peer in ours | aspect ours / peer | note |"
echo "|---|---|---|---|---|---|"
tail -n +2 "$out/similarity.tsv" | sort -t$'\t' -k2,2g |
  awk -F'\t' '{ printf "| %s | %s | %s | %s | %s / %s | %s |\n", $1, $2, $3, $4, $5, $6, $7 }'
echo
echo "Worst five (pictures in $out/side):"
tail -n +2 "$out/similarity.tsv" | awk -F'\t' '$2 != "-"' | sort -t$'\t' -k2,2g | head -n5 |
  awk -F'\t' '{ printf "  %s  %s\n", $2, $1 }'
