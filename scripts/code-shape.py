#!/usr/bin/env python3
"""The shape of the code under src/: functions longer than a limit (default 60
lines, from the line that opens the body to its closing brace), and records
or constants defined in more than one place (struct and class names, and
namespace-scope constants of one name).

    python3 scripts/code-shape.py [LIMIT] [src]
"""
import os, re, sys
from collections import defaultdict

limit = int(sys.argv[1]) if len(sys.argv) > 1 else 60
root = sys.argv[2] if len(sys.argv) > 2 else "src"
control = re.compile(r'^\s*(if|for|while|switch|do|else|namespace|struct|class|enum|union|try|catch|case|return)\b')


def strip(line):
    line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
    line = re.sub(r"'(\\.|[^'\\])*'", "''", line)
    return line.split('//')[0]


def sources():
    for d, _, names in os.walk(root):
        for n in sorted(names):
            if n.endswith(('.cpp', '.h')):
                yield os.path.join(d, n)


long_ones = []
structs = defaultdict(list)
consts = defaultdict(list)
for p in sources():
    lines = [strip(l) for l in open(p, errors='replace')]
    i = 0
    while i < len(lines):
        l = lines[i]
        indent = len(l) - len(l.lstrip())
        if (l.rstrip().endswith('{') and indent <= 4 and not control.match(l) and ('(' in l or ')' in l)
                and '=' not in l.split('(')[0]):
            depth, j = 0, i
            while j < len(lines):
                depth += lines[j].count('{') - lines[j].count('}')
                if depth <= 0:
                    break
                j += 1
            if j - i + 1 > limit:
                long_ones.append(f"  {p}:{i + 1}: {j - i + 1} lines: {l.strip()[:70]}")
            i = max(j, i) + 1
            continue
        i += 1
    for n, l in enumerate(lines, 1):
        if m := re.match(r'^\s*(struct|class)\s+(\w+)\b(?!::)[^;{}]*\{\s*$', l):
            structs[m.group(2)].append(f"{p}:{n}")
        if m := re.match(r'^(?:inline\s+)?constexpr\s+[\w:<>]+\s+(k\w+|[A-Z][A-Z0-9_]+)\s*=\s*([^;]+);', l):
            consts[m.group(1)].append(f"{p}:{n} = {m.group(2).strip()}")

print(f"functions over {limit} lines: {len(long_ones)}")
print("\n".join(long_ones))
twice = {k: v for k, v in structs.items() if len(v) > 1}
print(f"struct/class names defined more than once: {len(twice)}")
for k, v in sorted(twice.items()):
    print(f"  {k}: {', '.join(v)}")
twice = {k: v for k, v in consts.items() if len(v) > 1}
print(f"namespace-scope constants of one name defined more than once: {len(twice)}")
for k, v in sorted(twice.items()):
    print(f"  {k}: {'; '.join(v)}")
