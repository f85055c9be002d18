#!/usr/bin/env python3
"""The include graph of src/: the folder-to-folder edges with their counts, loops
between folders, loops between the files of one folder (a file's .h and .cpp
taken as one), and includes from a part to one above it in the order below.

    python3 scripts/include-graph.py [src]
"""
import os, re, sys
from collections import defaultdict
root = sys.argv[1] if len(sys.argv) > 1 else "src"
inc = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
files = {}
for d, _, names in os.walk(root):
    for n in names:
        if n.endswith((".h", ".cpp")):
            p = os.path.relpath(os.path.join(d, n), root)
            with open(os.path.join(d, n), errors="replace") as f:
                files[p] = [m.group(1) for l in f if (m := inc.match(l))]
def folder(p): return os.path.dirname(p)
def resolve(src, target):
    if target in files: return target
    local = os.path.normpath(os.path.join(folder(src), target))
    return local if local in files else None
fedges = defaultdict(set); dedges = defaultdict(int)
for p, targets in files.items():
    for t in targets:
        r = resolve(p, t)
        if r is None: continue
        fedges[p].add(r)
        if folder(r) != folder(p): dedges[(folder(p), folder(r))] += 1
def sccs(nodes, edges):
    index, low, stack, on, out, i = {}, {}, [], set(), [], [0]
    sys.setrecursionlimit(100000)
    def go(v):
        index[v] = low[v] = i[0]; i[0] += 1; stack.append(v); on.add(v)
        for w in edges.get(v, ()):
            if w not in index: go(w); low[v] = min(low[v], low[w])
            elif w in on: low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            c = []
            while True:
                w = stack.pop(); on.discard(w); c.append(w)
                if w == v: break
            if len(c) > 1: out.append(sorted(c))
    for v in nodes:
        if v not in index: go(v)
    return out
folders = sorted({folder(p) for p in files})
dgraph = defaultdict(set)
for (a, b) in dedges: dgraph[a].add(b)
print(f"files {len(files)}, folders {len(folders)}, folder-to-folder edges {len(dedges)} "
      f"({sum(dedges.values())} includes)")
for (a, b), n in sorted(dedges.items()): print(f"  {a or '.'} -> {b or '.'}  {n}")
loops = sccs(folders, dgraph)
print("folder loops:", loops if loops else "none")
# A file's .h and .cpp are one unit: X.cpp including Y.h while Y.cpp includes X.h is a loop.
unit = lambda p: os.path.splitext(p)[0]
inner = defaultdict(set)
for p, ts in fedges.items():
    for t in ts:
        if folder(t) == folder(p) and unit(t) != unit(p): inner[unit(p)].add(unit(t))
floops = sccs(sorted({unit(p) for p in files}), inner)
print("file loops inside a folder:", floops if floops else "none")
# The parts from the ground up; an include from a part to one later in this list goes up.
order = ["base", "storage", "avi", "inspect", "header/probe", "header", "rebuild/streams", "rebuild/state",
         "rebuild/sync", "rebuild/classic", "rebuild/odml", "rebuild/undo", "rebuild/run", "rebuild/check", "ui",
         "ui/desktop", "cli"]
rank = {f: i for i, f in enumerate(order)}
up = [(a, b, n) for (a, b), n in sorted(dedges.items()) if rank.get(a, 99) < rank.get(b, 99)]
print("upward includes:", ", ".join(f"{a} -> {b} ({n})" for a, b, n in up) if up else "none")
