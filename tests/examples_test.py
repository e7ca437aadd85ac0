#!/usr/bin/python3
"""The modelling workflows of docs/modelling.md, run as a user runs them from
a copy of examples/ beside the repository's scripts/:

- one template, several templates (superposed first), a two-chain target,
  a ligand kept as a block residue, a target aligned to a template
  structure and then modelled: each writes a model with every target
  residue, in its chains, with sound CA spacing and every peptide bond
  trans;
- a loop refined: only the loop's atoms move, they come back near the
  structure they were displaced from, and the main chain around them keeps
  sound bond lengths and angles; the same script on a structure numbered
  otherwise refines the residues it names and keeps their numbering; the
  loop rebuilt as modelling.md advises: again only the loop moves;
- a point mutant: the mutated residue has its new type and atoms, every
  other residue keeps its coordinates; a Gly to Trp mutant of a structure
  numbered otherwise has its new CB soundly on the main chain, at the
  residue named, in the file's numbering;
- many targets: one task of the Slurm job array, run as Slurm runs it, and
  GNU parallel on two targets.

usage: examples_test.py PROGRAM LIBS_LIB WORK_DIR [templates|others]
(the part of the workflows: one and two templates, two chains and the
ligand, or the rest; by default all)
"""
import os
import shutil
import subprocess
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print('FAIL:', what)


def atoms(path, records=('ATOM',)):
    """(chain, residue number, residue name, atom name, xyz) of the atom records."""
    out = []
    for line in open(path):
        if line.startswith(records):
            out.append((line[21], int(line[22:26]), line[17:20], line[12:16].strip(),
                        np.array([float(line[30:38]), float(line[38:46]), float(line[46:54])])))
    return out


def chains(model):
    """Number of residues per chain, in order."""
    out = {}
    for c, n, *_ in dict.fromkeys((c, n, r) for c, n, r, _, _ in model):
        out[c] = out.get(c, 0) + 1
    return out


def ca_spacing_ok(model):
    ca = [(c, x) for c, _, _, a, x in model if a == 'CA']
    return all(3.5 <= np.linalg.norm(x1 - x2) <= 4.2
               for (c1, x1), (c2, x2) in zip(ca, ca[1:]) if c1 == c2)


def dihedral(a, b, c, d):
    b1, b2, b3 = b - a, c - b, d - c
    n1, n2 = np.cross(b1, b2), np.cross(b2, b3)
    return np.degrees(np.arctan2(np.linalg.norm(b2) * np.dot(b1, n2), np.dot(n1, n2)))


def non_trans_peptides(model):
    """Peptide bonds of a chain before a residue other than proline whose
    omega (CA-C-N-CA) lies more than 45 degrees from trans: the templates of
    the examples have none beyond 25 degrees, and a bond twisted further is
    one that the start build laid near cis."""
    res = {}
    for c, n, name, a, x in model:
        res.setdefault((c, n), {'name': name})[a] = x
    keys = list(res)
    out = []
    for k1, k2 in zip(keys, keys[1:]):
        r1, r2 = res[k1], res[k2]
        if k1[0] != k2[0] or r2['name'] == 'PRO' or not all(
                a in r for r, a in ((r1, 'CA'), (r1, 'C'), (r2, 'N'), (r2, 'CA'))):
            continue
        w = dihedral(r1['CA'], r1['C'], r2['N'], r2['CA'])
        if abs(abs(w) - 180.0) > 45.0:
            out.append('%s%d-%d %.1f' % (k1[0], k1[1], k2[1], w))
    return out


# Ideal main-chain bond lengths and angles: the refined or rebuilt atoms
# are checked against them within BOND_TOLERANCE (A) and ANGLE_TOLERANCE
# (degrees), which every residue of the crystal structures meets.
BONDS = {('N', 'CA'): 1.458, ('CA', 'C'): 1.525, ('C', 'O'): 1.231, ('CA', 'CB'): 1.530,
         ('-C', 'N'): 1.329}
ANGLES = {('N', 'CA', 'C'): 111.2, ('CA', 'C', 'O'): 120.1, ('N', 'CA', 'CB'): 110.5,
          ('-CA', '-C', 'N'): 116.2, ('-C', 'N', 'CA'): 121.7}
BOND_TOLERANCE, ANGLE_TOLERANCE = 0.1, 10.0


def residue_labels(path):
    """The residues of the atom records in order: (chain, number with
    insertion code)."""
    return list(dict.fromkeys((line[21], line[22:27].strip()) for line in open(path)
                              if line.startswith('ATOM')))


def by_label(path):
    return {(line[21], line[22:27].strip(), line[12:16].strip()):
            np.array([float(line[30:38]), float(line[38:46]), float(line[46:54])])
            for line in open(path) if line.startswith('ATOM')}


def main_chain_faults(path, labels):
    """Bond lengths and angles of the main chain (and CA-CB) of the residues
    LABELS (chain, number with insertion code), with the peptide bond
    before each, that lie outside the tolerances."""
    xyz, order = by_label(path), residue_labels(path)
    out = []
    for label in labels:
        i = order.index(label)
        prev = order[i - 1] if i > 0 and order[i - 1][0] == label[0] else None

        def at(name):
            """An atom of the residue, or of the one before it ('-C')."""
            if name.startswith('-'):
                return xyz.get(prev + (name[1:],)) if prev else None
            return xyz.get(label + (name,))

        for names, ideal in BONDS.items():
            a, b = (at(n) for n in names)
            if a is not None and b is not None and abs(np.linalg.norm(a - b) - ideal) > BOND_TOLERANCE:
                out.append('%s%s %s %.3f' % (label[1], label[0], '-'.join(names), np.linalg.norm(a - b)))
        for names, ideal in ANGLES.items():
            a, b, c = (at(n) for n in names)
            if a is None or b is None or c is None:
                continue
            u, v = a - b, c - b
            angle = np.degrees(np.arccos(np.dot(u, v) / np.linalg.norm(u) / np.linalg.norm(v)))
            if abs(angle - ideal) > ANGLE_TOLERANCE:
                out.append('%s%s %s %.1f' % (label[1], label[0], '-'.join(names), angle))
    return out


def renumbered(source, target, number):
    """SOURCE written to TARGET with each residue numbered by NUMBER(old
    number) -> (number, insertion code): a structure not numbered 1..N."""
    with open(target, 'w') as out:
        for line in open(source):
            if line.startswith(('ATOM', 'HETATM', 'TER')) and len(line) > 26:
                n, code = number(int(line[22:26]))
                line = '%s%4d%s%s' % (line[:22], n, code, line[27:])
            out.write(line)


def edited(source, target, replacements):
    """The script SOURCE written to TARGET with each (old, new) text of
    REPLACEMENTS replaced; every old text must be there."""
    text = open(source).read()
    for old, new in replacements:
        check(old in text, '%s: no %r to replace' % (source, old))
        text = text.replace(old, new)
    open(target, 'w').write(text)


def moved_labels(path, reference):
    """Residues (chain, number with insertion code) of PATH with an atom
    more than 0.001 A from its place in REFERENCE."""
    ref = by_label(reference)
    return {k[:2] for k, x in by_label(path).items() if k in ref and np.linalg.norm(x - ref[k]) > 1e-3}


def run(cmd, cwd, env):
    p = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, text=True, timeout=900)
    check(p.returncode == 0, '%s: exit status %d\n%s%s' % (' '.join(cmd), p.returncode,
                                                          p.stdout[-1500:], p.stderr[-1500:]))
    return p


def model_ok(path, expected_chains, what):
    check(os.path.exists(path), '%s: no model %s' % (what, path))
    if not os.path.exists(path):
        return None
    model = atoms(path)
    check(chains(model) == expected_chains, '%s: chains %s, expected %s' %
          (what, chains(model), expected_chains))
    check(ca_spacing_ok(model), '%s: CA atoms of neighbouring residues not 3.5-4.2 A apart' % what)
    bent = non_trans_peptides(model)
    check(not bent, '%s: peptide bonds off trans: %s' % (what, ' '.join(bent)))
    return model


def by_atom(model):
    return {(c, n, a): x for c, n, _, a, x in model}


def main():
    program, libs, work = sys.argv[1:4]
    part = sys.argv[4] if len(sys.argv) > 4 else 'all'
    if part not in ('all', 'templates', 'others'):
        sys.exit('examples_test.py: the part is templates, others or all, not %s' % part)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    ex = os.path.join(work, 'examples')
    # (Without what earlier runs of the examples wrote into examples/out/.)
    shutil.copytree(os.path.join(ROOT, 'examples'), ex, ignore=shutil.ignore_patterns('out'))
    out = os.path.join(ex, 'out')
    os.symlink(os.path.join(ROOT, 'scripts'), os.path.join(work, 'scripts'))
    env = dict(os.environ, TESSARIN=program, LIBS_LIB6v1=libs)
    if part != 'others':
        templates(ex, out, env)
    if part != 'templates':
        others(program, ex, out, env, work)

    if failures:
        sys.exit('%d failures' % len(failures))
    print('all workflows ran')


def templates(ex, out, env):
    """One template, two templates, two chains, a ligand."""
    run(['bash', 'one_template.sh'], ex, env)
    model_ok(os.path.join(out, '1A4V.pdb'), {'A': 123}, 'one template')

    run(['bash', 'two_templates.sh'], ex, env)
    check(os.path.exists(os.path.join(out, '1LZ1_A_fit.pdb')), 'two templates: no superposed template')
    model_ok(os.path.join(out, '1A4V-2.pdb'), {'A': 123}, 'two templates')

    run(['bash', 'two_chains.sh'], ex, env)
    model_ok(os.path.join(out, '2HHB.pdb'), {'A': 141, 'B': 146}, 'two chains')

    run(['bash', 'ligand.sh'], ex, env)
    if model_ok(os.path.join(out, '1DWR.pdb'), {'A': 152}, 'ligand') is not None:
        # The block residue is written as the template's hetero group.
        heme = [a for a in atoms(os.path.join(out, '1DWR.pdb'), ('HETATM',)) if a[2] == 'HEM']
        check(len(heme) == 43, 'ligand: %d HEM atoms, expected the 43 of the heme' % len(heme))



def others(program, ex, out, env, work):
    """Aligned and modelled, a loop refined, a point mutant, many targets."""
    run(['bash', 'align_and_model.sh'], ex, env)
    aligned = open(os.path.join(out, '1A4V-4LZT.ali')).read()
    entries = [e.split('\n', 2) for e in aligned.split('>P1;')[1:]]
    seqs = {e[0].strip(): ''.join(e[2].split()).rstrip('*').replace('-', '') for e in entries}
    unaligned = open(os.path.join(ex, 'lactalbumin_unaligned.ali')).read()
    original = {e.split('\n', 2)[0].strip(): ''.join(e.split('\n', 2)[2].split()).rstrip('*')
                for e in unaligned.split('>P1;')[1:]}
    check(seqs == original, 'align2d: the aligned sequences differ from the input ones')
    model_ok(os.path.join(out, '1A4V-a2d.pdb'), {'A': 123}, 'aligned and modelled')

    # Loop refinement: residues 100-104 displaced, then optimised alone.
    run([program, 'refine_loop.top'], ex, env)
    native = by_atom(atoms(os.path.join(ex, '4LZT_A.pdb')))
    refined = model_ok(os.path.join(out, 'loop.pdb'), {'A': 129}, 'loop')
    if refined is not None:
        start = by_atom(atoms(os.path.join(out, 'loop_start.pdb')))
        moved = [k for k, x in by_atom(refined).items() if np.linalg.norm(x - start[k]) > 1e-3]
        check(moved and all(100 <= n <= 104 for _, n, _ in moved),
              'loop: atoms outside residues 100-104 moved: %s' % [k for k in moved if not 100 <= k[1] <= 104][:5])
        loop_ca = [(by_atom(refined)[('A', n, 'CA')], native[('A', n, 'CA')], start[('A', n, 'CA')])
                   for n in range(100, 105)]
        before = np.sqrt(np.mean([np.sum((s - x) ** 2) for _, x, s in loop_ca]))
        after = np.sqrt(np.mean([np.sum((r - x) ** 2) for r, x, _ in loop_ca]))
        check(after < 1.0 < before, 'loop: CA RMSD to the structure %.2f A before, %.2f A after' % (before, after))
        bad = main_chain_faults(os.path.join(out, 'loop.pdb'), [('A', str(n)) for n in range(100, 106)])
        check(not bad, 'loop: main chain off its ideal geometry: %s' % bad)

    # The same on a structure numbered otherwise (from 16, residue 101
    # numbered 115A): the loop named by the file's numbers is the one
    # refined, and the refined model keeps the file's numbering.
    renumbered(os.path.join(ex, '4LZT_A.pdb'), os.path.join(ex, 'renumbered.pdb'),
               lambda n: (n + 15, ' ') if n <= 100 else (115, 'A') if n == 101 else (n + 14, ' '))
    edited(os.path.join(ex, 'refine_loop.top'), os.path.join(ex, 'refine_renumbered.top'),
           [('4LZT_A.pdb', 'renumbered.pdb'), ("'100:A' '104:A'", "'115:A' '118:A'"),
            ("'out/loop_start.pdb'", "'out/renumbered_start.pdb'"), ("'out/loop.pdb'", "'out/renumbered_loop.pdb'")])
    run([program, 'refine_renumbered.top'], ex, env)
    if os.path.exists(os.path.join(out, 'renumbered_loop.pdb')):
        numbering = residue_labels(os.path.join(ex, 'renumbered.pdb'))
        check(residue_labels(os.path.join(out, 'renumbered_loop.pdb')) == numbering,
              'renumbered loop: the refined model lost the numbering of the structure')
        moved = moved_labels(os.path.join(out, 'renumbered_loop.pdb'), os.path.join(out, 'renumbered_start.pdb'))
        loop = {('A', n) for n in ('115', '115A', '116', '117', '118')}
        check(moved == loop, 'renumbered loop: residues %s refined, expected %s' % (sorted(moved), sorted(loop)))

    # The loop rebuilt from scratch as modelling.md advises, in place of the
    # displacement: only the loop moves off the structure.
    guide = open(os.path.join(ROOT, 'docs', 'modelling.md')).read().split('\n')
    start = guide.index('    UNBUILD_MODEL') if '    UNBUILD_MODEL' in guide else len(guide)
    check(start < len(guide), 'modelling.md: no rebuilt loop (a block from UNBUILD_MODEL)')
    end = next((i for i in range(start, len(guide)) if not guide[i].startswith('    ')), start)
    edited(os.path.join(ex, 'refine_loop.top'), os.path.join(ex, 'rebuild_loop.top'),
           [('RANDOMIZE_XYZ DEVIATION = 2.0, RAND_SEED = -1234\n',
             ''.join(line[4:] + '\n' for line in guide[start:end])),
            ("'out/loop_start.pdb'", "'out/rebuilt_start.pdb'"), ("'out/loop.pdb'", "'out/rebuilt.pdb'")])
    run([program, 'rebuild_loop.top'], ex, env)
    if os.path.exists(os.path.join(out, 'rebuilt.pdb')):
        moved = moved_labels(os.path.join(out, 'rebuilt.pdb'), os.path.join(ex, '4LZT_A.pdb'))
        outside = sorted(k for k in moved if not 100 <= int(k[1]) <= 104)
        check(moved and not outside, 'rebuilt loop: %d residues moved, outside the loop: %s' %
              (len(moved), outside[:5]))

    # Point mutant E35Q.
    run([program, 'mutate.top'], ex, env)
    mutant = model_ok(os.path.join(out, 'E35Q.pdb'), {'A': 129}, 'mutant')
    if mutant is not None:
        res35 = {a for c, n, r, a, _ in mutant if n == 35}
        names35 = {r for c, n, r, a, _ in mutant if n == 35}
        check(names35 == {'GLN'} and 'NE2' in res35 and 'OE2' not in res35,
              'mutant: residue 35 is %s with atoms %s' % (names35, sorted(res35)))
        wild = by_atom(atoms(os.path.join(ex, '4LZT_A.pdb')))
        off = [k for k, x in by_atom(mutant).items() if k[1] != 35 and k in wild and
               np.linalg.norm(x - wild[k]) > 0.01]
        check(not off, 'mutant: atoms of other residues moved: %s' % off[:5])

    # Gly71Trp of the structure numbered otherwise (residue 71 is 86 there):
    # the residue named is the one mutated and optimised, the mutant keeps
    # the file's numbering, and the new CB sits soundly on the main chain.
    edited(os.path.join(ex, 'mutate.top'), os.path.join(ex, 'mutate_renumbered.top'),
           [('4LZT_A.pdb', 'renumbered.pdb'), ("'35:A' '35:A'", "'86:A' '86:A'"),
            ("'GLN'", "'TRP'"), ('E35Q', 'G86W')])
    run([program, 'mutate_renumbered.top'], ex, env)
    if os.path.exists(os.path.join(out, 'G86W.pdb')):
        path = os.path.join(out, 'G86W.pdb')
        check(residue_labels(path) == residue_labels(os.path.join(ex, 'renumbered.pdb')),
              'G86W: the mutant lost the numbering of the structure')
        new_atoms = {k[2] for k in by_label(path) if k[:2] == ('A', '86')}
        check({'CB', 'NE1', 'CZ2'} <= new_atoms, 'G86W: residue 86 has atoms %s' % sorted(new_atoms))
        moved = moved_labels(path, os.path.join(ex, 'renumbered.pdb'))
        check(not moved, 'G86W: atoms the wild type has moved in %s' % sorted(moved)[:5])
        bad = main_chain_faults(path, [('A', '86')])
        check(not bad, 'G86W: main chain and CB off their ideal geometry: %s' % bad)

    # Many targets: one task of the Slurm job array run as Slurm would run it
    # (task 2: the second target line), then GNU parallel on both targets.
    slurm = dict(env, SLURM_ARRAY_TASK_ID='2', SLURM_SUBMIT_DIR=ex)
    os.makedirs(os.path.join(out, 'models'), exist_ok=True)
    run(['bash', 'many_targets.slurm'], ex, slurm)
    model_ok(os.path.join(out, 'models', '135L.pdb'), {'A': 129}, 'Slurm task 2')
    check(not os.path.exists(os.path.join(out, 'models', '1A4V.pdb')), 'Slurm task 2 modelled target 1')
    shutil.rmtree(os.path.join(out, 'models'))
    # The list, the output directory and the library keys named from another
    # directory.
    shutil.copyfile(env['LIBS_LIB6v1'], os.path.join(work, 'keys.lib'))
    run(['bash', os.path.join(ex, 'many_targets.sh'), os.path.relpath(os.path.join(ex, 'targets.txt'), work),
         'parallel_models', '2'], work, dict(env, LIBS_LIB6v1='keys.lib'))
    model_ok(os.path.join(work, 'parallel_models', '1A4V.pdb'), {'A': 123}, 'parallel 1A4V')
    model_ok(os.path.join(work, 'parallel_models', '135L.pdb'), {'A': 129}, 'parallel 135L')


if __name__ == '__main__':
    main()
