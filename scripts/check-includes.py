#!/usr/bin/env python3
"""Fails when the sources include each other in a circle or two headers share a file name.

A source file and its header form one unit (common/credentials.cpp with common/credentials.h),
so a circle is also two units whose files include each other's headers. Usage:
scripts/check-includes.py [REPOSITORY]; exit status 1 with the circles and names on standard error.
"""
import pathlib
import re
import sys

FOLDERS = ("common", "psfilter", "rasterfilter", "printerapp", "tools", "tests", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def units(root):
    files = [p for d in FOLDERS for p in (root / d).rglob("*") if p.suffix in (".h", ".cpp", ".c") and p.is_file()]
    graph = {}
    for path in files:
        unit = path.relative_to(root).with_suffix("").as_posix()
        edges = graph.setdefault(unit, set())
        for name in INCLUDE.findall(path.read_text(errors="replace")):
            target = root / name if (root / name).exists() else path.parent / name
            if target.exists() and target.resolve() != path.resolve():
                other = target.resolve().relative_to(root.resolve()).with_suffix("").as_posix()
                if other != unit:
                    edges.add(other)
    return files, graph


def circles(graph):
    """Strongly connected units of more than one (Tarjan), each as a sorted list."""
    index, low, stack, on, found = {}, {}, [], set(), []
    sys.setrecursionlimit(10000)

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def shared_header_names(files):
    seen = {}
    for path in files:
        if path.suffix == ".h":
            seen.setdefault(path.name, []).append(path.as_posix())
    return {name: sorted(paths) for name, paths in seen.items() if len(paths) > 1}


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()
    files, graph = units(root)
    faults = 0
    for part in circles(graph):
        print("include circle: " + " <-> ".join(part), file=sys.stderr)
        faults += 1
    for name, paths in sorted(shared_header_names(files).items()):
        print(f"header name {name} used twice: " + ", ".join(str(pathlib.Path(p).relative_to(root)) for p in paths), file=sys.stderr)
        faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
