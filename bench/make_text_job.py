#!/usr/bin/env python3
"""Writes a PostScript text document of PAGES pages, one short line per word, to standard output.

Run it through CUPS's pstops to get a job as CUPS hands it to tavfilter (see tavfilter_speed.sh).
"""
import sys

pages = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
lines_per_page = int(sys.argv[2]) if len(sys.argv) > 2 else 8000
words = ["printer", "queue", "toner", "duplex", "staple", "tray", "sheet", "cover", "report", "budget"]

out = sys.stdout
out.write("%!PS-Adobe-3.0\n%%Title: Benchmark text\n%%Creator: make_text_job\n%%Pages: (atend)\n"
          "%%EndComments\n%%BeginProlog\n/W { 0 -12 rmoveto gsave show grestore } bind def\n%%EndProlog\n"
          "%%BeginSetup\n/Courier findfont 10 scalefont setfont\n%%EndSetup\n")
for page in range(1, pages + 1):
    out.write(f"%%Page: {page} {page}\n72 800 moveto\n")
    body = []
    for i in range(lines_per_page):
        body.append(f"({words[(page + i) % len(words)]}{i % 97}) W\n")
    out.write("".join(body))
    out.write("showpage\n")
out.write(f"%%Trailer\n%%Pages: {pages}\n%%EOF\n")
