#!/usr/bin/env python3
"""Checks the source tree's layering: the subsystems never include the plug-in
processor, no folder includes one of a higher layer, only the processor's own
files implement its members, and no chain of includes leads back to where it
started."""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "source")
include_re = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
member_re = re.compile(r'\bRevenantProcessor::\w')
subsystems = ("core", "engines", "vault", "state")
# Layers, lowest first: a folder includes its own layer and the ones below.
# core and vault share a layer (the live kernel is built by the Vault's engine chain).
layers = {"platform": 0, "paths": 0, "engines": 1, "core": 2, "vault": 2, "state": 3, "editor": 4, "cli": 4}

files = {}
for dirpath, _, names in os.walk(root):
    for name in names:
        if name.endswith((".h", ".cpp")):
            path = os.path.join(dirpath, name)
            files[os.path.relpath(path, root)] = open(path, encoding="utf-8").read()

def resolve(includer, target):
    for candidate in (os.path.normpath(os.path.join(os.path.dirname(includer), target)), os.path.normpath(target)):
        if candidate in files:
            return candidate
    return None

problems = []
graph = {}
for rel, text in files.items():
    targets = [resolve(rel, t) for t in include_re.findall(text)]
    graph[rel] = [t for t in targets if t is not None]
    if rel.split(os.sep)[0] in subsystems and "PluginProcessor.h" in graph[rel]:
        problems.append(f"{rel} includes PluginProcessor.h")
    top = rel.split(os.sep)[0]
    for t in graph[rel]:
        below = t.split(os.sep)[0]
        if top in layers and below in layers and layers[below] > layers[top]:
            problems.append(f"{rel} includes {t} from a higher layer")
    if member_re.search(text) and rel not in ("PluginProcessor.h", "PluginProcessor.cpp"):
        problems.append(f"{rel} implements RevenantProcessor members")

# Depth-first search for a cycle in the include graph.
state = {}
def visit(node, stack):
    state[node] = "open"
    stack.append(node)
    for nxt in graph.get(node, []):
        if state.get(nxt) == "open":
            cycle = stack[stack.index(nxt):] + [nxt]
            problems.append("include cycle: " + " -> ".join(cycle))
        elif nxt not in state:
            visit(nxt, stack)
    stack.pop()
    state[node] = "done"

for node in sorted(graph):
    if node not in state:
        visit(node, [])

for p in problems:
    print(p)
print(f"{len(files)} files checked, {len(problems)} problems")
sys.exit(1 if problems else 0)
