#!/usr/bin/env python3
"""tavfilter_pcl against the raster floor (a program that only reads the rows) and the peers
CUPS rastertohp (1-bit only) and cups-filters rastertopclx, side by side in rounds, standard
output into a pipe as under cupsd. Inputs: 10 A4 pages at 600 dpi rendered by Ghostscript's cups
device from bench/make_raster_doc.py: 1-bit K, 8-bit K and 8-bit RGB, each with cupsCompression
1 and 2. Prints medians of wall time, of the ratio to the floor (paired per round), peak RSS and
output bytes per page. For 8-bit grey, bench/halftone_speed.cpp also times the halftoner alone.
On a shared machine the CPU time (user + system) is the steadier figure; both are printed.
Usage: bench/raster_bench.py [build-dir] [rounds] [kinds, e.g. k1,k8,rgb8]
(run from the repository; needs gs, ppdc, g++ and GNU time)"""
import os, shutil, statistics, struct, subprocess, sys, tempfile, time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
only = sys.argv[3].split(",") if len(sys.argv) > 3 else None
repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
filters = subprocess.run(["cups-config", "--serverbin"], capture_output=True, text=True).stdout.strip() + "/filter"
work = tempfile.mkdtemp(prefix="tavraster.", dir="/tmp")
PAGES = 10
COMPRESSION_OFFSET = 4 + 404  # sync word, then cupsCompression inside the page header
HEADER_BYTES = 1796


def sh(*args, **kw):
    return subprocess.run(args, check=True, **kw)


def setup():
    sh("g++", "-O2", os.path.join(repo, "bench/raster_floor.cpp"), "-lcups", "-o", work + "/raster_floor")
    sh("g++", "-O2", "-std=c++20", "-I" + repo, os.path.join(repo, "bench/halftone_speed.cpp"),
       os.path.join(build, "libtavraster.a"), "-lcups", "-o", work + "/halftone_speed")
    with open(work + "/doc.ps", "w") as f:
        sh(sys.executable, os.path.join(repo, "bench/make_raster_doc.py"), str(PAGES), stdout=f)
    # Peer PPDs from the driver files CUPS and cups-filters ship.
    sh("ppdc", "-d", work + "/ppd", "/usr/share/cups/drv/sample.drv", stderr=subprocess.DEVNULL)
    sh("ppdc", "-d", work + "/ppd", "/usr/share/cups/drv/cupsfilters.drv", stderr=subprocess.DEVNULL)


def with_compression(src, dst, method):
    """Copies an uncompressed little-endian v3 stream, setting every page's cupsCompression."""
    shutil.copyfile(src, dst)
    with open(dst, "r+b") as f:
        data_start = 4
        size = os.path.getsize(dst)
        while data_start < size:
            f.seek(data_start + 388)  # cupsBitsPerPixel .. cupsBytesPerLine
            bpp, bpl = struct.unpack("<II", f.read(8))
            f.seek(data_start + 376)
            (height,) = struct.unpack("<I", f.read(4))
            f.seek(data_start + 404)
            f.write(struct.pack("<I", method))
            data_start += HEADER_BYTES + bpl * height


def render(name, options):
    base = "{}/{}.ras".format(work, name)
    sh("gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=cups", "-r600", "-sPAPERSIZE=a4",
       "-dcupsCompression=1", "-sOutputFile=" + base, *options, work + "/doc.ps")
    with open(base, "rb") as f:
        if f.read(4) != b"3SaR":
            sys.exit("expected an uncompressed little-endian v3 raster stream from gs")
    for method in (1, 2):
        with_compression(base, "{}/{}-m{}.ras".format(work, name, method), method)
    os.remove(base)


def run(cmd, env):
    """Wall seconds, peak RSS (KB), output bytes and CPU seconds of one run, stdout read through a pipe.
    GNU time reports the RSS: a child forked from this interpreter would inherit its peak."""
    rss_file = work + "/rss"
    start = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M %U %S", "-o", rss_file] + cmd, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env)
    total = 0
    while True:
        chunk = proc.stdout.read(1 << 16)
        if not chunk:
            break
        total += len(chunk)
    status = proc.wait()
    wall = time.perf_counter() - start
    if status != 0:
        print("   ", os.path.basename(cmd[0]), "exit status", status)
    with open(rss_file) as f:
        rss, user, system = f.read().split()[-3:]
    return wall, int(rss), total, float(user) + float(system)


def main():
    setup()
    kinds = [("k1", ["-dcupsColorSpace=3", "-dcupsBitsPerColor=1"]),
             ("k8", ["-dcupsColorSpace=3", "-dcupsBitsPerColor=8"]),
             ("rgb8", ["-dcupsColorSpace=1", "-dcupsBitsPerColor=8"])]
    env = dict(os.environ, CUPS_SERVER="/nonexistent/cups.sock",
               TAVOLEN_CREDENTIALS=os.path.join(repo, "config/credentials.conf"),
               TAVOLEN_OPTION_ROOT=work + "/opts")
    ours_ppd = os.path.join(repo, "tests/fixtures/tavolen-raster.ppd")
    for name, options in kinds:
        if only and name not in only:
            continue
        render(name, options)
        for method in (1, 2):
            ras = "{}/{}-m{}.ras".format(work, name, method)
            cmds = [("floor", [work + "/raster_floor", "1", "u", "t", "1", "", ras], None),
                    ("tavfilter_pcl", [os.path.join(build, "tavfilter_pcl"), "1", "u", "t", "1", "", ras], ours_ppd)]
            if name == "k1":
                cmds.append(("rastertohp", [filters + "/rastertohp", "1", "u", "t", "1", "", ras],
                             work + "/ppd/laserjet.ppd"))
            pclx_ppd = work + "/ppd/" + ("dsgnjt600pcl.ppd" if name != "rgb8" else "dsgnjt750cpcl.ppd")
            if os.path.exists(pclx_ppd):
                cmds.append(("rastertopclx", [filters + "/rastertopclx", "1", "u", "t", "1", "", ras], pclx_ppd))
            results = {label: [] for label, _, _ in cmds}
            for _ in range(rounds):
                for label, cmd, ppd in cmds:
                    e = dict(env)
                    if ppd:
                        e["PPD"] = ppd
                    results[label].append(run(cmd, e))
            floor = [w for w, _, _, _ in results["floor"]]
            floor_cpu = [c for _, _, _, c in results["floor"]]
            pixels = 4960 * 7016 * PAGES
            print("{} method {} ({} pages, {:.0f} MB of raster)".format(name, method, PAGES, os.path.getsize(ras) / 1e6))
            for label, runs in results.items():
                walls = [w for w, _, _, _ in runs]
                cpus = [c for _, _, _, c in runs]
                ratio = statistics.median(w / f for w, f in zip(walls, floor))
                cpu_ratio = statistics.median(c / max(f, 0.01) for c, f in zip(cpus, floor_cpu))
                rss = statistics.median(r for _, r, _, _ in runs)
                out = runs[0][2]
                extra = statistics.median((c - f) * 1e9 / pixels for c, f in zip(cpus, floor_cpu))
                print("  {:<14} wall {:6.3f} s x{:5.2f}  cpu {:6.3f} s x{:5.2f}  (cpu +{:5.2f} ns/pixel)  "
                      "peak RSS {:6d} KB  {:9d} bytes/page".format(label, statistics.median(walls), ratio,
                                                                    statistics.median(cpus), cpu_ratio, extra,
                                                                    int(rss), out // PAGES))
            if name == "k8":
                # The halftoner's own share of the 8-bit grey pipeline, timed inside one process.
                for _ in range(min(rounds, 3)):
                    print("  halftoning alone", sh(work + "/halftone_speed", ras, capture_output=True,
                                                  text=True).stdout.strip())
            os.remove(ras)


try:
    main()
finally:
    shutil.rmtree(work, ignore_errors=True)
