#!/usr/bin/env python3
"""Writes a PostScript document of N A4 pages mixing text, tables, grey and colour gradients
and images, the input from which the raster benchmarks are rendered.
Usage: make_raster_doc.py [pages] > doc.ps"""
import sys

pages = int(sys.argv[1]) if len(sys.argv) > 1 else 10
out = sys.stdout
out.write("%!PS-Adobe-3.0\n%%Pages: {}\n%%EndComments\n".format(pages))
words = "the printer receives its own command strings for accounting paper source media type and finishing".split()
for p in range(1, pages + 1):
    out.write("%%Page: {0} {0}\n".format(p))
    out.write("/Helvetica-Bold findfont 20 scalefont setfont 50 800 moveto (Benchmark page {}) show\n".format(p))
    # Body text: 30 lines.
    out.write("/Times-Roman findfont 10 scalefont setfont\n")
    for line in range(30):
        text = " ".join(words[(line * 3 + p + k) % len(words)] for k in range(14))
        out.write("50 {} moveto ({}) show\n".format(770 - line * 12, text))
    # A table of 8 rows x 5 columns.
    out.write("0.6 setlinewidth /Helvetica findfont 9 scalefont setfont\n")
    for r in range(8):
        for c in range(5):
            x, y = 50 + c * 100, 390 - r * 16
            out.write("{} {} 100 16 rectstroke {} {} moveto ({}) show\n".format(x, y, x + 4, y + 4, r * 5 + c + p))
    # Grey gradient and colour gradient bands.
    out.write("0 1 99 { /i exch def i 100 div setgray 50 i 2.5 mul add 230 2.5 50 rectfill } for\n")
    out.write("0 1 99 { /i exch def i 100 div 1 i 100 div sub 0.4 setrgbcolor 300 i 2.5 mul add 230 2.5 50 rectfill } for\n")
    # A colour image (smooth 32x32 RGB) and a grey image.
    img = "".join("{:02x}{:02x}{:02x}".format(x * 8, y * 8, (x + y + p) * 4 % 256) for y in range(32) for x in range(32))
    out.write("gsave 50 40 translate 240 170 scale 32 32 8 [32 0 0 32 0 0] <{}> false 3 colorimage grestore\n".format(img))
    grey = "".join("{:02x}".format((x * y + p * 7) % 256) for y in range(32) for x in range(32))
    out.write("gsave 310 40 translate 240 170 scale 32 32 8 [32 0 0 32 0 0] <{}> image grestore\n".format(grey))
    out.write("showpage\n")
out.write("%%EOF\n")
