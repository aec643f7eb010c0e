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
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "fixtures"))

from box_font import box, box_font  # noqa: E402

STYLES = [("Regular", 400, False), ("Bold", 700, False), ("Italic", 400, True),
          ("Bold Italic", 700, True)]
CHARS = [chr(c) for c in range(0x20, 0x7F)]


def write_face(job):
    out, number = job
    family_number, style_number = divmod(number, len(STYLES))
    style, weight, italic = STYLES[style_number]
    family = f"Bench Family {family_number:04d}"
    width = 400 + (family_number * 7) % 400
    cmap = {ord(c): f"u{ord(c):04X}" for c in CHARS}
    glyphs = {name: (width, 40, box(40, width - 40, 650)) for name in [".notdef", *cmap.values()]}
    postscript = f"BenchFamily{family_number:04d}-{style.replace(' ', '')}"
    names = {"familyName": family, "styleName": style, "psName": postscript}
    os2 = dict(usWeightClass=weight, fsSelection=0x01 if italic else 0x40,
               sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb = box_font(glyphs, cmap, names, os2)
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
