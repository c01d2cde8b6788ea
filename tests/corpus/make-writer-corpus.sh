#!/usr/bin/env bash
# Writes a corpus of DXF files with three independent DXF writers that Debian packages
# (python3-ezdxf, gdal-bin, pstoedit): a Python DXF library (R12, R2000, R2018, ASCII
# and binary: library_*.dxf), the DXF driver of a GIS conversion tool (gis_*.dxf) and a
# PostScript converter's three DXF outputs (postscript_*.dxf). The tests convert every
# file of it.
#   tests/corpus/make-writer-corpus.sh <output folder>
# Fails (status 1) when a writer is missing or writes nothing: no file is left out quietly.
set -euo pipefail

out=${1:?usage: make-writer-corpus.sh <output folder>}
mkdir -p "$out"
rm -f "$out"/*.dxf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

need() {
  command -v "$1" >/dev/null 2>&1 || { echo "make-writer-corpus: $1 is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
}
need ogr2ogr
need pstoedit
# Debian's interpreter, whatever python3 comes first on the PATH: the library is its package.
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3
"$PY" -c 'import ezdxf' 2>/dev/null || { echo "make-writer-corpus: python3-ezdxf is missing" >&2; exit 1; }

# --- The Python library: the common entity kinds, a block with an attribute, a dimension, a layer of
# its own colour and linetype, and for R2000 on a paper layout with a viewport.
"$PY" - "$out" <<'PYEOF'
import math
import sys

import ezdxf

out = sys.argv[1]


def fill(doc):
    msp = doc.modelspace()
    doc.layers.add("PARTS", color=3, linetype="DASHED" if "DASHED" in doc.linetypes else "CONTINUOUS")
    blk = doc.blocks.new(name="BOLT")
    blk.add_circle((0, 0), 2)
    blk.add_line((-3, 0), (3, 0))
    blk.add_attdef("TAG", (0, -4), dxfattribs={"height": 1.5})
    msp.add_line((0, 0), (100, 0), dxfattribs={"color": 1})
    msp.add_line((0, 0), (0, 60))
    msp.add_circle((50, 30), 20, dxfattribs={"layer": "PARTS"})
    msp.add_arc((50, 30), 25, 10, 170, dxfattribs={"color": 5})
    msp.add_polyline2d([(5, 5), (20, 5), (20, 20), (5, 20)], close=True, dxfattribs={"color": 6})
    msp.add_text("library " + doc.dxfversion, dxfattribs={"height": 3}).set_placement((5, 50))
    msp.add_point((90, 50))
    msp.add_solid([(70, 5), (80, 5), (70, 15), (80, 15)], dxfattribs={"color": 2})
    msp.add_3dface([(85, 5, 0), (95, 5, 0), (95, 15, 0), (85, 15, 0)])
    ref = msp.add_blockref("BOLT", (30, 45))
    ref.add_auto_attribs({"TAG": "M8"})
    dim = msp.add_linear_dim(base=(0, -10), p1=(0, 0), p2=(100, 0))
    dim.render()
    if doc.dxfversion > "AC1009":
        msp.add_lwpolyline([(60, 40), (70, 50), (80, 40)], dxfattribs={"color": 4})
        msp.add_ellipse((50, 30), major_axis=(10, 0), ratio=0.5)
        msp.add_spline([(0, 70), (20, 80), (40, 65), (60, 80)])
        msp.add_mtext("multi-line\\Ptext", dxfattribs={"char_height": 2.5}).set_location((60, 60))
        hatch = msp.add_hatch(color=1)
        hatch.paths.add_polyline_path([(40, 5), (55, 5), (55, 15), (40, 15)], is_closed=True)
        layout = doc.layouts.new("Sheet")
        layout.page_setup(size=(297, 210), margins=(10, 10, 10, 10), units="mm")
        layout.add_viewport(center=(148, 105), size=(250, 160), view_center_point=(50, 30), view_height=100)
        layout.add_text("title block", dxfattribs={"height": 5}).set_placement((20, 20))


for version in ("R12", "R2000", "R2018"):
    doc = ezdxf.new(version, setup=True)
    fill(doc)
    doc.saveas(f"{out}/library_{version}.dxf")
doc = ezdxf.new("R2018", setup=True)
fill(doc)
doc.saveas(f"{out}/library_R2018_binary.dxf", fmt="bin")
PYEOF

# --- The GIS tool: points, lines and polygons of a GeoJSON file through its DXF driver.
cat >"$work/shapes.geojson" <<'JSON'
{"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"Layer": "ROADS"},
  "geometry": {"type": "LineString", "coordinates": [[0, 0], [40, 10], [80, 0], [100, 30]]}},
 {"type": "Feature", "properties": {"Layer": "PARCELS"},
  "geometry": {"type": "Polygon", "coordinates": [[[10, 20], [50, 20], [50, 50], [10, 50], [10, 20]],
                                                   [[20, 30], [30, 30], [30, 40], [20, 40], [20, 30]]]}},
 {"type": "Feature", "properties": {"Layer": "WELLS"}, "geometry": {"type": "Point", "coordinates": [60, 40]}},
 {"type": "Feature", "properties": {"Layer": "WELLS"}, "geometry": {"type": "Point", "coordinates": [90, 10]}},
 {"type": "Feature", "properties": {"Layer": "CONTOURS"},
  "geometry": {"type": "MultiLineString", "coordinates": [[[0, 60], [50, 70], [100, 60]], [[0, 65], [100, 75]]]}}
]}
JSON
ogr2ogr -f DXF "$out/gis_shapes.dxf" "$work/shapes.geojson"

# --- The PostScript converter: lines, a filled shape, curves and text of a page.
cat >"$work/page.ps" <<'PS'
%!PS-Adobe-3.0
%%BoundingBox: 0 0 300 200
1 0 0 setrgbcolor 2 setlinewidth
20 20 moveto 280 20 lineto 280 180 lineto 20 180 lineto closepath stroke
0 0 1 setrgbcolor
150 100 50 0 360 arc closepath fill
0 0.6 0 setrgbcolor 1 setlinewidth
30 40 moveto 80 160 180 10 270 150 curveto stroke
0 setgray
/Helvetica findfont 18 scalefont setfont
40 150 moveto (converted) show
showpage
PS
for format in dxf dxf_14 dxf_s; do
  pstoedit -q -f "$format" "$work/page.ps" "$out/postscript_$format.dxf" >/dev/null 2>&1
done

# Every writer must have written its files.
for f in library_R12 library_R2000 library_R2018 library_R2018_binary gis_shapes postscript_dxf postscript_dxf_14 postscript_dxf_s; do
  [ -s "$out/$f.dxf" ] || { echo "make-writer-corpus: $f.dxf was not written" >&2; exit 1; }
done
echo "make-writer-corpus: $(ls "$out"/*.dxf | wc -l) files in $out"
