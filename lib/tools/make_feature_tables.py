#!/usr/bin/python3
"""Writes the feature tables of the statistical restraints: the feature
initialisation file (lib/qfx.ini), the bin definitions of every feature
(lib/qfx/features.bin) and the tables of restraint types 1-9
(lib/qfx/phi.tab ... chi5.tab, phipsi.tab).

What a table says: given that a template residue is aligned with a target
residue, how the target's conformation class is distributed, knowing the
target's residue type, the template's class of the same dihedral (or its
main-chain class) and the sequence identity of the two proteins. Tables of
types 1-8 (PHI, PSI, OMEGA, CHI1-CHI5) hold P(target class | target residue
type, template class, identity bin); the table of type 9 holds
P(target main-chain class | target residue type, template main-chain class,
identity bin). Each table is a density over the dependent feature (the last
one) for every combination of the others ("QFX TABLE END: PDF").

Source: the homologous structure pairs of ../shared/data (real PDB entries,
wwPDB, CC0; see its MANIFEST.md): the groups of sequences/groups/*.fasta,
each member a chain of a file of structures/ (first model, ATOM records of
the 20 standard residues and MSE read as MET, first alternative location).
Every unordered pair of members of one group is aligned by structure with
TMalign (Debian tm-align; Y. Zhang & J. Skolnick 2005), given only the CA
atoms of the residues, so that the alignment maps onto the residues read
here; both orders of the pair are counted (each chain once as template and
once as target). The identity of a pair is the number of identical aligned
residues over the length of the shorter chain, as the program computes it
for two alignment entries.

Held out: the globin and papain_like groups take no part (as for the
standard-deviation models of make_modprm.py), so a modelling benchmark can
score their targets without the tables having seen them.

Dihedral angles and classes are those of the program: the definitions and
class ranges of resdih.lib (make_dihedral_stats.py), angles measured only
between bonded residues, not folded; the class of an angle is the first
range that holds it (also one turn up or down); an angle that is missing
(or a residue type without that dihedral) has the undefined class, one past
the largest class count of the library (4). Main-chain classes are the
regions A B P L E of mnchdef.lib on the 10-degree grid (class 6 undefined).

Smoothing: counts are few where a residue type, a template class and an
identity bin meet, so every density is shrunk toward a prior in two
stages. First, over all identity bins: p1(c | type, tclass) =
(n(c | type, tclass) + K1 lib(c | type)) / (n + K1), where lib is the
class weight of the residue type in resdih.lib (mnch1.lib for type 9);
then p(c | type, tclass, id) = (n(c | type, tclass, id) + K2 p1) / (n + K2).
K1 = K2 = 5 (a cell with 5 counts is half data, half prior). Classes that
the residue type does not have get density 0. Rows of residue-type bins
21 (gap) and 22 (undefined) take the pooled densities of all types.

Run: /usr/bin/python3 lib/tools/make_feature_tables.py [--hold-out GROUP]... [--out DIR] [DATA_DIR]
(writes into lib/; needs the Debian package tm-align). For an honest
benchmark of a group that the shipped tables learn from, hold it out as
well and write the tables elsewhere (--out DIR writes DIR/qfx.ini and
DIR/qfx/), then run the benchmark with a feature-table list that names them.
"""
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import structures  # noqa: E402
from structures import dihedral  # noqa: E402
from make_dihedral_stats import CHI, MAIN, ORDER, RANGES, ROTAMER, class_of  # noqa: E402

LIB = os.path.dirname(HERE)
HELD_OUT = {"globin", "papain_like"}


def parse_args(argv):
    """(data directory, output directory, extra held-out groups)."""
    return structures.generator_args(argv, "make_feature_tables.py", LIB)


DATA, OUT, EXTRA_HELD_OUT = parse_args(sys.argv[1:])
HELD_OUT = HELD_OUT | EXTRA_HELD_OUT
K1 = 5.0
K2 = 5.0

THREE_TO_ONE = {
    "ALA": "A", "ARG": "R", "ASN": "N", "ASP": "D", "CYS": "C", "GLN": "Q", "GLU": "E",
    "GLY": "G", "HIS": "H", "ILE": "I", "LEU": "L", "LYS": "K", "MET": "M", "PHE": "F",
    "PRO": "P", "SER": "S", "THR": "T", "TRP": "W", "TYR": "Y", "VAL": "V", "MSE": "M",
}
NDIHCL = 3            # largest class count of a dihedral in resdih.lib
UNDEF_CLASS = NDIHCL + 1
NMNCH = 5             # main-chain classes A B P L E
# Identity bins (fraction of identical residues), the last bin undefined.
ID_BINS = [(0.0, 0.25), (0.25, 0.4), (0.4, 0.6), (0.6, 0.8), (0.8, 1.0)]

# Dihedral index (1 ALPHA .. 9 CHI5) of each restraint type 1-8, and the
# feature ids of the template's class (entry 1) and the target's (entry 2).
DIHEDRAL_TABLES = [
    ("phi", 2, 58, 59), ("psi", 3, 60, 61), ("omega", 4, 62, 63), ("chi1", 5, 18, 19),
    ("chi2", 6, 20, 21), ("chi3", 7, 22, 23), ("chi4", 8, 26, 27), ("chi5", 9, 64, 65),
]


# ---------------------------------------------------------------- structures

def read_groups():
    groups = {}
    gdir = os.path.join(DATA, "sequences", "groups")
    for name in sorted(os.listdir(gdir)):
        if name.endswith(".fasta"):
            ids = [line[1:].split()[0] for line in open(os.path.join(gdir, name)) if line.startswith(">")]
            groups[name[:-6]] = ids
    return groups


def read_chain(ident):
    """The residues of one chain: (code, {atom: xyz}) of residues with a CA."""
    stem, chain = ident.split(":")
    chain = " " if chain == "_" else chain
    residues, order = {}, []
    for line in open(os.path.join(DATA, "structures", stem + ".pdb")):
        if line.startswith("ENDMDL"):
            break
        rec = line[:6]
        if not (rec == "ATOM  " or (rec == "HETATM" and line[17:20] == "MSE")):
            continue
        if line[21] != chain or line[16] not in " A1" or line[17:20] not in THREE_TO_ONE:
            continue
        name = line[12:16].strip()
        if name.startswith("H") or name[0].isdigit():
            continue
        if line[17:20] == "ILE" and name == "CD1":
            name = "CD"
        if line[17:20] == "MSE" and name == "SE":
            name = "SD"
        key = line[22:27]
        if key not in residues:
            residues[key] = (THREE_TO_ONE[line[17:20]], {})
            order.append(key)
        residues[key][1].setdefault(name, (float(line[30:38]), float(line[38:46]), float(line[46:54])))
    return [residues[k] for k in order if "CA" in residues[k][1]]


def bonded(chain, i, j):
    for k in range(i, j):
        a, b = chain[k][1], chain[k + 1][1]
        if "C" not in a or "N" not in b or math.dist(a["C"], b["N"]) > 2.0:
            return False
    return True


def ref_atom(chain, i, ref):
    shift = {"-": -1, "+": 1, "#": 2}.get(ref[0], 0)
    name = ref[1:] if shift else ref
    k = i + shift
    if k < 0 or k >= len(chain):
        return None
    if shift and not bonded(chain, min(i, k), max(i, k)):
        return None
    return chain[k][1].get(name)


def dihedrals(chain):
    """Per residue the nine dihedral angles (degrees), None where undefined."""
    out = []
    for i, (code, _) in enumerate(chain):
        defs = list(MAIN) + CHI[code]
        angles = [None] * 9
        for d, refs in enumerate(defs):
            pts = [ref_atom(chain, i, r) for r in refs]
            if all(p is not None for p in pts):
                angles[d] = dihedral(*pts)
        out.append(angles)
    return out


def ranges_of(code, d):
    """Class ranges (degrees) of dihedral index d (1..9) of a residue type."""
    name = ["ALPHA", "PHI", "PSI", "OMEGA"][d - 1] if d <= 4 else None
    if name:
        return RANGES[name]
    return ROTAMER if d - 5 < len(CHI[code]) else []


def dihedral_class(code, d, angle):
    if angle is None:
        return UNDEF_CLASS
    for k, (lo, hi) in enumerate(ranges_of(code, d)):
        if any(lo <= v <= hi for v in (angle, angle + 360.0, angle - 360.0)):
            return k + 1
    return UNDEF_CLASS


def mainchain_class(angles):
    phi, psi = angles[1], angles[2]
    if phi is None or psi is None:
        return NMNCH + 1
    return class_of(phi, psi) + 1


def write_ca_file(chain, path):
    with open(path, "w") as f:
        for i, (code, atoms) in enumerate(chain):
            three = next(k for k, v in THREE_TO_ONE.items() if v == code and k != "MSE")
            x, y, z = atoms["CA"]
            f.write("ATOM  %5d  CA  %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n"
                    % (i + 1, three, i + 1, x, y, z))
        f.write("END\n")


def tmalign(path_a, path_b):
    """Aligned residue pairs (index in a, index in b), 0-based."""
    out = subprocess.run(["TMalign", path_a, path_b], capture_output=True, text=True, check=True).stdout
    lines = out.rstrip("\n").split("\n")
    k = max(i for i, line in enumerate(lines) if line.startswith('(":"'))
    sa, sb = lines[k + 1], lines[k + 3]
    pairs, ia, ib = [], 0, 0
    for ca, cb in zip(sa, sb):
        if ca != "-" and cb != "-":
            pairs.append((ia, ib))
        ia += ca != "-"
        ib += cb != "-"
    return pairs


# -------------------------------------------------------------------- counts

def id_bin(s):
    for k, (lo, hi) in enumerate(ID_BINS):
        if lo <= s <= hi:
            return k + 1
    return len(ID_BINS) + 1


def collect():
    """Per ordered pair: (identity bin, [(template residue, target residue)], chains)."""
    groups = read_groups()
    chains, pairs = {}, []
    tmp = tempfile.mkdtemp()
    for group, ids in groups.items():
        if group in HELD_OUT:
            continue
        for ident in ids:
            chains[ident] = read_chain(ident)
            write_ca_file(chains[ident], os.path.join(tmp, ident.replace(":", "_") + ".pdb"))
        for a in range(len(ids)):
            for b in range(a + 1, len(ids)):
                ca, cb = chains[ids[a]], chains[ids[b]]
                aligned = tmalign(os.path.join(tmp, ids[a].replace(":", "_") + ".pdb"),
                                  os.path.join(tmp, ids[b].replace(":", "_") + ".pdb"))
                same = sum(1 for i, j in aligned if ca[i][0] == cb[j][0])
                s = same / max(1, min(len(ca), len(cb)))
                pairs.append((ids[a], ids[b], s, aligned))
                pairs.append((ids[b], ids[a], s, [(j, i) for i, j in aligned]))
    return chains, pairs


def library_weights():
    """Class weights of resdih.lib by residue code and dihedral index, and of
    mnch1.lib by residue code."""
    lib, mnch = {}, {}
    three = {v: k for k, v in THREE_TO_ONE.items() if k != "MSE"}
    three["H"] = "HSD"
    by_name = {v: k for k, v in three.items()}
    with open(os.path.join(LIB, "resdih.lib")) as f:
        lines = [line for line in f if not line.startswith("#")]
    pos = 2  # past the names line and the residue count
    while pos < len(lines):
        words = lines[pos].split()
        code, n = by_name[words[0]], int(words[1])
        for d in range(n):
            w = lines[pos + 1 + d].split()
            m = int(w[4])
            lib[(code, d + 1)] = [float(x) for x in w[5:5 + m]]
        pos += 1 + n
    with open(os.path.join(LIB, "mnch1.lib")) as f:
        for line in f:
            w = line.split()
            if len(w) == NMNCH + 1 and w[0] in {"ALA", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS", "HSD",
                                                  "ILE", "LYS", "LEU", "MET", "ASN", "PRO", "GLN",
                                                  "ARG", "SER", "THR", "VAL", "TRP", "TYR"}:
                code = by_name.get(w[0], THREE_TO_ONE.get(w[0]))
                mnch[code] = [float(x) for x in w[1:]]
    return lib, mnch


def smoothed(counts, prior_of, ntclass, ndep):
    """Densities over ndep dependent bins for every (type, template class
    1..ntclass, identity bin)."""
    table = {}
    for t in range(1, 23):
        for tc in range(1, ntclass + 1):
            pooled = [0.0] * ndep
            for ib in range(1, len(ID_BINS) + 2):
                for c in range(ndep):
                    pooled[c] += counts.get((t, tc, ib, c + 1), 0)
            prior = prior_of(t)
            n1 = sum(pooled)
            p1 = [(pooled[c] + K1 * prior[c]) / (n1 + K1) for c in range(ndep)]
            for ib in range(1, len(ID_BINS) + 2):
                cell = [counts.get((t, tc, ib, c + 1), 0) for c in range(ndep)]
                n = sum(cell)
                p = [(cell[c] + K2 * p1[c]) / (n + K2) for c in range(ndep)]
                s = sum(p)
                table[(t, tc, ib)] = [x / s if s > 0 else 0.0 for x in p]
    return table


# ------------------------------------------------------------------- writing

FEATURES = {
    # id: (name, data kinds, precalculation kind, category, fifth integer)
    1: ("Residue type of protein 1", [], 5, 1, 0),
    2: ("Residue type of protein 2", [], 5, 2, 0),
    3: ("CHI1 of protein 1", [1, 13], 1, 1, 1), 4: ("CHI1 of protein 2", [1, 13], 1, 2, 1),
    5: ("CHI2 of protein 1", [1, 13], 2, 1, 1), 6: ("CHI2 of protein 2", [1, 13], 2, 2, 1),
    7: ("PHI of protein 1", [1, 13], 3, 1, 1), 8: ("PHI of protein 2", [1, 13], 3, 2, 1),
    9: ("PSI of protein 1", [1, 13], 4, 1, 1), 10: ("PSI of protein 2", [1, 13], 4, 2, 1),
    11: ("Not computed", [], 9, 1, 0), 12: ("Not computed", [], 9, 1, 0),
    13: ("Not available", [], 9, 1, 0),
    14: ("Local sequence similarity of protein 1 against 2", [1, 4], 11, 4, 0),
    15: ("Global sequence identity of proteins 1 and 2", [], 7, 4, 0),
    16: ("Residue-residue distance in protein 1", [1], 17, 3, 1),
    17: ("Residue-residue distance in protein 2", [1], 17, 3, 1),
    18: ("CHI1 class of protein 1", [1, 13], 18, 1, 1), 19: ("CHI1 class of protein 2", [1, 13], 18, 2, 1),
    20: ("CHI2 class of protein 1", [1, 13], 19, 1, 1), 21: ("CHI2 class of protein 2", [1, 13], 19, 2, 1),
    22: ("CHI3 class of protein 1", [1, 13], 20, 1, 1), 23: ("CHI3 class of protein 2", [1, 13], 20, 2, 1),
    24: ("Mean local similarity of two residues of protein 1", [1, 4], 11, 4, 0),
    25: ("Not computed", [], 9, 1, 0),
    26: ("CHI4 class of protein 1", [1, 13], 21, 1, 1), 27: ("CHI4 class of protein 2", [1, 13], 21, 2, 1),
    28: ("OMEGA of protein 1", [1, 13], 22, 1, 1), 29: ("OMEGA of protein 2", [1, 13], 22, 2, 1),
    30: ("Alpha content of protein 1", [1, 13], 14, 1, 1),
    31: ("Not available", [], 9, 1, 0), 32: ("Not available", [], 9, 1, 0),
    33: ("Not available", [], 9, 1, 0), 34: ("Not available", [], 9, 1, 0),
    35: ("Resolution of protein 1", [], 8, 1, 0),
    36: ("Not computed", [], 9, 1, 0), 37: ("Not computed", [], 9, 1, 0),
    38: ("Resolution of protein 2", [], 8, 2, 0),
    39: ("Mean accessibility of two residues of protein 1", [1, 3], 9, 1, 1),
    40: ("Change of a residue-residue distance", [1], 17, 4, 1),
    41: ("PHI difference", [1, 13], 9, 4, 1), 42: ("PSI difference", [1, 13], 9, 4, 1),
    43: ("Main-chain class of protein 1", [1, 13], 12, 1, 1),
    44: ("Main-chain class of protein 2", [1, 13], 12, 2, 1),
    45: ("Not available", [], 9, 1, 0), 46: ("Not available", [], 9, 1, 0),
    47: ("Gap distance at position 1", [], 9, 4, 0),
    48: ("Mean gap distance at positions 1 and 2", [], 9, 4, 0),
    49: ("Not computed", [], 9, 1, 0), 50: ("Not computed", [], 9, 1, 0),
    51: ("Residue separation in protein 1", [], 9, 3, 0),
    52: ("Residue separation in protein 2", [], 9, 3, 0),
    53: ("CHI3 of protein 1", [1, 13], 15, 1, 1), 54: ("CHI3 of protein 2", [1, 13], 15, 2, 1),
    55: ("CHI4 of protein 1", [1, 13], 16, 1, 1), 56: ("CHI4 of protein 2", [1, 13], 16, 2, 1),
    57: ("OMEGA difference", [1, 13], 9, 4, 1),
    58: ("PHI class of protein 1", [1, 13], 23, 1, 1), 59: ("PHI class of protein 2", [1, 13], 23, 2, 1),
    60: ("PSI class of protein 1", [1, 13], 24, 1, 1), 61: ("PSI class of protein 2", [1, 13], 24, 2, 1),
    62: ("OMEGA class of protein 1", [1, 13], 25, 1, 1), 63: ("OMEGA class of protein 2", [1, 13], 25, 2, 1),
    64: ("CHI5 class of protein 1", [1, 13], 27, 1, 1), 65: ("CHI5 class of protein 2", [1, 13], 27, 2, 1),
    66: ("Residue type after residue 1 of protein 1", [], 5, 1, 0),
    67: ("Residue type after residue 1 of protein 2", [], 5, 2, 0),
    68: ("Residue type of residue 2 of protein 1", [], 5, 1, 0),
    69: ("Residue type of residue 2 of protein 2", [], 5, 2, 0),
    70: ("Number of residues of protein 1", [], 9, 1, 0),
    71: ("Residue group of protein 1", [], 5, 1, 0),
    72: ("Residue group of protein 2", [], 5, 2, 0),
    73: ("Not available", [], 9, 1, 0), 74: ("Not available", [], 9, 1, 0),
    75: ("OMEGA class of the residue before in protein 1", [1, 13], 25, 1, 1),
    76: ("OMEGA class of the residue before in protein 2", [1, 13], 25, 2, 1),
}

# Bins by id: (count, kind, rows or (start, width)); kind 0 integer classes,
# 2 real ranges with labels, 3 equal widths. The fixed features (residue
# types, residue groups, main-chain classes) are set up by the program.
ANGLE = (37, 3, (-180.0, 10.0))
DIFF = (37, 3, (-180.0, 10.0))
CLASS = (NDIHCL + 1, 0, None)


def bins_of(fid):
    if fid in (1, 2, 66, 67, 68, 69):
        return (22, 0, None)
    if fid in (43, 44):
        return (NMNCH + 1, 0, None)
    if fid in (71, 72):
        return (2, 0, None)
    if fid in (3, 4, 5, 6, 7, 8, 9, 10, 28, 29, 53, 54, 55, 56):
        return ANGLE
    if fid in (41, 42, 57):
        return DIFF
    if fid in (18, 19, 20, 21, 22, 23, 26, 27, 58, 59, 60, 61, 62, 63, 64, 65, 75, 76):
        return CLASS
    if fid == 15:
        return (len(ID_BINS) + 1, 2, ID_BINS)
    if fid in (14, 24):
        return (11, 3, (0.0, 0.1))
    if fid in (16, 17):
        return (16, 3, (0.0, 1.0))
    if fid == 40:
        return (11, 3, (-5.0, 1.0))
    if fid == 30:
        return (11, 3, (0.0, 0.1))
    if fid in (35, 38):
        return (6, 2, [(0.0, 1.5), (1.5, 2.0), (2.0, 2.5), (2.5, 3.0), (3.0, 99.0)])
    if fid == 39:
        return (11, 3, (0.0, 10.0))
    if fid in (47, 48):
        return (11, 3, (0.0, 1.0))
    if fid in (51, 52):
        return (31, 3, (-15.0, 1.0))
    if fid == 70:
        return (11, 3, (0.0, 100.0))
    return (1, 0, None)


def write_ini(path):
    with open(path, "w") as f:
        f.write("# Feature initialisation file: for each feature id 1..76 a description,\n")
        f.write("# then five integers (number of derived-data kinds, precalculation kind,\n")
        f.write("# category, two further integers) and the derived-data kinds.\n")
        f.write("# Derived-data kinds: 1 atom files, 3 accessibility, 4 neighbours,\n")
        f.write("# 13 dihedral angles. Categories: 1 a residue of protein 1, 2 a residue\n")
        f.write("# of protein 2, 3 two residues of one protein, 4 the two proteins.\n")
        f.write("# Generated by lib/tools/make_feature_tables.py.\n")
        f.write("-" * 72 + "\n")
        for fid in range(1, 77):
            name, kinds, precalc, categ, five = FEATURES[fid]
            f.write("%2d %s\n" % (fid, name))
            f.write("%d %d %d 0 %d\n" % (len(kinds), precalc, categ, five))
            if kinds:
                f.write(" ".join(str(k) for k in kinds) + "\n")


def label(x, decimals):
    return ("%.*f" % (decimals, x)).strip()


def write_bins(path):
    with open(path, "w") as f:
        f.write("Bin definitions of the 76 features. Generated by lib/tools/make_feature_tables.py.\n")
        for fid in range(1, 77):
            n, kind, rows = bins_of(fid)
            f.write("FEATURE %d\n" % fid)
            f.write("%-50s\n" % FEATURES[fid][0][:50])
            f.write("%d %d\n" % (n, kind))
            if kind == 2:
                for k, (lo, hi) in enumerate(rows):
                    f.write("%-9s %-9s %-5s     %-5s\n" % (label(lo, 2), label(hi, 2),
                                                         label(lo, 2)[:5], label(hi, 2)[:5]))
                f.write("%-20s%-5s     %-5s\n" % ("", "U", "U"))
            elif kind == 3:
                f.write("%g %g\n" % rows)
        f.write("END\n")


def write_table(path, title, features, densities, total):
    """features: [(id, nbins, name, istart, iend)], the first varying fastest;
    densities(bins) -> value for a full combination of bins."""
    dims = [(fid, nb, name, lo, hi) for fid, nb, name, lo, hi in features]
    sizes = [hi - lo + 1 for _, _, _, lo, hi in dims]
    nelem = 1
    for s in sizes:
        nelem *= s
    with open(path, "w") as f:
        f.write("OUTPUT OF PROGRAM: make_feature_tables.py (%s)\n" % title)
        f.write("  #  FEATURE NBINS NAME\n")
        for i, (fid, nb, name, _, _) in enumerate(dims):
            f.write("%6d%6d%6d %-60s\n" % (i + 1, fid, nb, name[:50].rjust(60)))
        f.write("\n")
        f.write("  # ISTART   IEND  ISTEP  NBINS\n")
        for i, (fid, nb, _, lo, hi) in enumerate(dims):
            f.write("%3d %6d %6d %6d %6d\n" % (i + 1, lo, hi, 1, nb))
        f.write("%-44s%10d\n" % ("Number of alignments", total[0]))
        f.write("%-45s%10d\n" % ("Number of template-target pairs", total[1]))
        f.write("%-45s%10d\n" % ("Number of aligned residue pairs", total[2]))
        f.write("%-45s%10.1f\n" % ("Observations", total[3]))
        f.write("%-45s%10.1f\n" % ("Observations counted", total[3]))
        f.write("QFX TABLE START:%9d\n" % nelem)
        idx = [lo for _, _, _, lo, _ in dims]
        for _ in range(nelem):
            f.write("%.5f\n" % densities(idx))
            for i in range(len(idx)):
                idx[i] += 1
                if idx[i] <= dims[i][4]:
                    break
                idx[i] = dims[i][3]
        f.write("QFX TABLE END: PDF\n")


def main():
    unknown = sorted(EXTRA_HELD_OUT - set(read_groups()))
    if unknown:
        sys.exit("make_feature_tables.py: no group %s in %s" % (", ".join(unknown), DATA))
    os.makedirs(os.path.join(OUT, "qfx"), exist_ok=True)
    write_ini(os.path.join(OUT, "qfx.ini"))
    write_bins(os.path.join(OUT, "qfx", "features.bin"))
    chains, pairs = collect()
    angles = {ident: dihedrals(chain) for ident, chain in chains.items()}
    lib, mnch = library_weights()
    order = {c: k + 1 for k, c in enumerate(ORDER)}
    naligned = sum(len(p[3]) for p in pairs)
    for name, d, tfeat, dfeat in DIHEDRAL_TABLES:
        counts, nobs = {}, 0
        for tmpl, targ, s, aligned in pairs:
            ib = id_bin(s)
            for i, j in aligned:
                tcode, ncode = chains[tmpl][i][0], chains[targ][j][0]
                nclass = dihedral_class(ncode, d, angles[targ][j][d - 1])
                if nclass == UNDEF_CLASS:
                    continue
                tclass = dihedral_class(tcode, d, angles[tmpl][i][d - 1])
                key = (order[ncode], tclass, ib, nclass)
                counts[key] = counts.get(key, 0) + 1
                nobs += 1
        pooled_prior = [0.0] * (NDIHCL + 1)
        for code in ORDER:
            w = lib.get((code, d), [])
            for c, x in enumerate(w):
                pooled_prior[c] += x / len(ORDER)

        def prior_of(t, d=d, pooled_prior=pooled_prior):
            if t > 20:
                return pooled_prior
            w = lib.get((ORDER[t - 1], d), [])
            return [w[c] if c < len(w) else 0.0 for c in range(NDIHCL + 1)]

        # Residue-type rows 21 and 22 pool the counts of all types.
        for (t, tc, ib, c), v in list(counts.items()):
            for row in (21, 22):
                counts[(row, tc, ib, c)] = counts.get((row, tc, ib, c), 0) + v
        table = smoothed(counts, prior_of, NDIHCL + 1, NDIHCL + 1)

        def density(b, table=table):
            return table[(b[0], b[1], b[2])][b[3] - 1]

        write_table(os.path.join(OUT, "qfx", name + ".tab"), name.upper() + " class",
                    [(2, 22, FEATURES[2][0], 1, 22), (tfeat, NDIHCL + 1, FEATURES[tfeat][0], 1, NDIHCL + 1),
                     (15, len(ID_BINS) + 1, FEATURES[15][0], 1, len(ID_BINS) + 1),
                     (dfeat, NDIHCL + 1, FEATURES[dfeat][0], 1, NDIHCL + 1)],
                    density, (len(pairs), len(pairs), naligned, float(nobs)))
        print("%s: %d observations" % (name, nobs))
    counts, nobs = {}, 0
    for tmpl, targ, s, aligned in pairs:
        ib = id_bin(s)
        for i, j in aligned:
            nclass = mainchain_class(angles[targ][j])
            if nclass > NMNCH:
                continue
            key = (order[chains[targ][j][0]], mainchain_class(angles[tmpl][i]), ib, nclass)
            counts[key] = counts.get(key, 0) + 1
            nobs += 1
    for (t, tc, ib, c), v in list(counts.items()):
        for row in (21, 22):
            counts[(row, tc, ib, c)] = counts.get((row, tc, ib, c), 0) + v
    pooled = [sum(mnch[c][k] for c in ORDER) / len(ORDER) for k in range(NMNCH)]

    def mc_prior(t):
        return mnch[ORDER[t - 1]] if t <= 20 else pooled

    table = smoothed(counts, mc_prior, NMNCH + 1, NMNCH)
    # The dependent feature has NMNCH + 1 bins; the table stores the classes
    # 1..NMNCH only, so that its selected bins are the main-chain classes.
    write_table(os.path.join(OUT, "qfx", "phipsi.tab"), "main-chain class",
                [(2, 22, FEATURES[2][0], 1, 22), (43, NMNCH + 1, FEATURES[43][0], 1, NMNCH + 1),
                 (15, len(ID_BINS) + 1, FEATURES[15][0], 1, len(ID_BINS) + 1),
                 (44, NMNCH + 1, FEATURES[44][0], 1, NMNCH)],
                lambda b: table[(b[0], b[1], b[2])][b[3] - 1],
                (len(pairs), len(pairs), naligned, float(nobs)))
    print("phipsi: %d observations" % nobs)


if __name__ == "__main__":
    main()
