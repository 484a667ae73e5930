#!/usr/bin/env python3
"""Fails when an include runs upward through the layers of the source tree.

The layers, from the ground up (a folder may include its own layer and those below):
    base  <-  platform/*  <-  logging/*  <-  cleaner, i18n  <-  app
Nothing outside app/ includes a file of app/; tests, tools, examples and benchmarks stand
above every layer but app.

Usage: scripts/check-layers.py [SOURCE_ROOT]   (exit 1 and one line per upward include)
"""
import os
import re
import sys

RANK = {"base": 0, "platform": 1, "logging": 2, "cleaner": 3, "i18n": 3, "app": 4}
# Folders that stand above the layers: they may include anything but app/.
TOP = {"tests", "tools", "examples", "bench"}
# Include roots that name a platform layer directly ("gettext/Gettext.h").
PLATFORM_ROOTS = {"gettext", "vcl", "ado", "exctrack"}
SOURCES = (".h", ".hpp", ".cpp", ".c", ".rc", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    first = path.split("/", 1)[0]
    if first in RANK or first in TOP:
        return first
    return None


def index_files(root):
    by_name = {}
    for folder in list(RANK) + sorted(TOP):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            for name in filenames:
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                by_name.setdefault(name, []).append(rel)
    return by_name


def resolve(root, source, target, by_name):
    """The tree-relative path of an include, or None when it is not one of ours."""
    own = os.path.normpath(os.path.join(os.path.dirname(source), target))
    if os.path.isfile(os.path.join(root, own)):
        return own
    first = target.split("/", 1)[0]
    if first in RANK or first in TOP:
        return target
    if first in PLATFORM_ROOTS:
        return "platform/" + target
    found = by_name.get(os.path.basename(target), [])
    matches = [f for f in found if f.endswith("/" + target) or f == target]
    if len(matches) == 1:
        return matches[0]
    if len(matches) > 1:
        return "?ambiguous:" + ",".join(matches)
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    by_name = index_files(root)
    problems = []
    for folder in list(RANK) + sorted(TOP):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            for name in filenames:
                if not name.endswith(SOURCES):
                    continue
                source = os.path.relpath(os.path.join(dirpath, name), root)
                src_layer = layer_of(source)
                with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = resolve(root, source, m.group(1), by_name)
                        if target is None:
                            continue
                        where = f"{source}:{number}: includes \"{m.group(1)}\""
                        if target.startswith("?ambiguous:"):
                            problems.append(f"{where}, which names more than one file ({target[11:]})")
                            continue
                        dst_layer = layer_of(target)
                        if dst_layer is None or dst_layer == src_layer:
                            continue
                        if dst_layer == "app":
                            problems.append(f"{where}: nothing outside app/ includes app/")
                        elif dst_layer in TOP and src_layer not in TOP:
                            problems.append(f"{where}: a layer does not include {dst_layer}/")
                        elif src_layer in RANK and dst_layer in RANK and RANK[dst_layer] > RANK[src_layer]:
                            problems.append(f"{where}: {src_layer}/ stands below {dst_layer}/")
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {len(problems)} include(s) run upward; see docs/architecture.md", file=sys.stderr)
        return 1
    print("check-layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
