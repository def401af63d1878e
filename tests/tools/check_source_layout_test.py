#!/usr/bin/env python3
"""The layout check's cycle finder on small trees: a cycle between units that no
single file closes (a source includes the other unit's header, and back) is the
one that slipped through before; chains and a unit's own header are no cycle."""
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_source_layout  # noqa: E402

# (name, {file: [included files]}, expected cycle lines)
cases = [
    ("sources include each other's headers",
     {"a/X.h": [], "a/X.cpp": ["a/X.h", "a/Y.h"], "a/Y.h": [], "a/Y.cpp": ["a/Y.h", "a/X.h"]},
     ["include cycle: a/X <-> a/Y"]),
    ("a private header that includes its owner",
     {"a/X.h": [], "a/X.cpp": ["a/XInternals.h"], "a/XInternals.h": ["a/X.h"]},
     ["include cycle: a/X <-> a/XInternals"]),
    ("three units round, through headers and sources",
     {"a/X.h": ["a/Y.h"], "a/Y.h": [], "a/Y.cpp": ["a/Z.h"], "a/Z.h": [], "a/Z.cpp": ["a/X.h"], "b/Free.h": []},
     ["include cycle: a/X <-> a/Y <-> a/Z"]),
    ("two separate cycles are both named",
     {"a/P.h": ["a/Q.h"], "a/Q.h": ["a/P.h"], "b/R.cpp": ["b/S.h"], "b/S.h": [], "b/S.cpp": ["b/R.h"], "b/R.h": []},
     ["include cycle: a/P <-> a/Q", "include cycle: b/R <-> b/S"]),
    ("a chain and a unit's own header",
     {"a/X.h": [], "a/X.cpp": ["a/X.h", "a/Y.h"], "a/Y.h": ["a/Z.h"], "a/Y.cpp": ["a/Y.h", "a/Z.h"], "a/Z.h": []},
     []),
]

failures = 0
for name, tree, expected in cases:
    with tempfile.TemporaryDirectory() as root:
        for rel, includes in tree.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write("".join(f'#include "{i}"\n' for i in includes))
        _, problems = check_source_layout.check(root)
    cycles = [p for p in problems if p.startswith("include cycle")]
    if cycles != expected:
        failures += 1
        print(f"FAIL {name}: expected {expected}, got {cycles}")
    else:
        print(f"ok   {name}")

sys.exit(1 if failures else 0)
