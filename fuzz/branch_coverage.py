#!/usr/bin/env python3
"""Branch coverage of codec/ from a coverage build, without exception edges.

    python3 fuzz/branch_coverage.py <coverage build folder>

Runs gcov over every object of the library (the plain and the test-seam
build of the same sources), merges the two, and counts branches per source
file, leaving out the edges gcov marks "(throw)": the library throws nothing,
and those edges only stand for an exception that a call could raise.
Prints taken/total per file and the lines with branches never taken.
Run from the project's top folder (the objects record paths relative to it).
"""
import collections
import pathlib
import re
import subprocess
import sys

build = pathlib.Path(sys.argv[1])
taken = collections.defaultdict(int)  # (file, line, nth branch on that line) -> count
throw = set()  # keys that gcov marks "(throw)" in some object (unexecuted ones carry no mark)
for gcda in sorted(build.glob("codec/CMakeFiles/*/*.gcda")):
    source = "codec/" + gcda.name[: -len(".gcda")].replace(".o", "")
    out = subprocess.run(["gcov", "-b", "-c", "-t", "-o", str(gcda), source],
                         capture_output=True, text=True).stdout
    current, line, nth = None, 0, collections.Counter()
    for text in out.splitlines():
        m = re.match(r"\s*\S+:\s*0:Source:(.*)", text)
        if m:
            current, nth = m.group(1), collections.Counter()
            continue
        m = re.match(r"\s*[^:]+:\s*(\d+):", text)
        if m:
            line = int(m.group(1))
            continue
        m = re.match(r"branch\s+\d+ (taken (\d+)|never executed)(.*)", text)
        if m and current and current.startswith("codec/") and "TestSeams" not in current:
            key = (current, line, nth[line])
            nth[line] += 1
            taken[key] += int(m.group(2) or 0)
            if "(throw)" in m.group(3):
                throw.add(key)

files = collections.defaultdict(lambda: [0, 0, set()])
for (f, line, n), count in taken.items():
    if (f, line, n) in throw:
        continue
    files[f][1] += 1
    if count:
        files[f][0] += 1
    else:
        files[f][2].add(line)
total = [0, 0]
for f in sorted(files):
    t, n, missing = files[f]
    total[0] += t
    total[1] += n
    print(f"{f:28} {t:4}/{n:<4} {100.0 * t / n:5.1f}%  never taken: {sorted(missing)}")
print(f"{'codec/ total':28} {total[0]:4}/{total[1]:<4} {100.0 * total[0] / total[1]:5.1f}%")
