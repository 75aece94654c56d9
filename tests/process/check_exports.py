#!/usr/bin/env python3
"""Fails when a deliverable library exports more than its interface, or
defines a symbol that one of the process-wide layers defines.

usage: check_exports.py <allow file> --layers <so>... --deliverables <so>...

The allow file has lines "<library> <regular expression>"; an exported
symbol (demangled) must match one expression of its library as a whole."""
import os
import re
import subprocess
import sys

# What the linker and the sanitizers put into every shared object.
ALWAYS = re.compile(r"_init|_fini|_edata|_end|__bss_start|_+(asan|odr_asan|ubsan|tsan|sancov|lsan)\w*.*")


def nm(path, *args):
    out = subprocess.run(["nm", "--defined-only", *args, path], check=True,
                         capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            rows.append((parts[1], parts[2]))
    return rows


def library_name(path):
    name = os.path.basename(path)
    name = re.sub(r"\.so$", "", name)
    return name[3:] if name.startswith("lib") else name


def main(argv):
    allow_file = argv[1]
    layers, deliverables, target = [], [], None
    for a in argv[2:]:
        if a == "--layers":
            target = layers
        elif a == "--deliverables":
            target = deliverables
        else:
            target.append(a)

    allowed = {}
    with open(allow_file, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            lib, pattern = line.split(None, 1)
            allowed.setdefault(lib, []).append(re.compile(pattern))

    # Strong definitions of the layers (weak ones are inline functions and
    # template instances, which every user may carry).
    layer_symbols = {}
    for so in layers:
        for kind, name in nm(so, "-D"):
            if kind in "TDBR":
                layer_symbols.setdefault(name, library_name(so))

    failures = []
    for so in deliverables:
        lib = library_name(so)
        patterns = allowed.get(lib, [])
        for _, name in nm(so, "-D", "-C"):
            if ALWAYS.fullmatch(name):
                continue
            if not any(p.fullmatch(name) for p in patterns):
                failures.append(f"{lib} exports {name}")
        for kind, name in nm(so):
            if kind.upper() in "TDBR" and name in layer_symbols and not ALWAYS.fullmatch(name):
                failures.append(f"{lib} defines {name} of {layer_symbols[name]}")
    for f in failures:
        print(f)
    print(f"checked {len(deliverables)} libraries against {len(layer_symbols)} layer symbols: "
          f"{len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
