#!/usr/bin/env python3
"""Checks the source tree's layering: the subsystems never include the plug-in
processor, no folder includes one of a higher layer, only the processor's own
files implement its members, and no chain of includes between units (a header
and its source, by name) leads back to where it started."""
import os
import re
import sys

include_re = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
member_re = re.compile(r'\bRevenantProcessor::\w')
subsystems = ("core", "engines", "vault", "state")
# Layers, lowest first: a folder includes its own layer and the ones below.
# core and vault share a layer (the live kernel is built by the Vault's engine chain).
layers = {"platform": 0, "paths": 0, "engines": 1, "core": 2, "vault": 2, "state": 3, "editor": 4, "cli": 4}


def read_tree(root):
    files = {}
    for dirpath, _, names in os.walk(root):
        for name in names:
            if name.endswith((".h", ".cpp")):
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8") as f:
                    files[os.path.relpath(path, root)] = f.read()
    return files


def include_graph(files):
    def resolve(includer, target):
        for candidate in (os.path.normpath(os.path.join(os.path.dirname(includer), target)), os.path.normpath(target)):
            if candidate in files:
                return candidate
        return None

    graph = {}
    for rel, text in files.items():
        targets = (resolve(rel, t) for t in include_re.findall(text))
        graph[rel] = [t for t in targets if t is not None]
    return graph


def unit_of(path):
    return os.path.splitext(path)[0]


def unit_cycles(graph):
    """Strongly connected groups of more than one unit, each sorted, in name order.
    A unit depends on another when any of its files includes one of the other's."""
    edges = {}
    for rel, targets in graph.items():
        deps = edges.setdefault(unit_of(rel), set())
        deps.update(unit_of(t) for t in targets if unit_of(t) != unit_of(rel))
        for t in targets:
            edges.setdefault(unit_of(t), set())

    # Tarjan's algorithm, iterative so a deep include chain cannot overflow the stack.
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is None:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    group = []
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        group.append(member)
                        if member == node:
                            break
                    if len(group) > 1:
                        groups.append(sorted(group))
            elif child not in index:
                index[child] = low[child] = counter
                counter += 1
                stack.append(child)
                on_stack.add(child)
                work.append((child, iter(sorted(edges[child]))))
            elif child in on_stack:
                low[node] = min(low[node], index[child])
    return sorted(groups)


def check(root):
    files = read_tree(root)
    graph = include_graph(files)
    problems = []
    for rel, text in sorted(files.items()):
        top = rel.split(os.sep)[0]
        if top in subsystems and "PluginProcessor.h" in graph[rel]:
            problems.append(f"{rel} includes PluginProcessor.h")
        for t in graph[rel]:
            below = t.split(os.sep)[0]
            if top in layers and below in layers and layers[below] > layers[top]:
                problems.append(f"{rel} includes {t} from a higher layer")
        if member_re.search(text) and rel not in ("PluginProcessor.h", "PluginProcessor.cpp"):
            problems.append(f"{rel} implements RevenantProcessor members")
    for group in unit_cycles(graph):
        problems.append("include cycle: " + " <-> ".join(group))
    return len(files), problems


if __name__ == "__main__":
    count, problems = check(os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "source"))
    for p in problems:
        print(p)
    print(f"{count} files checked, {len(problems)} problems")
    sys.exit(1 if problems else 0)
