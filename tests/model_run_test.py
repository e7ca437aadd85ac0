#!/usr/bin/python3
"""The modelling run end to end: scripts/model.sh with examples/model.top.

- The shipped example (1A4V from 4LZT): exit status 0, every target residue
  in the model under chain A numbered from 1, sound stereochemistry (trans
  peptides, no heavy atoms on top of each other), time and memory in the
  log; when ../shared/data is there, the fold of the native within 4 A.
- A two-chain target (the 4LZT template cut into two chains): both chains
  kept, with the identifiers of the target's PIR header or, without them, A
  and B, each numbered from 1.
- Refusals: no such target entry, no template entry, a name with a quote.

usage: model_run_test.py PROGRAM LIBS_LIB WORK_DIR
"""
import os
import shutil
import subprocess
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLES = os.path.join(ROOT, 'examples')
NATIVE = os.path.join(ROOT, '..', 'shared', 'data', 'structures', '1A4V.pdb')


def model_sh(env, *args):
    return subprocess.run(['bash', os.path.join(ROOT, 'scripts', 'model.sh')] + list(args), env=env,
                          capture_output=True, text=True, timeout=600)


def atoms(path, record='ATOM'):
    """(chain, residue number, residue name, atom name, xyz) of the atom records."""
    out = []
    for line in open(path):
        if line.startswith(record):
            out.append((line[21], int(line[22:26]), line[17:20], line[12:16].strip(),
                        np.array([float(line[30:38]), float(line[38:46]), float(line[46:54])])))
    return out


def residues(model):
    """(chain, number) of the model's residues in order."""
    return list(dict.fromkeys((c, n) for c, n, _, _, _ in model))


def geometry_faults(model):
    """CA-CA distances of consecutive residues of a chain away from a trans
    peptide (3.8 A; a cis peptide gives 2.9 A), and heavy atoms of residues two or more apart closer
    than 2.2 A (disulfide SG pairs excepted)."""
    faults = []
    ca = [(c, n, x) for c, n, _, a, x in model if a == 'CA']
    for (c1, n1, x1), (c2, n2, x2) in zip(ca, ca[1:]):
        d = np.linalg.norm(x1 - x2)
        if c1 == c2 and not 3.5 <= d <= 4.2:
            faults.append('CA %s%d-%s%d %.2f' % (c1, n1, c2, n2, d))
    index = {key: i for i, key in enumerate(residues(model))}
    xyz = np.array([x for *_, x in model])
    res = np.array([index[(c, n)] for c, n, *_ in model])
    names = [a for _, _, _, a, _ in model]
    for i in range(len(model)):
        d = np.linalg.norm(xyz[i + 1:] - xyz[i], axis=1)
        for j in np.nonzero((d < 2.2) & (np.abs(res[i + 1:] - res[i]) >= 2))[0] + i + 1:
            if not (names[i] == 'SG' and names[j] == 'SG'):
                faults.append('%s %d - %s %d %.2f' % (names[i], res[i] + 1, names[j], res[j] + 1,
                                                      np.linalg.norm(xyz[i] - xyz[j])))
    return faults


def within_4a(model, native):
    """Share of the native's CA atoms within 4 A of the model's after an
    iterated least-squares fit on the residues that lie close (model residue
    k is the native's k-th residue)."""
    m = np.array([x for _, _, _, a, x in model if a == 'CA'])
    seen, n = set(), []
    for line in open(native):
        if line.startswith('ENDMDL'):
            break
        if line.startswith('ATOM') and line[12:16] == ' CA ' and line[16] in ' A' and line[21] == 'A':
            if line[22:27] not in seen:
                seen.add(line[22:27])
                n.append([float(line[30:38]), float(line[38:46]), float(line[46:54])])
    n = np.array(n)
    if len(n) != len(m):
        return 0.0
    use = np.ones(len(m), bool)
    for _ in range(5):
        pm, pn = m[use].mean(0), n[use].mean(0)
        u, _, vt = np.linalg.svd((m[use] - pm).T @ (n[use] - pn))
        d = np.sign(np.linalg.det(vt.T @ u.T))
        r = vt.T @ np.diag([1, 1, d]) @ u.T
        dist = np.linalg.norm((m - pm) @ r.T + pn - n, axis=1)
        use = dist < 4.0
    return float(use.mean())


def two_chain_files(work, target_header):
    """The example template cut after residue 64 into chains A and B, and a
    PIR alignment of a target of the same sequence with one chain break."""
    lines = [l for l in open(os.path.join(EXAMPLES, '4LZT_A.pdb')) if l.startswith('ATOM')]
    seq, seen = [], set()
    one = {'ALA': 'A', 'ARG': 'R', 'ASN': 'N', 'ASP': 'D', 'CYS': 'C', 'GLN': 'Q', 'GLU': 'E',
           'GLY': 'G', 'HIS': 'H', 'ILE': 'I', 'LEU': 'L', 'LYS': 'K', 'MET': 'M', 'PHE': 'F',
           'PRO': 'P', 'SER': 'S', 'THR': 'T', 'TRP': 'W', 'TYR': 'Y', 'VAL': 'V'}
    with open(os.path.join(work, 'two.pdb'), 'w') as f:
        for l in lines:
            number = int(l[22:26])
            if number not in seen:
                seen.add(number)
                seq.append(one[l[17:20]])
            f.write(l[:21] + ('A' if number <= 64 else 'B') + l[22:])
        f.write('END\n')
    chains = ''.join(seq[:64]) + '/' + ''.join(seq[64:])
    with open(os.path.join(work, 'two.ali'), 'w') as f:
        f.write('>P1;two\nstructureX:two.pdb:1:A:129:B:lysozyme::-1.00:-1.00\n%s*\n' % chains)
        f.write('>P1;target\n%s\n%s*\n' % (target_header, chains))
    return os.path.join(work, 'two.ali')


def main():
    program, libs_lib, work = [os.path.abspath(a) for a in sys.argv[1:4]]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, TESSARIN=program, LIBS_LIB6v1=libs_lib)
    failures = []

    def check(what, ok):
        if not ok:
            failures.append(what)

    # The shipped example.
    out = os.path.join(work, '1A4V.pdb')
    proc = model_sh(env, os.path.join(EXAMPLES, 'lysozyme.ali'), '1A4V', out, EXAMPLES)
    check('example: status %d %s' % (proc.returncode, proc.stderr[-500:]), proc.returncode == 0)
    if proc.returncode == 0:
        model = atoms(out)
        check('example: residues %s' % residues(model)[:3],
              residues(model) == [('A', k) for k in range(1, 124)])
        faults = geometry_faults(model)
        check('example: geometry %s' % faults[:5], not faults)
        log = open(out + '.log').read()
        check('example: time and memory in the log', 'Wall time' in log and 'Peak memory' in log)
        if os.path.exists(NATIVE):
            share = within_4a(model, NATIVE)
            check('example: CA within 4 A of the native %.3f' % share, share >= 0.85)

    # Two chains, with and without chain identifiers in the target's header.
    for header, ids in (('sequence:target:1:C:65:D:::-1.00:-1.00', 'CD'),
                        ('sequence:target:::::::-1.00:-1.00', 'AB')):
        aln = two_chain_files(work, header)
        out = os.path.join(work, 'two_%s.pdb' % ids)
        proc = model_sh(env, aln, 'target', out)
        check('two chains %s: status %d %s' % (ids, proc.returncode, proc.stderr[-500:]),
              proc.returncode == 0)
        if proc.returncode == 0:
            expected = [(ids[0], k) for k in range(1, 65)] + [(ids[1], k) for k in range(1, 66)]
            got = residues(atoms(out))
            check('two chains %s: residues %s ... %s' % (ids, got[:2], got[63:66]), got == expected)

    # Refusals: exit status 2 and no model.
    aln = os.path.join(EXAMPLES, 'lysozyme.ali')
    lone = os.path.join(work, 'lone.ali')
    with open(lone, 'w') as f:
        f.write('>P1;target\nsequence:target:::::::-1.00:-1.00\nKVFGRCELAAAMKRHGLDNYRG*\n')
    for what, args in (('no target entry', (aln, 'NONE', os.path.join(work, 'x.pdb'))),
                       ('no template entry', (lone, 'target', os.path.join(work, 'x.pdb'))),
                       ('quote in a name', (aln, '1A4V', os.path.join(work, "it's.pdb")))):
        proc = model_sh(env, *args)
        check('%s: status %d' % (what, proc.returncode), proc.returncode == 2)
        check('%s: a model written' % what, not os.path.exists(args[2]))

    for f in failures:
        print('FAIL:', f)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
