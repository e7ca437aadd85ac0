#!/usr/bin/python3
"""Writes ubq8.rsr, the restraints of the ENERGY test, from ubq8.pdb.

Stereochemical restraints of the main chain with standard values (bond
lengths and angles of Engh and Huber, trans peptide planes as cosine terms,
carbonyl impropers) and template-like distance restraints between CA atoms:
two-component gaussians around 1.05 and 0.9 times the distance in the
structure, a binormal phi-psi restraint, a few single gaussians that the
model violates on purpose, and the covalent bonds as excluded pairs.
"""
import math

atoms = {}  # (residue, name) -> index
coords = {}
n = 0
for line in open('ubq8.pdb'):
    if line.startswith('ATOM'):
        n += 1
        key = (int(line[22:26]), line[12:16].strip())
        atoms[key] = n
        coords[n] = tuple(float(line[c:c + 8]) for c in (30, 38, 46))

def dist(a, b):
    return math.dist(coords[a], coords[b])

rad = math.radians
lines = ['TESSARIN5 VERSION: TESSARIN FORMAT']

def R(form, modality, feat, group, at, params):
    head = 'R %4d%4d%4d%4d%4d%4d%4d ' % (form, modality, feat, group, len(at), len(params), 0)
    lines.append(head + ''.join('%6d' % a for a in at) + ''.join('%12.4f' % p for p in params))

res = range(1, 9)
a = lambda r, name: atoms[(r, name)]
for r in res:  # bonds
    R(3, 1, 1, 1, [a(r, 'N'), a(r, 'CA')], [1.458, 0.02])
    R(3, 1, 1, 1, [a(r, 'CA'), a(r, 'C')], [1.525, 0.02])
    R(3, 1, 1, 1, [a(r, 'C'), a(r, 'O')], [1.231, 0.02])
    if r < 8:
        R(3, 1, 1, 1, [a(r, 'C'), a(r + 1, 'N')], [1.329, 0.014])
for r in res:  # angles
    R(3, 1, 2, 2, [a(r, 'N'), a(r, 'CA'), a(r, 'C')], [rad(111.2), rad(2.8)])
    R(3, 1, 2, 2, [a(r, 'CA'), a(r, 'C'), a(r, 'O')], [rad(120.1), rad(2.1)])
    if r < 8:
        R(3, 1, 2, 2, [a(r, 'CA'), a(r, 'C'), a(r + 1, 'N')], [rad(116.2), rad(2.0)])
        R(3, 1, 2, 2, [a(r, 'C'), a(r + 1, 'N'), a(r + 1, 'CA')], [rad(121.7), rad(2.5)])
for r in range(1, 8):  # peptide planes
    R(7, 2, 3, 3, [a(r, 'CA'), a(r, 'C'), a(r + 1, 'N'), a(r + 1, 'CA')], [rad(180.0), 10.0])
    R(3, 1, 3, 4, [a(r, 'O'), a(r, 'CA'), a(r + 1, 'N'), a(r, 'C')], [0.0, rad(2.0)])
for i in res:  # distances between CA atoms
    for j in res:
        if j >= i + 2:
            d = dist(a(i, 'CA'), a(j, 'CA'))
            R(4, 2, 1, 9, [a(i, 'CA'), a(j, 'CA')], [0.7, 0.3, 1.05 * d, 0.9 * d, 0.5, 0.8])
# A phi-psi binormal restraint of residue 3, and single gaussians far off.
R(9, 2, 4, 25, [a(2, 'C'), a(3, 'N'), a(3, 'CA'), a(3, 'C'), a(3, 'N'), a(3, 'CA'), a(3, 'C'),
                a(4, 'N')], [0.6, 0.4, rad(-70), rad(140), rad(-60), rad(-40), 0.35, 0.35, 0.3,
                             0.4, 0.2, -0.1])
R(3, 1, 1, 9, [a(1, 'N'), a(8, 'O')], [dist(a(1, 'N'), a(8, 'O')) - 3.0, 0.5])
R(2, 1, 1, 10, [a(2, 'O'), a(7, 'N')], [dist(a(2, 'O'), a(7, 'N')) - 2.0, 0.4])
R(1, 1, 1, 10, [a(3, 'CB'), a(6, 'CB')], [dist(a(3, 'CB'), a(6, 'CB')) + 1.0, 0.3])
# The covalent bonds as explicit excluded pairs, so that the contact
# analysis looks at non-bonded pairs only.
for i in range(1, n + 1):
    for j in range(i + 1, n + 1):
        if dist(i, j) < 1.9:
            lines.append('E %6d%6d' % (i, j))
open('ubq8.rsr', 'w').write('\n'.join(lines) + '\n')
