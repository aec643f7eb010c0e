#!/usr/bin/python3
"""Writes kwbox.ttf, the page's own fallback font: every character is drawn as an empty box.

BUILD NOTE: the build runs this script into the build folder (<build>/ui/kwbox.ttf) and the
shell embeds the result with the page files, served as "/kwbox.ttf" (Content-Type font/ttf).
app.css names it in an @font-face rule as the family "kw-box".

The page puts "kw-box" after each face in a preview's font-family list, so a character the face
does not map is drawn as a box instead of silently in some other font. One cmap subtable of
format 13 (many-to-one ranges) maps all of Unicode except the surrogates to the box glyph, which
keeps the file under a kilobyte. Output is byte-identical from run to run.

Usage: make_box_font.py OUTPUT.ttf
"""
import io
import os
import struct
import sys

os.environ.setdefault("SOURCE_DATE_EPOCH", "0")

from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402
from fontTools.ttLib import TTFont  # noqa: E402
from fontTools.ttLib.tables.DefaultTable import DefaultTable  # noqa: E402

UPM = 1000
ADVANCE = 600
# The box: an outer contour and a counter-wound inner one, so the middle stays empty.
OUTER = (60, 0, 540, 700)
STROKE = 50
# Every scalar value: the two ranges around the surrogates.
RANGES = ((0x0000, 0xD7FF), (0xE000, 0x10FFFF))


def box_glyph():
    pen = TTGlyphPen(None)
    x0, y0, x1, y1 = OUTER
    for (a, b, c, d), clockwise in (((x0, y0, x1, y1), True),
                                    ((x0 + STROKE, y0 + STROKE, x1 - STROKE, y1 - STROKE), False)):
        corners = [(a, b), (a, d), (c, d), (c, b)]
        if not clockwise:
            corners.reverse()
        pen.moveTo(corners[0])
        for point in corners[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.glyph()


def format13_cmap():
    """A cmap table with one (3,10) subtable of format 13 mapping RANGES to glyph 1."""
    groups = b"".join(struct.pack(">III", start, end, 1) for start, end in RANGES)
    subtable = struct.pack(">HHIII", 13, 0, 16 + len(groups), 0, len(RANGES)) + groups
    header = struct.pack(">HH", 0, 1) + struct.pack(">HHI", 3, 10, 12)
    table = DefaultTable("cmap")
    table.data = header + subtable
    return table


def build():
    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder([".notdef", "box"])
    fb.setupCharacterMap({0x20: "box"})  # replaced below by the format 13 table
    box = box_glyph()
    fb.setupGlyf({".notdef": box, "box": box_glyph()})
    fb.setupHorizontalMetrics({".notdef": (ADVANCE, OUTER[0]), "box": (ADVANCE, OUTER[0])})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Kernwell Box", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200,
                usFirstCharIndex=0x20, usLastCharIndex=0xFFFF)
    fb.setupPost()
    buffer = io.BytesIO()
    fb.save(buffer)
    font = TTFont(io.BytesIO(buffer.getvalue()))
    font["cmap"] = format13_cmap()
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_box_font.py OUTPUT.ttf")
    data = build()
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    with open(sys.argv[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
