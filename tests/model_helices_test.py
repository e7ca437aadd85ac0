#!/usr/bin/python3
"""Long uncovered stretches in the modelling run (tessarin model with
lib/model.top).

- A target whose first 20 residues no template covers (sperm whale
  myoglobin from a copy of itself without its first helix): the long
  uncovered stretch gets helix restraints where the library predicts a
  helix, and the model is helical there; model 1 is the same in two runs.
- Stretches that get no helix restraint: an insertion shorter than 12
  residues (the same template without residues 60-70), a helical stretch the
  template covers (the whole protein), and an uncovered end shorter than 12
  residues (a template without residues 1-20 and 142-151 gives a helix in
  the first stretch only), and two short stretches of two chains that
  meet at the chain junction.

usage: model_helices_test.py PROGRAM LIBS_LIB DATA_DIR WORK_DIR
"""
import math
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
THREE = {'ALA': 'A', 'ARG': 'R', 'ASN': 'N', 'ASP': 'D', 'CYS': 'C', 'GLN': 'Q', 'GLU': 'E',
         'GLY': 'G', 'HIS': 'H', 'ILE': 'I', 'LEU': 'L', 'LYS': 'K', 'MET': 'M', 'PHE': 'F',
         'PRO': 'P', 'SER': 'S', 'THR': 'T', 'TRP': 'W', 'TYR': 'Y', 'VAL': 'V'}


def chain_a(path):
    """ATOM lines of chain A (first model, first altloc) and its residue
    numbers and letters in order."""
    lines, residues = [], []
    for line in open(path):
        if line.startswith('ENDMDL'):
            break
        if line.startswith('ATOM') and line[21] == 'A' and line[16] in ' A' and line[17:20] in THREE:
            number = int(line[22:26])
            if not residues or residues[-1][0] != number:
                residues.append((number, THREE[line[17:20]]))
            lines.append(line[:16] + ' ' + line[17:])
    return lines, residues


def write_case(work, name, lines, residues, kept):
    """A template (the residues whose numbers pass kept) and the alignment
    of the whole chain to it; the alignment's path."""
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, name + '.pdb'), 'w') as f:
        f.writelines(l for l in lines if kept(int(l[22:26])))
        f.write('END\n')
    numbers = [n for n, _ in residues if kept(n)]
    template = ''.join(c if kept(n) else '-' for n, c in residues)
    target = ''.join(c for _, c in residues)
    path = os.path.join(work, name + '.ali')
    with open(path, 'w') as f:
        f.write('>P1;%s\nstructureX:%s.pdb:%d:A:%d:A:::-1.00:-1.00\n%s*\n' % (
            name, name, numbers[0], numbers[-1], template))
        f.write('>P1;target\nsequence:target:::::::0.00: 0.00\n%s*\n' % target)
    return path


def run(env, ali, model):
    proc = subprocess.run([env['TESSARIN'], 'model', '--no-realign', ali,
                           'target', model], env=env, capture_output=True, text=True, timeout=600)
    log = open(model + '.log').read() if os.path.exists(model + '.log') else ''
    return proc, log


def helices(log):
    return [(int(a), int(b)) for a, b in re.findall(r'Alpha-helix restraints for residues:\s+(\d+)\s+(\d+)', log)]


def ca(model):
    return {int(l[22:26]): [float(l[30:38]), float(l[38:46]), float(l[46:54])]
            for l in open(model) if l.startswith('ATOM') and l[12:16] == ' CA '}


def main():
    program, libs, data, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, TESSARIN=program, LIBS_LIB6v1=libs)
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    lines, residues = chain_a(os.path.join(data, 'structures', '1A6M.pdb'))

    # The first helix uncovered: helix restraints inside it, a helical model
    # there, and the same model twice.
    ali = write_case(os.path.join(work, 'helix'), 'nohelix', lines, residues, lambda n: n > 20)
    models = []
    for k in (1, 2):
        model = os.path.join(work, 'helix', 'model%d.pdb' % k)
        proc, log = run(env, ali, model)
        check(proc.returncode == 0, 'helix case: exit status %d: %s' % (proc.returncode, proc.stderr))
        models.append(model)
    found = helices(log)
    check(len(found) == 1 and 1 <= found[0][0] and found[0][0] + 7 <= found[0][1] <= 20,
          'helix case: one helix of 8 or more residues within residues 1-20, not %s' % found)
    if found and os.path.exists(models[0]):
        xyz = ca(models[0])
        first, last = found[0]
        rise = [math.dist(xyz[i], xyz[i + 3]) for i in range(first, last - 2)]
        # An alpha helix has CA(i)-CA(i+3) about 5.0-5.4 A; an extended
        # strand about 10 A.
        check(sum(rise) / len(rise) < 6.5, 'helix case: CA(i)-CA(i+3) %s in the predicted helix' %
              ['%.1f' % r for r in rise])
        # No cis peptide (CA-CA 2.9 A) and no broken chain.
        steps = [math.dist(xyz[i], xyz[i + 1]) for i in sorted(xyz)[:-1]]
        check(all(3.3 <= d <= 4.3 for d in steps), 'helix case: CA-CA steps %s' %
              ['%.2f' % d for d in steps if not 3.3 <= d <= 4.3])
    if all(os.path.exists(m) for m in models):
        atoms = [[l for l in open(m) if l.startswith('ATOM')] for m in models]
        check(atoms[0] == atoms[1], 'helix case: two runs give different models')

    # Stretches without helix restraints; the ends of 1-20 and 142-151
    # uncovered give one helix, in the first.
    cases = [('short', lambda n: not 60 <= n <= 70, 0),
             ('covered', lambda n: True, 0),
             ('ends', lambda n: 20 < n < 142, 1)]
    for name, kept, expected in cases:
        ali = write_case(os.path.join(work, name), name + '_t', lines, residues, kept)
        model = os.path.join(work, name, 'model.pdb')
        proc, log = run(env, ali, model)
        check(proc.returncode == 0, '%s: exit status %d: %s' % (name, proc.returncode, proc.stderr))
        found = helices(log)
        check(len(found) == expected and all(b <= 20 for _, b in found),
              '%s: helices %s, expected %d within residues 1-20' % (name, found, expected))

    # Two chains, each with 9 uncovered residues of a strong helix former at
    # the junction (the end of the first, the start of the second): two
    # stretches shorter than 12, so no helix restraint, and none joins the
    # two chains.
    tails = 'EELLKKLAE', 'AEELLKKLA'
    work2 = os.path.join(work, 'chains')
    os.makedirs(work2)
    with open(os.path.join(work2, 'split.pdb'), 'w') as f:
        f.writelines(l for l in lines if int(l[22:26]) <= 71)
        f.write('TER\n')
        f.writelines(l[:21] + 'B' + l[22:] for l in lines if int(l[22:26]) >= 90)
        f.write('END\n')
    first = ''.join(c for n, c in residues if n <= 71)
    second = ''.join(c for n, c in residues if n >= 90)
    last = residues[-1][0]
    with open(os.path.join(work2, 'split.ali'), 'w') as f:
        f.write('>P1;split\nstructureX:split.pdb:1:A:%d:B:::-1.00:-1.00\n%s%s/%s%s*\n' % (
            last, first, '-' * 9, '-' * 9, second))
        f.write('>P1;target\nsequence:target:::::::0.00: 0.00\n%s%s/%s%s*\n' % (first, tails[0], tails[1], second))
    model = os.path.join(work2, 'model.pdb')
    proc, log = run(env, os.path.join(work2, 'split.ali'), model)
    check(proc.returncode == 0, 'chains: exit status %d: %s' % (proc.returncode, proc.stderr))
    check(helices(log) == [], 'chains: helices %s across the chain junction' % helices(log))

    for f in failures:
        print('FAIL:', f)
    print('%d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
