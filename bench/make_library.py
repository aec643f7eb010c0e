#!/usr/bin/python3
"""Writes a realistic library.json of N faces (default 20,000) to the given data folder.

Families of 1 to 12 faces, realistic names, paths, language lists, axes on some faces,
a few campaigns; compact, in the form Kernwell stores.
"""
import json
import random
import sys

LANGS = ["en", "fr", "de", "es", "pt", "it", "nl", "sv", "da", "nb", "fi", "is", "pl", "cs",
         "sk", "hu", "ro", "hr", "sl", "et", "lv", "lt", "tr", "vi", "ca", "cy", "id", "ru",
         "uk", "bg", "sr", "mk", "kk", "el"]
STYLES = [("Thin", 100), ("Light", 300), ("Regular", 400), ("Medium", 500),
          ("SemiBold", 600), ("Bold", 700), ("ExtraBold", 800), ("Black", 900)]


def face(rng, n, family, style, weight, italic):
    name = family.replace(" ", "")
    path = f"/home/designer/Fonts/{family[0]}/{name}/{name}-{style}{'Italic' if italic else ''}.otf"
    full = LANGS[: rng.randint(1, len(LANGS))]
    variable = rng.random() < 0.05
    return {
        "id": f"{n:024x}", "path": path, "index": 0, "family": family,
        "style": style + (" Italic" if italic else ""),
        "postscriptName": f"{family.replace(' ', '')}-{style}", "fullName": f"{family} {style}",
        "format": "opentype", "glyphCount": rng.randint(200, 3000), "unitsPerEm": 1000,
        "weight": weight, "width": 5, "italic": italic, "monospaced": False, "variable": variable,
        "bitmapOnly": False, "capHeight": 0.7, "xHeight": 0.5,
        "axes": [{"tag": "wght", "name": "Weight", "min": 100.0, "default": 400.0, "max": 900.0}]
        if variable else [],
        "instances": [{"subfamily": s, "postscript": None, "coordinates": [float(w)]}
                      for s, w in STYLES] if variable else [],
        "tables": ["cmap", "CFF ", "GPOS", "GSUB", "OS/2", "post"],
        "languagesFull": full, "languagesPartial": ["ru"] if rng.random() < 0.2 else [],
        "codepointCount": rng.randint(200, 3000), "dateAdded": 1700000000 + n,
        "favourite": rng.random() < 0.02, "tags": [], "system": False, "protected": False,
    }


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    rng = random.Random(7)
    faces = []
    n = 0
    while len(faces) < count:
        first = rng.choice(["Acme", "Nova", "Garden", "Atlas", "Kern", "Serif", "Grotesk"])
        family = f"{first} {rng.choice(['Sans', 'Text', 'Display', 'Mono', 'Pro'])} {n}"
        for style, weight in STYLES[: rng.randint(1, len(STYLES))]:
            for italic in (False, True):
                if len(faces) < count:
                    faces.append(face(rng, len(faces), family, style, weight, italic))
        n += 1
    library = {"faces": faces, "activated": sorted({f["path"] for f in faces[::7]}),
               "watchedFolders": ["/home/designer/Fonts"], "campaigns": [], "lastScan": 1700000000,
               "version": 0}
    with open(out, "w") as f:
        json.dump(library, f, separators=(",", ":"), ensure_ascii=False)


if __name__ == "__main__":
    main()
