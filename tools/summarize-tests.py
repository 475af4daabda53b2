#!/usr/bin/env python3
"""Sums up a test run: CTest's JUnit files of each tree, the GoogleTest case files of each program,
and the fuzz results. A GoogleTest program counts by its cases; any other test counts as one.
Prints a line per layer and ends with 'N passed, N failed, N skipped'. Exit status 1 when anything
failed."""
import os
import sys
import xml.etree.ElementTree as ET


def gtest_counts(path):
    try:
        root = ET.parse(path).getroot()
    except (ET.ParseError, OSError):
        return None
    passed = failed = skipped = 0
    for case in root.iter("testcase"):
        if case.find("failure") is not None or case.find("error") is not None:
            failed += 1
        elif case.get("result") == "skipped" or case.get("status") == "notrun" or case.find("skipped") is not None:
            skipped += 1
        else:
            passed += 1
    return passed, failed, skipped


def ctest_layer(junit, results_dir, started):
    passed = failed = skipped = 0
    failures = []
    try:
        root = ET.parse(junit).getroot()
    except (ET.ParseError, OSError):
        return None
    for case in root.iter("testcase"):
        name = case.get("name")
        status = case.get("status", "")
        ok = status in ("run", "passed") and case.find("failure") is None
        if status in ("disabled", "notrun") and case.find("failure") is None:
            skipped += 1
            continue
        g = os.path.join(results_dir, name + ".xml")
        counts = None
        if os.path.exists(g) and os.path.getmtime(g) >= started:
            counts = gtest_counts(g)
        if counts and sum(counts):
            p, f, s = counts
            if not ok and f == 0:
                f = 1  # the program failed outside its cases (crash, sanitizer, time-out)
            passed, failed, skipped = passed + p, failed + f, skipped + s
        else:
            passed, failed = passed + (1 if ok else 0), failed + (0 if ok else 1)
        if not ok:
            failures.append(name)
    return passed, failed, skipped, failures


def main():
    started = float(sys.argv[1])
    layers = sys.argv[2:]  # label=junit.xml:results_dir  or  label=@file (lines "name PASS|FAIL")
    total = [0, 0, 0]
    any_fail = False
    for spec in layers:
        label, rest = spec.split("=", 1)
        if rest.startswith("@"):
            p = f = 0
            failures = []
            try:
                with open(rest[1:]) as fh:
                    for line in fh:
                        parts = line.split()
                        if len(parts) >= 2:
                            if parts[1] == "PASS":
                                p += 1
                            else:
                                f += 1
                                failures.append(parts[0])
            except OSError:
                f, failures = 1, ["(no results)"]
            res = (p, f, 0, failures)
        else:
            junit, results_dir = rest.split(":", 1)
            res = ctest_layer(junit, results_dir, started)
            if res is None:
                res = (0, 1, 0, ["(no results: " + junit + ")"])
        p, f, s, failures = res
        total[0] += p
        total[1] += f
        total[2] += s
        line = f"{label}: {p} passed, {f} failed"
        if s:
            line += f", {s} skipped"
        if failures:
            line += "  [" + ", ".join(failures) + "]"
            any_fail = True
        print(line)
    print(f"{total[0]} passed, {total[1]} failed, {total[2]} skipped")
    return 1 if any_fail or total[1] else 0


if __name__ == "__main__":
    sys.exit(main())
