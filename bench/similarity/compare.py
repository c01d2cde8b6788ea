#!/usr/bin/python3
"""Similarity of two renderings of one drawing, framing normalised.

Each picture's ink (pixels that differ from its background, the colour of its corners)
is cropped to its bounding box and scaled, keeping its proportions, into a common frame;
then the inked pixels are compared with a distance tolerance: the share of one picture's
ink that lies within `tolerance` pixels of the other's ink, both ways, and their harmonic
mean (1.0 for the same drawing, 0.0 for nothing in common).

usage: compare.py A B [--size 1600x1200] [--tolerance 2] [--side-by-side OUT.png]
Prints: score precision recall aspect_a aspect_b
"""
import argparse
import sys

import numpy as np
from PIL import Image


def ink_mask(path):
    img = np.asarray(Image.open(path).convert("RGB"), dtype=np.int16)
    corners = np.array([img[0, 0], img[0, -1], img[-1, 0], img[-1, -1]])
    # The background: the most common corner colour.
    values, counts = np.unique(corners, axis=0, return_counts=True)
    bg = values[np.argmax(counts)]
    return np.abs(img - bg).max(axis=2) > 24


def normalise(mask, size):
    w, h = size
    ys, xs = np.nonzero(mask)
    out = np.zeros((h, w), dtype=bool)
    if len(xs) == 0:
        return out, 0.0
    crop = mask[ys.min():ys.max() + 1, xs.min():xs.max() + 1]
    ch, cw = crop.shape
    aspect = cw / ch
    scale = min((w - 2) / cw, (h - 2) / ch)
    nw, nh = max(1, round(cw * scale)), max(1, round(ch * scale))
    # Area averaging then any coverage counts, so that thin lines survive reduction.
    small = Image.fromarray((crop * 255).astype(np.uint8)).resize((nw, nh), Image.BOX)
    small = np.asarray(small) > 0
    x0, y0 = (w - nw) // 2, (h - nh) // 2
    out[y0:y0 + nh, x0:x0 + nw] = small
    return out, aspect


def dilate(mask, r):
    out = mask.copy()
    h, w = mask.shape
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            if dx * dx + dy * dy > r * r:
                continue
            src = mask[max(0, -dy):h - max(0, dy), max(0, -dx):w - max(0, dx)]
            out[max(0, dy):h - max(0, -dy), max(0, dx):w - max(0, -dx)] |= src
    return out


def compare(a_path, b_path, size=(1600, 1200), tolerance=2, side_by_side=None):
    a, aspect_a = normalise(ink_mask(a_path), size)
    b, aspect_b = normalise(ink_mask(b_path), size)
    na, nb = a.sum(), b.sum()
    if na == 0 or nb == 0:
        score = precision = recall = 0.0
    else:
        precision = float((a & dilate(b, tolerance)).sum() / na)
        recall = float((b & dilate(a, tolerance)).sum() / nb)
        score = 0.0 if precision + recall == 0 else 2 * precision * recall / (precision + recall)
    if side_by_side:
        # Ours in blue, the peer's in red, each on its half; overlaid on the right third.
        w, h = size
        pic = np.full((h, 3 * w, 3), 255, dtype=np.uint8)
        pic[:, :w][a] = (0, 0, 200)
        pic[:, w:2 * w][b] = (200, 0, 0)
        over = pic[:, 2 * w:]
        over[b] = (230, 120, 120)
        over[a] = (0, 0, 200)
        over[a & b] = (0, 0, 0)
        Image.fromarray(pic).save(side_by_side)
    return score, precision, recall, aspect_a, aspect_b


def main():
    p = argparse.ArgumentParser()
    p.add_argument("a")
    p.add_argument("b")
    p.add_argument("--size", default="1600x1200")
    p.add_argument("--tolerance", type=int, default=2)
    p.add_argument("--side-by-side")
    args = p.parse_args()
    w, h = (int(v) for v in args.size.split("x"))
    r = compare(args.a, args.b, (w, h), args.tolerance, args.side_by_side)
    print("%.3f %.3f %.3f %.3f %.3f" % r)


if __name__ == "__main__":
    sys.exit(main())
