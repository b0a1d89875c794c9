#!/usr/bin/env python3
"""Soak run: many small jobs of mixed kinds through both filters, as CUPS would start them.
Counts failed jobs, temporary files left behind and the peak memory of any one job.
Needs Ghostscript and GNU time.  Usage: bench/soak.py [build-dir] [jobs-per-filter]  (from the repository)"""
import itertools
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
JOBS = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
END = b"\x1b%-12345X"

PS_OPTIONS = [
    "",
    "TvCoverModeValue=3",
    "Pins=On TvPageinsertValue=1 TvPageinsertNums=1,3",
    "Wren=true Wtxt=Custom.Soak\\ test",
    "Duplex=DuplexNoTumble",
    "ColorModel=Gray",
    "TvIntLvValue=2",
    "Wren=true Wtxt=Custom.Both Duplex=DuplexNoTumble TvCoverModeValue=5 ColorModel=CMYK Cadj=true Cabt=3",
]
PCL_OPTIONS = [
    "",
    "Duplex=DuplexNoTumble",
    "TCBooklet=Left Bifold=True",
    "Stpl=Left Pnch=TWO Scnt=2",
    "ColorModel=RGB Cabt=3 Cact=-2",
    "CustomJobName=Soak\\ job TvManagment=ON ManagementCodeValue=42",
    "Coll=True TCEcoprint=ON",
]


def make_inputs(work):
    """PostScript jobs (the pstops sample and a short generated one) and Ghostscript rasters."""
    ps = [os.path.join(ROOT, "samples/report-pstops.ps")]
    text = os.path.join(work, "text.ps")
    with open(text, "w") as f:
        subprocess.run([sys.executable, os.path.join(ROOT, "bench/make_text_job.py"), "3", "40"], stdout=f, check=True)
    pstops = subprocess.run(["cups-config", "--serverbin"], capture_output=True, text=True).stdout.strip() + "/filter/pstops"
    short = os.path.join(work, "short.ps")
    with open(short, "w") as f:
        subprocess.run([pstops, "1", "soak", "soak", "1", "", text], stdout=f, stderr=subprocess.DEVNULL, check=True,
                       env=dict(os.environ, PPD=os.path.join(ROOT, "samples/tavolen-sample.ppd")))
    ps.append(short)
    rasters = []
    source = os.path.join(ROOT, "samples/report.ps")
    for name, args in [("mono", ["-dcupsColorSpace=3", "-dcupsBitsPerColor=1"]),
                       ("gray8", ["-dcupsColorSpace=18", "-dcupsBitsPerColor=8"]),
                       ("rgb", ["-dcupsColorSpace=1", "-dcupsBitsPerColor=8"])]:
        out = os.path.join(work, name + ".ras")
        subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=cups", "-r40", "-dLastPage=2",
                        *args, "-sOutputFile=" + out, source], check=True, stderr=subprocess.DEVNULL)
        rasters.append(out)
    return ps, rasters


def run_job(program, ppd, options, copies, path, tmp, opts_root):
    env = dict(os.environ, TMPDIR=tmp, PPD=ppd, CUPS_SERVER="/nonexistent/cups.sock",
               TAVOLEN_OPTION_ROOT=opts_root, TAVOLEN_CREDENTIALS=os.path.join(ROOT, "config/credentials.conf"))
    # argv[0] is the program's path here (GNU time cannot set it): the queue name it stands for is unused.
    with open(path, "rb") as job:
        p = subprocess.run(["/usr/bin/time", "-f", "SOAK-RSS %M", program, "1", "root", "soak",
                            str(copies), options],
                           stdin=job, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=120)
    rss = int(p.stderr.decode("latin-1").rsplit("SOAK-RSS ", 1)[1].split()[0])
    ok = p.returncode == 0 and p.stdout.endswith(END)
    return ok, rss, p.stderr.decode("latin-1")[-400:]


def soak(name, program, ppd, inputs, option_sets, work):
    tmp = tempfile.mkdtemp(dir=work, prefix=name + "-tmp-")
    opts_root = os.path.join(work, "opts")
    failures = leaked = peak = 0
    cases = itertools.cycle(itertools.product(inputs, option_sets, (1, 2)))
    for n in range(JOBS):
        path, options, copies = next(cases)
        ok, rss, tail = run_job(program, ppd, options, copies, path, tmp, opts_root)
        peak = max(peak, rss)
        if not ok:
            failures += 1
            if failures <= 3:
                print(f"{name}: job {n} failed ({os.path.basename(path)}, '{options}'):\n{tail}", file=sys.stderr)
        left = os.listdir(tmp)
        if left:
            leaked += len(left)
            for f in left:
                os.remove(os.path.join(tmp, f))
    print(f"{name}: {JOBS} jobs, {failures} failed, {leaked} temporary files left, peak RSS {peak} KB")
    return failures + leaked


def main():
    work = tempfile.mkdtemp(prefix="tavsoak.")
    try:
        ps, rasters = make_inputs(work)
        bad = soak("tavfilter", os.path.join(BUILD, "tavfilter"), os.path.join(ROOT, "samples/tavolen-sample.ppd"),
                   ps, PS_OPTIONS, work)
        bad += soak("tavfilter_pcl", os.path.join(BUILD, "tavfilter_pcl"),
                    os.path.join(ROOT, "tests/fixtures/tavolen-raster.ppd"), rasters, PCL_OPTIONS, work)
    finally:
        shutil.rmtree(work)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
