"""Shared by the generators that measure the real structures of
../shared/data/structures: vector geometry, the chains of a PDB file and the
atoms of a residue reference.

A chain is a list of (residue name, {atom name: (x, y, z)}) of the 20
standard residues, first model only, the first alternative location of each
atom; ILE CD1 is named CD (the force-field name). References name an atom of
the residue itself or, with a prefix, of a neighbour: "-" the residue before,
"+" the one after, "#" the second one after; "*" (the centre of an
improper-type line) stays on the residue.
"""
import glob
import math
import os
import sys

THREE_LETTER = {"ALA", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS", "ILE", "LYS", "LEU", "MET",
                "ASN", "PRO", "GLN", "ARG", "SER", "THR", "VAL", "TRP", "TYR"}


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def angle(a, b, c):
    """The angle a-b-c in degrees."""
    u, v = sub(a, b), sub(c, b)
    cosine = dot(u, v) / math.sqrt(dot(u, u) * dot(v, v))
    return math.degrees(math.acos(max(-1.0, min(1.0, cosine))))


def dihedral(p1, p2, p3, p4):
    """Signed torsion angle in degrees (IUPAC convention: 180 for trans)."""
    b1, b2, b3 = sub(p2, p1), sub(p3, p2), sub(p4, p3)
    y = math.sqrt(dot(b2, b2)) * dot(b1, cross(b2, b3))
    x = dot(cross(b1, b2), cross(b2, b3))
    return math.degrees(math.atan2(y, x))


def wrap(a):
    return (a + 180.0) % 360.0 - 180.0


def resolution(path):
    """The resolution of an X-ray entry (REMARK 2), None for any other file."""
    with open(path) as f:
        for line in f:
            if line.startswith("REMARK   2 RESOLUTION."):
                try:
                    return float(line.split()[3])
                except (ValueError, IndexError):
                    return None
            if line.startswith("ATOM"):
                return None
    return None


def read_chains(folder, max_resolution=None, heavy_only=False):
    """The chains of every structure file of a folder (only X-ray entries of
    at most max_resolution when it is given; without hydrogens when
    heavy_only is set)."""
    chains = []
    for path in sorted(glob.glob(os.path.join(folder, "*.pdb"))):
        if max_resolution is not None:
            res = resolution(path)
            if res is None or res > max_resolution:
                continue
        chains.extend(read_chains_of_file(path, heavy_only))
    return chains


def read_chains_of_file(path, heavy_only=False):
    """The chains of one structure file, read as read_chains reads them."""
    residues, order = {}, []
    with open(path) as f:
        for line in f:
            if line.startswith("ENDMDL"):
                break
            if not line.startswith("ATOM") or line[16] not in " A":
                continue
            resname = line[17:20]
            if resname not in THREE_LETTER:
                continue
            name = line[12:16].strip()
            if heavy_only and (name.startswith("H") or name[0].isdigit()):
                continue
            if resname == "ILE" and name == "CD1":
                name = "CD"
            key = (line[21], line[22:27])
            if key not in residues:
                residues[key] = (resname, {})
                order.append(key)
            xyz = (float(line[30:38]), float(line[38:46]), float(line[46:54]))
            residues[key][1].setdefault(name, xyz)
    chains, chain, last = [], [], None
    for key in order:
        if last is not None and key[0] != last:
            chains.append(chain)
            chain = []
        chain.append(residues[key])
        last = key[0]
    if chain:
        chains.append(chain)
    return chains


def bonded(chain, i, j):
    """Residues i <= j of a chain lie within it and are bonded one to the next."""
    if i < 0 or j >= len(chain):
        return False
    for k in range(i, j):
        a, b = chain[k][1], chain[k + 1][1]
        if "C" not in a or "N" not in b or math.dist(a["C"], b["N"]) > 2.0:
            return False
    return True


def ref_atom(chain, i, ref):
    """The coordinates of a reference from residue i, None when absent."""
    shift = {"-": -1, "+": 1, "#": 2}.get(ref[0], 0)
    name = ref[1:] if shift else ref.lstrip("*")
    k = i + shift
    if k < 0 or k >= len(chain):
        return None
    if shift and not bonded(chain, min(i, k), max(i, k)):
        return None
    return chain[k][1].get(name)


def generator_args(argv, tool, lib):
    """The command line of a generator that learns from the data set,
    [--hold-out GROUP]... [--out DIR] [DATA_DIR]: (data directory, output
    directory, extra held-out groups). By default the data set is
    ../shared/data beside the repository and the output the library
    folder lib."""
    data, out, extra = os.path.join(lib, "..", "..", "shared", "data"), lib, set()
    args = list(argv)
    while args:
        a = args.pop(0)
        if a in ("--hold-out", "--out") and not args:
            sys.exit("%s: %s needs a value" % (tool, a))
        if a == "--hold-out":
            extra.add(args.pop(0))
        elif a == "--out":
            out = args.pop(0)
        elif a.startswith("-"):
            sys.exit("%s: unknown option %s" % (tool, a))
        else:
            data = a
    return data, out, extra
