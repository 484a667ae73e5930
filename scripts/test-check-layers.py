#!/usr/bin/env python3
"""Holds scripts/check-layers.py to the faults it exists for, on small trees of its own.

Each case lays a tiny source tree in a temporary folder, runs the check on it and compares
its exit status and the faults it names with what the case expects. Exit 1 when a case
fails; the closing line counts passed and failed cases.
"""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-layers.py")

# A tree every case starts from: includes written from the root, pointing down.
GOOD = {
    "base/Text.h": "#pragma once\n",
    "base/UniqueHandle.h": "#pragma once\n// the owner: CloseHandle(h);\ninline void Close(void* h) { CloseHandle(h); }\n",
    "platform/win32/Handles.h": '#pragma once\n#include "base/UniqueHandle.h"\n',
    "logging/event/LogLevel.h": '#pragma once\n#include "base/Text.h"\n',
    "logging/output/Layout.h": '#pragma once\n#include "logging/event/LogLevel.h"\n',
    "logging/api/Logger.h": '#pragma once\n#include "logging/output/Layout.h"\n',
    "cleaner/Plan.cpp": '#include "logging/api/Logger.h"\n#include "platform/win32/Handles.h"\n',
    "app/Version.h.in": "#define VERSION @V@\n",
    "app/Main.cpp": '#include "app/Version.h"\n#include "cleaner/Plan.cpp"\n// CloseHandle(x) in a comment is no call\n',
    "tests/fixtures/Control.cpp": "void F(void* h) { CloseHandle(h); }\n",
    "tests/cleaner/PlanTest.cpp": '#include "cleaner/Plan.cpp"\n',
}

CASES = [
    # name, files changed or added, expected exit status, texts the report must contain
    ("the tree as it should be", {}, 0, []),
    ("an upward include between top folders", {"base/Bad.h": '#include "logging/api/Logger.h"\n'}, 1,
     ["base/Bad.h:1", "base/ stands below logging/"]),
    ("an upward include inside the library",
     {"logging/event/Bad.h": '#include "logging/output/Layout.h"\n'}, 1,
     ["logging/event/Bad.h:1", "logging/event/ stands below logging/output/"]),
    ("a layer including app/", {"cleaner/Bad.cpp": '#include "app/Version.h"\n'}, 1,
     ["nothing outside app/ includes app/"]),
    ("a bare include", {"cleaner/Bad.cpp": '#include "Plan.h"\n'}, 1,
     ["cleaner/Bad.cpp:1", "no such file from the tree's root"]),
    ("an include relative to the including file",
     {"logging/output/Bad.h": '#include "../event/LogLevel.h"\n'}, 1, ["write the path from the tree's root"]),
    ("an include below platform/ without it", {"cleaner/Bad.cpp": '#include "win32/Handles.h"\n'}, 1,
     ["no such file from the tree's root"]),
    ("a handle closed by hand", {"cleaner/Bad.cpp": "void F(HKEY k) {\n    RegCloseKey(k);\n}\n"}, 1,
     ["cleaner/Bad.cpp:2", "closes a handle by hand (RegCloseKey)"]),
    ("an ODBC handle freed by hand in a test",
     {"tests/cleaner/Bad.cpp": "void F() { SQLFreeHandle(SQL_HANDLE_STMT, s); }\n"}, 1,
     ["closes a handle by hand (SQLFreeHandle)"]),
]


def run_case(files, status, texts):
    with tempfile.TemporaryDirectory() as root:
        tree = dict(GOOD)
        tree.update(files)
        for path, text in tree.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        report = done.stdout + done.stderr
        missing = [t for t in texts if t not in report]
        problems = []
        if done.returncode != status:
            problems.append(f"exit status {done.returncode}, expected {status}")
        if missing:
            problems.append("report lacks " + ", ".join(repr(t) for t in missing))
        return problems, report


def main():
    passed = failed = 0
    for name, files, status, texts in CASES:
        problems, report = run_case(files, status, texts)
        if problems:
            failed += 1
            print(f"FAIL {name}: {'; '.join(problems)}\n{report}")
        else:
            passed += 1
    print(f"check-layers: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
