#!/usr/bin/env python3
"""Peak RSS of tavfilter_pcl against the raster floor as the page count grows: one A4 600 dpi
page of each kind (1-bit K, 8-bit K, 8-bit RGB; cupsCompression 2) rendered by Ghostscript's
cups device from bench/make_raster_doc.py, repeated into streams of 1, 10 and 100 pages that
are fed through a pipe as under cupsd. Memory that grows with the job shows as a rising column.
Usage: bench/raster_memory.py [build-dir] [page counts, e.g. 1,10,100]
(run from the repository; needs gs, g++ and GNU time)"""
import os, shutil, struct, subprocess, sys, tempfile, threading

build = sys.argv[1] if len(sys.argv) > 1 else "build"
counts = [int(n) for n in sys.argv[2].split(",")] if len(sys.argv) > 2 else [1, 10, 100]
repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
work = tempfile.mkdtemp(prefix="tavrastermem.", dir="/tmp")


def sh(*args, **kw):
    return subprocess.run(args, check=True, **kw)


def first_page(name, options):
    """The sync word and the first page record (header and rows) of a rendered stream."""
    path = "{}/{}.ras".format(work, name)
    sh("gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=cups", "-r600", "-sPAPERSIZE=a4",
       "-dcupsCompression=2", "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + path, *options,
       work + "/doc.ps")
    with open(path, "rb") as f:
        sync = f.read(4)
        if sync != b"3SaR":
            sys.exit("expected an uncompressed little-endian v3 raster stream from gs")
        header = f.read(1796)
        (height,) = struct.unpack("<I", header[376:380])
        (bytes_per_line,) = struct.unpack("<I", header[392:396])
        record = header + f.read(bytes_per_line * height)
    os.remove(path)
    return sync, record


def peak_rss(cmd, sync, record, pages):
    """Peak RSS (KB) of cmd reading `pages` copies of record from a pipe."""
    rss_file = work + "/rss"
    env = dict(os.environ, CUPS_SERVER="/nonexistent/cups.sock", PPD=os.path.join(repo, "tests/fixtures/tavolen-raster.ppd"),
               TAVOLEN_CREDENTIALS=os.path.join(repo, "config/credentials.conf"), TAVOLEN_OPTION_ROOT=work + "/opts")
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)

    def drain():
        while proc.stdout.read(1 << 16):
            pass

    reader = threading.Thread(target=drain)
    reader.start()
    proc.stdin.write(sync)
    for _ in range(pages):
        proc.stdin.write(record)
    proc.stdin.close()
    reader.join()
    if proc.wait() != 0:
        print("   ", os.path.basename(cmd[0]), "exit status", proc.returncode)
    with open(rss_file) as f:
        return int(f.read().split()[-1])


def main():
    sh("g++", "-O2", os.path.join(repo, "bench/raster_floor.cpp"), "-lcups", "-o", work + "/raster_floor")
    with open(work + "/doc.ps", "w") as f:
        sh(sys.executable, os.path.join(repo, "bench/make_raster_doc.py"), "1", stdout=f)
    kinds = [("k1", ["-dcupsColorSpace=3", "-dcupsBitsPerColor=1"]),
             ("k8", ["-dcupsColorSpace=3", "-dcupsBitsPerColor=8"]),
             ("rgb8", ["-dcupsColorSpace=1", "-dcupsBitsPerColor=8"])]
    programs = [("floor", work + "/raster_floor"), ("tavfilter_pcl", os.path.join(build, "tavfilter_pcl"))]
    print("peak RSS in KB by pages in the job: " + "  ".join("{:>7}".format(n) for n in counts))
    for name, options in kinds:
        sync, record = first_page(name, options)
        for label, program in programs:
            cmd = [program, "1", "u", "t", "1", ""]
            row = [peak_rss(cmd, sync, record, n) for n in counts]
            print("  {:<5} {:<14}                      ".format(name, label) +
                  "  ".join("{:>7}".format(r) for r in row))


try:
    main()
finally:
    shutil.rmtree(work, ignore_errors=True)
