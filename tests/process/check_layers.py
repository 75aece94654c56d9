#!/usr/bin/env python3
"""Fails on an arrow that goes up the layers: an include, a link or a compiled
source that points to a unit later in the layers file than the unit making it.

usage: check_layers.py <source root> <layers file> <targets file> [--no-toolkit <target> ...]
       check_layers.py ... --list    (prints every wrong-way arrow found)

The layers file (cmake/layers.txt) lists the units lowest first, one a line:
a target and its folders ("dir/") or files (a path without its ending). The
targets file is written by CMake: "link <target> <lib;lib>" and
"source <target> <folder> <file;file>" lines, and "imported <PkgConfig::X>
<file;file>" for the packages. Any wrong-way arrow fails, and so does a
display-toolkit library (GTK, GDK) anywhere in the link closure of a target
named after --no-toolkit."""
import os
import re
import sys

SOURCES = (".cpp", ".cc", ".c", ".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def read_layers(path):
    units = []  # (target, [prefixes]) in order
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            units.append((words[0], words[1:]))
    return units


class Layers:
    def __init__(self, units):
        self.rank = {t: i for i, (t, _) in enumerate(units)}
        self.prefixes = sorted(((p, t) for t, ps in units for p in ps), key=lambda x: -len(x[0]))

    def unit_of(self, rel):
        for p, t in self.prefixes:
            if p.endswith("/"):
                if rel.startswith(p):
                    return t
            elif rel == p or (rel.startswith(p) and rel[len(p)] == "."):
                return t
        return None

    def up(self, frm, to):
        return frm != to and self.rank[to] > self.rank[frm]


def include_arrows(root, layers):
    arrows = set()
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir == ".":
            dirnames[:] = [d for d in dirnames if not d.startswith((".", "build"))]
        for name in filenames:
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            frm = layers.unit_of(rel)
            if frm is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = strip_comments(f.read())
            for m in INCLUDE.finditer(text):
                inc = m.group(1)
                target = None
                for base in (dirpath, root):
                    cand = os.path.normpath(os.path.join(base, inc))
                    if os.path.isfile(cand):
                        target = os.path.relpath(cand, root).replace(os.sep, "/")
                        break
                if target is None:
                    continue
                to = layers.unit_of(target)
                if to is not None and layers.up(frm, to):
                    arrows.add("include %s %s  # %s -> %s" % (rel, target, frm, to))
    return arrows


def target_arrows(root, layers, targets_file):
    arrows = set()
    root = os.path.realpath(root)
    with open(targets_file, encoding="utf-8") as f:
        for line in f:
            words = line.split(None, 2)
            if len(words) < 3:
                continue
            kind, frm, items = words[0], words[1], words[2].strip()
            base = root
            if kind == "source":
                base, _, items = items.partition(" ")
            for item in filter(None, items.split(";")):
                if kind == "link":
                    if item in layers.rank and layers.up(frm, item):
                        arrows.add("link %s %s" % (frm, item))
                elif kind == "source":
                    path = os.path.realpath(os.path.join(base, item))
                    if not path.startswith(root + os.sep):
                        continue
                    rel = os.path.relpath(path, root).replace(os.sep, "/")
                    to = layers.unit_of(rel)
                    if to is not None and to != frm:
                        arrows.add("source %s %s  # compiled from %s" % (frm, rel, to))
    return arrows


TOOLKIT = re.compile(r"^lib(gtk|gdk)[-_]")


def toolkit_links(targets_file, roots):
    """Each root's whole link closure, followed through the listed targets and
    the packages' files, and the toolkit libraries met on the way."""
    links = {}
    with open(targets_file, encoding="utf-8") as f:
        for line in f:
            words = line.split(None, 2)
            if len(words) == 3 and words[0] in ("link", "imported"):
                links.setdefault(words[1], []).extend(filter(None, words[2].strip().split(";")))
            elif len(words) == 2 and words[0] in ("link", "imported"):
                links.setdefault(words[1], [])
    found = set()
    for root in roots:
        if root not in links:
            found.add("toolkit %s  # not a listed target" % root)
            continue
        seen, todo = set(), [(root, (root,))]
        while todo:
            item, path = todo.pop()
            if item in seen:
                continue
            seen.add(item)
            if item in links:
                todo.extend((i, path + (i,)) for i in links[item] if i not in seen)
            elif TOOLKIT.match(os.path.basename(item)):
                found.add("toolkit %s %s  # %s" % (root, os.path.basename(item), " -> ".join(path[:-1])))
    return found


def main(argv):
    args = [a for a in argv[1:] if a != "--list"]
    no_toolkit = []
    if "--no-toolkit" in args:
        at = args.index("--no-toolkit")
        args, no_toolkit = args[:at], args[at + 1:]
    root, layers_file, targets_file = args
    units = read_layers(layers_file)
    layers = Layers(units)
    found = sorted(include_arrows(root, layers) | target_arrows(root, layers, targets_file)
                   | toolkit_links(targets_file, no_toolkit))
    if "--list" in argv:
        for a in found:
            print(a)
        return 0
    for a in found:
        print("wrong way: " + a)
    if found:
        print("%d arrow(s) point up: an include, a link or a compiled source may point only to its own "
              "unit or to one on an earlier line of %s, and %s may link no display toolkit"
              % (len(found), layers_file, " ".join(no_toolkit) or "the listed targets"))
        return 1
    print("every arrow points down the layers of %s" % layers_file)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
