#!/usr/bin/python3
"""Renders a DXF drawing's active layout with the peer: the drawing add-on of the DXF
library (python3-ezdxf) on matplotlib, at WIDTHxHEIGHT pixels on a white page.

usage: peer_render.py DRAWING.dxf OUT.png [WIDTHxHEIGHT]
Exit status 0 when the picture was written, 2 when the peer cannot read the drawing.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import ezdxf  # noqa: E402
from ezdxf import recover  # noqa: E402
from ezdxf.addons.drawing import Frontend, RenderContext  # noqa: E402
from ezdxf.addons.drawing.matplotlib import MatplotlibBackend  # noqa: E402
from ezdxf.addons.drawing.properties import LayoutProperties  # noqa: E402


def main():
    src, out = sys.argv[1], sys.argv[2]
    w, h = (int(v) for v in (sys.argv[3] if len(sys.argv) > 3 else "1600x1200").split("x"))
    try:
        doc = ezdxf.readfile(src)  # ASCII and binary
    except Exception:
        try:
            doc, _ = recover.readfile(src)  # damaged ASCII files
        except Exception as e:  # the peer's own reading failure: no picture
            print("peer cannot read: %s" % e, file=sys.stderr)
            return 2
    tilemode = doc.header.get("$TILEMODE", 1)
    layout = doc.modelspace() if tilemode else doc.layouts.active_layout()
    fig = plt.figure(figsize=(w / 100, h / 100), dpi=100)
    ax = fig.add_axes([0, 0, 1, 1])
    ctx = RenderContext(doc)
    # A white page (the drawing's foreground colour turns black with it).
    props = LayoutProperties.from_layout(layout)
    props.set_colors("#FFFFFF")
    try:
        Frontend(ctx, MatplotlibBackend(ax)).draw_layout(
            layout, finalize=True, layout_properties=props)
    except Exception as e:
        print("peer cannot draw: %s" % e, file=sys.stderr)
        return 2
    # Finishing fits the figure to the drawing's proportions: back to the page size.
    fig.set_size_inches(w / 100, h / 100)
    fig.savefig(out, dpi=100, facecolor="#FFFFFF")
    plt.close(fig)
    return 0


if __name__ == "__main__":
    sys.exit(main())
