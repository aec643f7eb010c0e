#!/usr/bin/python3
"""Writes the page benchmark's library: COUNT faces (default 10,000), one small TrueType file
each, in families of four styles (Regular, Bold, Italic, Bold Italic).

Usage: page_library.py OUT_DIR [COUNT]

A finished folder carries a .stamp naming its count and is left alone on the next run. Every
font maps Basic Latin with rectangles of a width that differs per family, so previews differ.
"""
import multiprocessing
import os
import pathlib
import sys

os.environ.setdefault("SOURCE_DATE_EPOCH", "0")

from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402

STYLES = [("Regular", 400, False), ("Bold", 700, False), ("Italic", 400, True),
          ("Bold Italic", 700, True)]
CHARS = [chr(c) for c in range(0x20, 0x7F)]


def glyph(width):
    pen = TTGlyphPen(None)
    pen.moveTo((40, 0))
    pen.lineTo((40, 650))
    pen.lineTo((width - 40, 650))
    pen.lineTo((width - 40, 0))
    pen.closePath()
    return pen.glyph()


def write_face(job):
    out, number = job
    family_number, style_number = divmod(number, len(STYLES))
    style, weight, italic = STYLES[style_number]
    family = f"Bench Family {family_number:04d}"
    width = 400 + (family_number * 7) % 400
    names = [".notdef"] + [f"u{ord(c):04X}" for c in CHARS]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({ord(c): f"u{ord(c):04X}" for c in CHARS})
    shape = glyph(width)
    fb.setupGlyf({n: shape for n in names})
    fb.setupHorizontalMetrics({n: (width, 40) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    postscript = f"BenchFamily{family_number:04d}-{style.replace(' ', '')}"
    fb.setupNameTable({"familyName": family, "styleName": style, "psName": postscript})
    fb.setupOS2(usWeightClass=weight, fsSelection=0x01 if italic else 0x40,
                sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.font["head"].macStyle = (0x02 if italic else 0) | (0x01 if weight >= 700 else 0)
    fb.save(str(pathlib.Path(out) / f"{postscript}.ttf"))


def main():
    out = pathlib.Path(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    stamp = out / ".stamp"
    if stamp.exists() and stamp.read_text() == str(count):
        return
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("*.ttf"):
        old.unlink()
    with multiprocessing.Pool() as pool:
        pool.map(write_face, [(str(out), n) for n in range(count)], chunksize=64)
    stamp.write_text(str(count))


if __name__ == "__main__":
    main()
