#!/usr/bin/python3
"""Checks dihedral angles computed by the program against gemmi.

Input: a table written by the dihedral test, one line per angle:
    file|residue index|chain|residue number|residue name|type|degrees
with the residues of each file in the program's order (first model, protein
chains). PHI, PSI and OMEGA are compared with gemmi's own main-chain
routines, taking the neighbours in the program's residue order; side-chain
angles with gemmi's dihedral of the four atoms the dihedral library names
(force-field names turned back into PDB names), the naming check of the
branched side chains applied as the program defines it.

usage: check_dihedrals.py TABLE RESDIH_LIB [TOLERANCE]
"""
import math
import sys

import gemmi

# Force-field names of the library that differ from PDB names.
PDB_NAME = {('ILE', 'CD'): 'CD1'}
# Residue names of the library that differ from PDB names.
LIBRARY_NAME = {'HIS': 'HSD'}


def read_library(path):
    """The dihedral atoms of each residue name, types 1.. in order: after the
    comments, the line of type names and the residue count, each residue is
    its name and dihedral count followed by one line per dihedral."""
    lines = [l for l in open(path) if l.strip() and not l.startswith('#')]
    lib, i = {}, 2
    while i < len(lines):
        name, n = lines[i].split()[:2]
        n = int(n)
        lib[name] = [lines[i + 1 + k].split()[:4] for k in range(n)]
        i += 1 + n
    return lib


def position(res, name):
    name = PDB_NAME.get((res.name, name), name)
    atom = res.find_atom(name, '*')
    return atom.pos if atom else None


def dihedral(res, names):
    p = [position(res, n) for n in names]
    if any(x is None for x in p):
        return None
    return math.degrees(gemmi.calculate_dihedral(*p))


def clock180(a, b):
    b2 = b + 360.0 if b < a else b
    return b2 - a > 180.0


def side_chain(res, k, defs):
    """Side-chain dihedral k (5..9) of a residue as the program defines it;
    defs are the library's dihedrals of the residue, types 1.. in order."""
    if k > len(defs):
        return None
    angle = dihedral(res, defs[k - 1])
    if angle is None:
        return None
    if k == 5 and res.name in ('VAL', 'THR', 'ILE'):
        alt = dihedral(res, ['N', 'CA', 'CB', 'CG2'])
        if alt is not None and ((res.name == 'VAL') == clock180(angle, alt)):
            angle = alt
    if k == 6 and res.name == 'LEU':
        a1 = dihedral(res, ['CA', 'CB', 'CG', 'CD2'])
        alt = dihedral(res, ['CA', 'CB', 'CG', 'CD1'])
        if a1 is not None and alt is not None and clock180(a1, alt):
            angle = alt
    return angle


def difference(a, b):
    d = abs(a - b) % 360.0
    return min(d, 360.0 - d)


def main():
    table, libpath = sys.argv[1:3]
    tol = float(sys.argv[3]) if len(sys.argv) > 3 else 0.01
    lib = read_library(libpath)
    rows = [l.rstrip('\n').split('|') for l in open(table) if l.strip()]
    by_file = {}
    for r in rows:
        by_file.setdefault(r[0], []).append(r)
    compared = worst = 0
    bad = []
    for path, entries in by_file.items():
        st = gemmi.read_pdb(path, max_line_length=72)
        # The program's residues in its order: (chain, number) -> residue.
        residues = {}
        for ch in st[0]:
            for res in ch:
                residues.setdefault((ch.name.strip(), str(res.seqid.num) + res.seqid.icode.strip()), res)
        order = {}
        for r in entries:
            order[int(r[1])] = residues.get((r[2].strip(), r[3].strip()))
        for r in entries:
            i, k, ours = int(r[1]), int(r[5]), float(r[6])
            res = order.get(i)
            if res is None:
                bad.append('%s residue %s %s not found by gemmi' % (path, r[2], r[3]))
                continue
            prev, nxt = order.get(i - 1), order.get(i + 1)
            if k == 2:
                theirs = math.degrees(gemmi.calculate_phi_psi(prev, res, nxt)[0]) if prev else None
            elif k == 3:
                theirs = math.degrees(gemmi.calculate_phi_psi(prev, res, nxt)[1]) if nxt else None
            elif k == 4:
                # OMEGA of a residue is the peptide bond before it.
                theirs = math.degrees(gemmi.calculate_omega(prev, res)) if prev else None
            else:
                theirs = side_chain(res, k, lib.get(LIBRARY_NAME.get(res.name, res.name), []))
            if theirs is None or math.isnan(theirs):
                bad.append('%s %s %s type %d: gemmi has no angle, ours %.4f' % (path, r[3], r[4], k, ours))
                continue
            d = difference(ours, theirs)
            worst = max(worst, d)
            compared += 1
            if d > tol:
                bad.append('%s %s %s type %d: ours %.4f, gemmi %.4f' % (path, r[3], r[4], k, ours, theirs))
    print('dihedrals: %d angles compared with gemmi, largest difference %.5f degrees' % (compared, worst))
    for b in bad[:20]:
        print(b)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
