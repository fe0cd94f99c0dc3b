#!/usr/bin/env python3
"""Where a build's time went, from ninja's log of its steps.

Usage: scripts/build-profile.py [build/.ninja_log] [--top N]

Sums the durations of the last run of every output by kind (library and
test sources, precompiled headers, links, tools, fuzz replay programs),
then by target, and lists the slowest steps. Durations are wall times of
each step: on a busy machine they grow with the load, so compare two logs
of builds that ran side by side.
"""
import collections
import re
import sys

TOOLS = {"qrvregsvr", "qrvconfig", "ablrun", "CorvWebSrv"}


def read_steps(path):
    """The duration in seconds of each output's latest build."""
    steps = {}
    with open(path) as log:
        for line in log:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 4:
                steps[fields[3]] = (int(fields[1]) - int(fields[0])) / 1000.0
    return steps


def is_test(name):
    return name.endswith("_test") or name == "pmtest_binding"


def classify(output):
    """(kind, target) of one output."""
    match = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
    target = match.group(1) if match else None
    if output.endswith(".gch"):
        return "precompiled header", target
    if target is None:
        name = re.sub(r"^lib|\.(so|a)$", "", output.split("/")[-1])
        if not output.startswith(("bin/", "lib/")):
            return "other", output
        if name.startswith("replay_"):
            return "link fuzz replay", name
        return ("link test" if is_test(name) else "link library/tool"), name
    if target.startswith("replay_") or target == "qrv_replay_main":
        return "compile fuzz replay", target
    if is_test(target):
        return "compile test", target
    if target in TOOLS:
        return "compile tool", target
    if target.startswith("cmake_"):
        return "other", target
    return "compile library", target


def main(argv):
    path = "build/.ninja_log"
    top = 20
    args = list(argv)
    while args:
        arg = args.pop(0)
        if arg == "--top":
            top = int(args.pop(0))
        else:
            path = arg
    steps = read_steps(path)
    by_kind = collections.Counter()
    count = collections.Counter()
    by_target = collections.Counter()
    for output, seconds in steps.items():
        kind, target = classify(output)
        by_kind[kind] += seconds
        count[kind] += 1
        by_target[(kind, target)] += seconds
    print(f"{sum(by_kind.values()):.1f} s in {len(steps)} steps")
    for kind, seconds in by_kind.most_common():
        print(f"  {seconds:8.1f} s {count[kind]:4d} steps  {kind}")
    print("targets:")
    for (kind, target), seconds in by_target.most_common(top):
        print(f"  {seconds:8.1f} s  {target} ({kind})")
    print("slowest steps:")
    for output, seconds in sorted(steps.items(), key=lambda item: -item[1])[:top]:
        print(f"  {seconds:8.1f} s  {output}")


if __name__ == "__main__":
    main(sys.argv[1:])
