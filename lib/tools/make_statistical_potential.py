#!/usr/bin/python3
"""Writes a distance-dependent statistical pair potential between heavy atoms
of the 20 standard residues: the atom classes (lib/statpot_classes.lib, the
format of READ_ATOM_CLASSES) and one cubic-spline class restraint per pair of
classes (lib/statpot.lib, class-restraint rows of a parameter library, restraint group
31, read by READ_PARAMETERS and evaluated as the statistical pair term,
DYNAMIC_TESSARIN). The scoring script of docs/modelling.md scores a model
with it.

Classes: the main-chain atoms N, CA, C and O (the terminal OXT, OT1 and
OT2 count as O) are one class each for all residues but glycine, whose four
are classes of their own; every side-chain heavy atom is a class of its
residue type (ILE CD1 is named CD, as in the program): 95 classes, named
C001 to C095.

Counts: every pair of heavy atoms closer than 10 A whose residues are at
least two apart in one chain, or in different chains of one file, in
0.5 A bins. The energy of classes a, b at distance bin r is
E = -ln(f(a, b, r) / f(r)), where f(r) is the distribution over the bins of
all pairs together (the reference state) and f(a, b, r) the distribution of
the pair's own counts shrunk toward it: f = (f(r) + s n f_obs) / (1 + s n)
with n the pair's count over all bins and s = 0.02 (a pair seen 50 times is
half data, half reference). Each row is a spline through the bin centres
(0.25, 0.75, ... 9.75 A); beyond them the spline goes on with its end
slopes, and the scoring script lists pairs only within 10 A
(CONTACT_SHELL) and two residues apart (RESIDUE_SPAN_RANGE), as counted.

Source: the structures of ../shared/data/structures (real PDB entries,
wwPDB, CC0; see its MANIFEST.md), first model, ATOM records of the 20
standard residues, first alternative location (lib/tools/structures.py).
Held out: the files with a chain of the globin or papain_like groups
(sequences/groups/*.fasta), as for the feature tables, so that a modelling
benchmark can score their targets without the potential having seen them.

Run: /usr/bin/python3 lib/tools/make_statistical_potential.py [--hold-out GROUP]... [--out DIR] [DATA_DIR]
(writes into lib/; --out DIR writes DIR/statpot.lib and DIR/statpot_classes.lib).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import structures  # noqa: E402

LIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
HELD_OUT = {"globin", "papain_like"}
RMAX = 10.0
BIN = 0.5
NBIN = int(RMAX / BIN)
SHRINK = 0.02
MAIN_CHAIN = ("N", "CA", "C", "O")
SIDE_CHAINS = {
    "ALA": "CB", "ARG": "CB CG CD NE CZ NH1 NH2", "ASN": "CB CG OD1 ND2", "ASP": "CB CG OD1 OD2",
    "CYS": "CB SG", "GLN": "CB CG CD OE1 NE2", "GLU": "CB CG CD OE1 OE2", "GLY": "",
    "HIS": "CB CG ND1 CD2 CE1 NE2", "ILE": "CB CG1 CG2 CD", "LEU": "CB CG CD1 CD2",
    "LYS": "CB CG CD CE NZ", "MET": "CB CG SD CE", "PHE": "CB CG CD1 CD2 CE1 CE2 CZ",
    "PRO": "CB CG CD", "SER": "CB OG", "THR": "CB OG1 CG2",
    "TRP": "CB CG CD1 CD2 NE1 CE2 CE3 CZ2 CZ3 CH2", "TYR": "CB CG CD1 CD2 CE1 CE2 CZ OH",
    "VAL": "CB CG1 CG2",
}
# The program's names of residue types that share a class set.
ALIASES = {"HIS": ("HIS", "HSD", "HSE", "HSP"), "CYS": ("CYS", "CSS")}


def parse_args(argv):
    """(data directory, output directory, extra held-out groups)."""
    return structures.generator_args(argv, "make_statistical_potential.py", LIB)


def class_table():
    """Class names in order and the class index of each (residue, atom)."""
    names, index = [], {}

    def add(key):
        names.append(key)
        return len(names) - 1

    shared = {a: add(a) for a in MAIN_CHAIN}
    glycine = {a: add("GLY:" + a) for a in MAIN_CHAIN}
    for res in sorted(SIDE_CHAINS):
        for a in MAIN_CHAIN:
            index[(res, a)] = (glycine if res == "GLY" else shared)[a]
        for terminal in ("OXT", "OT1", "OT2"):
            index[(res, terminal)] = index[(res, "O")]
        for a in SIDE_CHAINS[res].split():
            index[(res, a)] = add(res + ":" + a)
    return names, index


def held_out_files(data, groups):
    """Stems of the structure files with a chain in one of the groups."""
    stems = set()
    gdir = os.path.join(data, "sequences", "groups")
    known = set()
    for name in sorted(os.listdir(gdir)):
        if not name.endswith(".fasta"):
            continue
        known.add(name[:-6])
        if name[:-6] in groups:
            for line in open(os.path.join(gdir, name)):
                if line.startswith(">"):
                    stems.add(line[1:].split()[0].split(":")[0])
    unknown = sorted(groups - known)
    if unknown:
        sys.exit("make_statistical_potential.py: no group %s in %s" % (", ".join(unknown), data))
    return stems


def file_atoms(path, index):
    """(x, y, z, class, residue number, chain number) of the file's heavy atoms."""
    out = []
    chains = structures.read_chains_of_file(path, heavy_only=True)
    for c, chain in enumerate(chains):
        for r, (res, atoms) in enumerate(chain):
            for name, xyz in atoms.items():
                k = index.get((res, name))
                if k is not None:
                    out.append((xyz[0], xyz[1], xyz[2], k, r, c))
    return out


def count_pairs(atoms, counts, ncls):
    """Adds the file's pairs to counts[(a * ncls + b) * NBIN + bin], a <= b."""
    cells = {}
    for i, (x, y, z, _, _, _) in enumerate(atoms):
        cells.setdefault((int(math.floor(x / RMAX)), int(math.floor(y / RMAX)),
                          int(math.floor(z / RMAX))), []).append(i)
    r2max = RMAX * RMAX
    for (cx, cy, cz), members in cells.items():
        near = []
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    near.extend(cells.get((cx + dx, cy + dy, cz + dz), ()))
        for i in members:
            xi, yi, zi, ki, ri, ci = atoms[i]
            for j in near:
                if j <= i:
                    continue
                xj, yj, zj, kj, rj, cj = atoms[j]
                if ci == cj and abs(ri - rj) < 2:
                    continue
                d2 = (xi - xj) ** 2 + (yi - yj) ** 2 + (zi - zj) ** 2
                if d2 >= r2max:
                    continue
                b = min(int(math.sqrt(d2) / BIN), NBIN - 1)
                a, c = (ki, kj) if ki <= kj else (kj, ki)
                counts[(a * ncls + c) * NBIN + b] += 1


def energies(counts, ncls):
    """E[a][b] (a <= b): the NBIN energies of each class pair."""
    total = [0] * NBIN
    for p in range(ncls * ncls):
        for b in range(NBIN):
            total[b] += counts[p * NBIN + b]
    grand = sum(total)
    ref = [t / grand for t in total]
    table = {}
    for a in range(ncls):
        for c in range(a, ncls):
            row = counts[(a * ncls + c) * NBIN:(a * ncls + c + 1) * NBIN]
            n = sum(row)
            w = SHRINK * n
            e = [None] * NBIN
            for b in range(NBIN):
                if ref[b] > 0.0:
                    f = (ref[b] + w * (row[b] / n if n else ref[b])) / (1.0 + w)
                    e[b] = -math.log(f / ref[b])
            # Distances no pair reaches (the shortest bins) take the energy
            # of the nearest bin that has counts, so that the spline does not
            # fall back toward zero at the closest approach.
            for b in range(NBIN - 2, -1, -1):
                if e[b] is None:
                    e[b] = e[b + 1] if e[b + 1] is not None else 0.0
            table[(a, c)] = [v if v is not None else 0.0 for v in e]
    return table


def class_name(k):
    return "C%03d" % (k + 1)


def write_classes(path, names, index, source):
    with open(path, "w") as f:
        f.write("# Atom classes of the statistical pair potential (statpot.lib). Generated by\n")
        f.write("# lib/tools/make_statistical_potential.py from %s.\n" % source)
        f.write("# ATMGRP lines name a class (columns 7-30); ATOM lines give residue and atom.\n")
        for k, name in enumerate(names):
            f.write("ATMGRP %s\n" % class_name(k))
            f.write("# %s\n" % name)
            for (res, atom), kk in sorted(index.items()):
                if kk != k:
                    continue
                for alias in ALIASES.get(res, (res,)):
                    f.write("ATOM  %-4s %-4s\n" % (alias, atom))


def write_potential(path, table, ncls, source, held):
    with open(path, "w") as f:
        f.write("* Statistical pair potential between heavy-atom classes (statpot_classes.lib):\n")
        f.write("* one cubic spline per class pair, energy (kcal/mole-like units of -ln f/f_ref)\n")
        f.write("* at %.2f, %.2f, ... %.2f A. Generated by lib/tools/make_statistical_potential.py\n"
                % (BIN / 2, BIN * 1.5, RMAX - BIN / 2))
        f.write("* from %s; held out: %s.\n" % (source, ", ".join(sorted(held))))
        f.write("* R form modality feature group atoms parameters 0 classes 1.0 min max dx 0 0 values\n")
        f.write("TES5\n")
        lo, hi = BIN / 2, RMAX - BIN / 2
        for a in range(ncls):
            for c in range(a, ncls):
                values = " ".join("%.4f" % v for v in table[(a, c)])
                f.write("R %d %d 1 31 2 %d 0 %s %s 1.0 %.2f %.2f %.2f 0.0 0.0 %s\n"
                        % (10, NBIN, NBIN + 6, class_name(a), class_name(c), lo, hi, BIN, values))
        f.write("END\n")


def main():
    data, out, extra = parse_args(sys.argv[1:])
    held = HELD_OUT | extra
    skip = held_out_files(data, held)
    names, index = class_table()
    ncls = len(names)
    counts = [0] * (ncls * ncls * NBIN)
    folder = os.path.join(data, "structures")
    used = 0
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".pdb") or name[:-4] in skip:
            continue
        count_pairs(file_atoms(os.path.join(folder, name), index), counts, ncls)
        used += 1
    table = energies(counts, ncls)
    source = "%d structure files of ../shared/data/structures" % used
    os.makedirs(out, exist_ok=True)
    write_classes(os.path.join(out, "statpot_classes.lib"), names, index, source)
    write_potential(os.path.join(out, "statpot.lib"), table, ncls, source, held)


if __name__ == "__main__":
    main()
