#!/usr/bin/env python3
"""Holds the source tree to its layers, its include form and its one owner of handles.

The layers, from the ground up (a folder may include its own layer and those below):
    base  <-  platform/*  <-  logging/*  <-  cleaner, i18n  <-  app
and inside the logging library, its own stack:
    event  <-  output  <-  config  <-  api  <-  database, exctrack
(logging/core holds only the facade's earlier include paths and stands with api).
Nothing outside app/ includes a file of app/; tests, tools, examples and benchmarks stand
above every layer but app.

Every project include is written as the path from the tree's root
(#include "cleaner/RemovalPlan.h") and must name a file of the tree, or one the build
generates from a file of the same name with ".in" added.

Every OS and C handle is closed by its owner (base/UniqueHandle.h and the platform
headers listed in OWNERS), never by hand: the close calls below appear nowhere else.

Usage: scripts/check-layers.py [SOURCE_ROOT]   (exit 1 and one line per fault)
"""
import os
import re
import sys

RANK = {"base": 0, "platform": 1, "logging": 2, "cleaner": 3, "i18n": 3, "app": 4}
# The logging library's folders, ranked as the top folders are.
LOGGING_RANK = {"event": 0, "output": 1, "config": 2, "api": 3, "core": 3, "database": 4, "exctrack": 4}
# Folders that stand above the layers: they may include anything but app/.
TOP = {"tests", "tools", "examples", "bench"}
SOURCES = (".h", ".hpp", ".cpp", ".c", ".rc", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# Closing a handle by hand; only the owners below may.
CLOSE_CALLS = re.compile(
    r"\b(CloseHandle|RegCloseKey|FindClose|FreeLibrary|LocalFree|DeregisterEventSource|SQLFreeHandle|sqlite3_finalize|sqlite3_close(?:_v2)?)\s*\(")
OWNERS = {
    "base/UniqueHandle.h",
    "platform/win32/Handles.h",
    "platform/ado/OdbcHandles.h",
    "platform/ado/SqliteHandles.h",
}
# Test fixtures stand in for third-party code (a control, an uninstaller) and are left out.
CLOSE_EXEMPT_PREFIXES = ("tests/fixtures/",)
COMMENT = re.compile(r"//.*$")


def layer_of(path):
    """(top folder, rank inside it) of a tree path, or None outside the layers."""
    parts = path.split("/")
    first = parts[0]
    if first in TOP:
        return (first, None)
    if first not in RANK:
        return None
    if first == "logging" and len(parts) > 2 and parts[1] in LOGGING_RANK:
        return (first, parts[1])
    return (first, None)


def upward(src, dst):
    """The reason an include from layer src of layer dst runs upward, or None."""
    (s_top, s_sub), (d_top, d_sub) = src, dst
    if d_top == "app" and s_top != "app":
        return "nothing outside app/ includes app/"
    if d_top in TOP and s_top not in TOP:
        return f"a layer does not include {d_top}/"
    if s_top in RANK and d_top in RANK:
        if RANK[d_top] > RANK[s_top]:
            return f"{s_top}/ stands below {d_top}/"
        if s_top == d_top == "logging" and s_sub and d_sub and LOGGING_RANK[d_sub] > LOGGING_RANK[s_sub]:
            return f"logging/{s_sub}/ stands below logging/{d_sub}/"
    return None


def sources(root):
    for folder in list(RANK) + sorted(TOP):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCES):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    for source in sources(root):
        src_layer = layer_of(source)
        check_close = source not in OWNERS and not source.startswith(CLOSE_EXEMPT_PREFIXES)
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                if check_close:
                    m = CLOSE_CALLS.search(COMMENT.sub("", line))
                    if m:
                        problems.append(f"{source}:{number}: closes a handle by hand ({m.group(1)}); "
                                        "use its owner (base/UniqueHandle.h, platform/win32/Handles.h)")
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                where = f"{source}:{number}: includes \"{target}\""
                if os.path.normpath(target) != target or target.startswith(("/", "../")) or "\\" in target:
                    problems.append(f"{where}: write the path from the tree's root")
                    continue
                if not (os.path.isfile(os.path.join(root, target)) or os.path.isfile(os.path.join(root, target + ".in"))):
                    problems.append(f"{where}: no such file from the tree's root")
                    continue
                dst_layer = layer_of(target)
                if src_layer is None or dst_layer is None:
                    continue
                reason = upward(src_layer, dst_layer)
                if reason:
                    problems.append(f"{where}: {reason}")
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {len(problems)} fault(s); see docs/architecture.md", file=sys.stderr)
        return 1
    print("check-layers: every include is written from the root and points down; handles are closed by their owners")
    return 0


if __name__ == "__main__":
    sys.exit(main())
