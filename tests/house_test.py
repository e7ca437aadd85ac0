#!/usr/bin/env python3
"""The folders of the program are layers: a source file includes headers of
its own folder and of the folders below it only. The one-command model
(modelling/) is on top, the interpreter below it; nothing else includes their
headers except the tests, fuzz targets and benchmarks that start a whole run
as the program does. Every handler in the
dispatch table is defined in the file its line names. Every message number
that the code writes is in lib/messages.lib."""
import pathlib
import re
import sys

LAYERS = ["foundation", "sizing", "state", "residues", "alignment", "features",
          "topology", "restraints", "objective", "optimization", "coordinates",
          "loops", "aligners", "interpreter", "modelling"]
RANK = {name: k for k, name in enumerate(LAYERS)}
# Crossings that are still there: operations of a lower folder that call
# into a higher one. None is left; the list may only shrink: a crossing not
# listed fails, and so does a listed one that is gone.
KNOWN_CROSSINGS = set()
INCLUDE = re.compile(r'^#include "([a-z_]+)/[^"]+"', re.M)


def layer_faults(root):
    faults = []  # "file includes folder/", once per pair
    for folder in LAYERS:
        for path in sorted((root / folder).glob("*.[ch]*")):
            if path.suffix not in (".h", ".cpp", ".inc"):
                continue
            for used in INCLUDE.findall(path.read_text()):
                if used in RANK and RANK[used] > RANK[folder]:
                    fault = f"{path.relative_to(root)} includes {used}/"
                    if fault not in faults:
                        faults.append(fault)
    return faults


def dispatch_faults(root):
    faults = []
    table = (root / "interpreter" / "dispatch.cpp").read_text()
    rows = re.findall(r'^\s*\{(\d+), "([A-Z0-9_]*)", (\w+)\},\s*//\s*(\S+)', table, re.M)
    handlers = re.findall(r'^\s*\{\d+, "[A-Z0-9_]*", (act\d+)\}', table, re.M)
    named = {h for _, _, h, _ in rows}
    for h in handlers:
        if h not in named:
            faults.append(f"dispatch line of {h} names no file")
    for code, word, handler, file in rows:
        path = root / file
        if not path.is_file():
            faults.append(f"{word}: {file} does not exist")
        elif not re.search(rf"^void {handler}\(Run&", path.read_text(), re.M):
            faults.append(f"{word}: {handler} is not defined in {file}")
    return faults


# A message number written by the code: the first argument of wrtmsg, either
# branch of a choice there, or the number a local helper hands on to it.
MESSAGE_USE = re.compile(
    r'\bwrtmsg\(\s*(\d+)\s*,'
    r'|\bwrtmsg\([^;]*?\?\s*(\d+)\s*:\s*(\d+)\s*,'
    r'|\b(?:fail|check|end_by_exception)\((\d{3}),')


def message_use_faults(root):
    library = set(re.findall(r'^M (\d+) \d \d+\s*$', (root / "lib" / "messages.lib").read_text(), re.M))
    faults = []
    for folder in LAYERS:
        for path in sorted((root / folder).glob("*.[ch]*")):
            if path.suffix not in (".h", ".cpp", ".inc"):
                continue
            for m in MESSAGE_USE.finditer(path.read_text()):
                for number in filter(None, m.groups()):
                    if number not in library:
                        fault = f"{path.relative_to(root)} writes message {number}, which lib/messages.lib lacks"
                        if fault not in faults:
                            faults.append(fault)
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    crossings = set(layer_faults(root))
    faults = sorted(crossings - KNOWN_CROSSINGS)
    faults += [f"{c}: listed but gone, remove it from the list"
               for c in sorted(KNOWN_CROSSINGS - crossings)]
    faults += dispatch_faults(root)
    faults += message_use_faults(root)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
