#!/usr/bin/python3
"""The statistical pair potential of the library (lib/statpot.lib with the
atom classes of lib/statpot_classes.lib), as the scoring script of
docs/modelling.md uses it:

- the program's energy of a real structure (examples/4LZT_A.pdb) equals a
  sum computed here from the library files alone: every pair of atoms of
  residues at least two apart and closer than 10 A, the natural cubic spline
  of the pair's classes through its values at the bin centres, straight
  lines with the end slopes beyond them;
- the same structure with its atoms moved at random by up to 3 A scores
  higher (worse) than the real one;
- every heavy atom of the 20 amino acids has a class, and every pair of
  classes a row.

usage: statpot_test.py PROGRAM LIBS_LIB WORK_DIR
"""
import os
import re
import subprocess
import sys

import numpy as np
from scipy.interpolate import CubicSpline
from scipy.spatial import cKDTree

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIB = os.path.join(ROOT, 'lib')

SCRIPT = """SET OUTPUT_CONTROL = 1 0 0 0 0
READ_ATOM_CLASSES ATOM_CLASSES_FILE = '${LIB}statpot_classes.lib'
READ_PARAMETERS FILE = '${LIB}statpot.lib'
SET DYNAMIC_SPHERE = OFF, DYNAMIC_TESSARIN = ON, CONTACT_SHELL = 10.0, RESIDUE_SPAN_RANGE = 2 99999
READ_MODEL FILE = '%s'
WRITE_MODEL FILE = 'native.pdb'
ENERGY
PICK_ATOMS SELECTION_SEGMENT = '' '', ATOM_TYPES = 'ALL', RES_TYPES = 'ALL', SELECTION_STATUS = 'INITIALIZE'
RANDOMIZE_XYZ DEVIATION = 3.0
WRITE_MODEL FILE = 'moved.pdb'
ENERGY
"""


def classes():
    """{(residue, atom): class name} of the class file."""
    out, current = {}, None
    for line in open(os.path.join(LIB, 'statpot_classes.lib')):
        if line.startswith('ATMGRP'):
            current = line[6:30].split()[0]
        elif line.startswith('ATOM'):
            res, atom = line[6:].split()[:2]
            out[(res, atom)] = current
    return out


def splines():
    """{(class, class): spline} of the potential's rows, both orders."""
    out = {}
    for line in open(os.path.join(LIB, 'statpot.lib')):
        w = line.split()
        if not w or w[0] != 'R':
            continue
        n, na, npar = int(w[2]), int(w[5]), int(w[6])
        a, b = w[8], w[9]
        p = [float(x) for x in w[8 + na:8 + na + npar]]
        lo, hi, dx = p[1], p[2], p[3]
        x = lo + dx * np.arange(n)
        assert abs(x[-1] - hi) < 1e-4, line[:60]
        out[(a, b)] = out[(b, a)] = CubicSpline(x, p[6:6 + n], bc_type='natural')
    return out


def energy(path, cls, rows):
    """The potential summed over the atoms of a PDB file."""
    xyz, kind, res = [], [], []
    keys = {}
    for line in open(path):
        if not line.startswith('ATOM'):
            continue
        key = (line[21], line[22:27])
        keys.setdefault(key, len(keys))
        res_name, atom = line[17:20].strip(), line[12:16].strip()
        if (res_name, atom) == ('ILE', 'CD1'):
            atom = 'CD'  # the program's name, written in the PDB form
        c = cls.get((res_name, atom))
        if c is None:
            continue
        xyz.append((float(line[30:38]), float(line[38:46]), float(line[46:54])))
        kind.append(c)
        res.append(keys[key])
    xyz = np.array(xyz)
    total = 0.0
    for i, j in cKDTree(xyz).query_pairs(10.0):
        if abs(res[i] - res[j]) < 2:
            continue
        d = float(np.linalg.norm(xyz[i] - xyz[j]))
        if d >= 10.0:
            continue
        s = rows[(kind[i], kind[j])]
        lo, hi = s.x[0], s.x[-1]
        if d <= lo:
            total += float(s(lo) + (d - lo) * s(lo, 1))
        elif d >= hi:
            total += float(s(hi) + (d - hi) * s(hi, 1))
        else:
            total += float(s(d))
    return total


def main():
    program, libs, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    failures = []

    cls = classes()
    rows = splines()
    names = sorted(set(cls.values()))
    missing = [(a, b) for a in names for b in names if (a, b) not in rows]
    if len(names) != 95 or missing:
        failures.append('%d classes, pairs without a row: %s' % (len(names), missing[:3]))
    heavy = {'ALA': 5, 'ARG': 11, 'ASN': 8, 'ASP': 8, 'CYS': 6, 'GLN': 9, 'GLU': 9, 'GLY': 4, 'HIS': 10,
             'ILE': 8, 'LEU': 8, 'LYS': 9, 'MET': 8, 'PHE': 11, 'PRO': 7, 'SER': 6, 'THR': 7, 'TRP': 14,
             'TYR': 12, 'VAL': 7}
    for r, n in heavy.items():
        got = sum(1 for (res, atom) in cls if res == r and atom not in ('OXT', 'OT1', 'OT2'))
        if got != n:
            failures.append('%s: %d atoms with a class, not %d' % (r, got, n))

    script = os.path.join(work, 'statpot.top')
    with open(script, 'w') as f:
        f.write(SCRIPT % os.path.join(ROOT, 'examples', '4LZT_A.pdb'))
    proc = subprocess.run([program, 'statpot.top'], cwd=work, capture_output=True, text=True,
                          env=dict(os.environ, LIBS_LIB6v1=libs), timeout=300)
    energies = [float(x) for x in re.findall(r'^Current energy\s*:\s*(\S+)', proc.stdout, re.M)]
    if proc.returncode != 0 or len(energies) != 2:
        failures.append('run: status %d, energies %s\n%s' % (proc.returncode, energies, proc.stdout[-1500:]))
    else:
        for name, got in zip(('native.pdb', 'moved.pdb'), energies):
            want = energy(os.path.join(work, name), cls, rows)
            if abs(got - want) > 1e-3 * max(1.0, abs(want)):
                failures.append('%s: the program %.3f, the library files %.3f' % (name, got, want))
        if not energies[1] > energies[0] + 100.0:
            failures.append('atoms moved by up to 3 A: %.1f, the real structure %.1f' % tuple(energies[::-1]))

    for f in failures:
        print('FAIL', f)
    print('%d failures' % len(failures))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
