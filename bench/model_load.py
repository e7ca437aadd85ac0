#!/usr/bin/python3
"""A model of a target of about 2,000 residues from two templates: time and
peak memory beside the memory report of the run.

The inputs are made here from ../shared/data, nothing of them is kept in the
repository: 16 families of real chains, each giving one target chain and two
template chains (other members of the family). The target is the 16 target
chains one after another (chain breaks between them); each template is one
atom file holding its 16 chains as chains A, B, C, ..., 100 A apart; the three sequences of
each family are aligned by Clustal Omega, and the family alignments are
joined at the chain breaks. The model is built by tessarin model with
lib/model.top from that alignment as it stands (--no-realign), the
memory report switched on (OUTPUT_CONTROL element 5) so that the log shows
the total of the sized arrays after every growth.

Reported: residues, wall and CPU time, the peak resident memory of the
process (/usr/bin/time), the largest total of the memory report, and the
restraints made.

usage: /usr/bin/python3 bench/model_load.py [--keep DIR]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model_quality as mq  # noqa: E402  (chain_atoms, write_chain)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# TESSARIN_DATA names the data directory when the checkout does not sit
# beside it, as a git worktree does not.
DATA = os.path.join(os.environ.get('TESSARIN_DATA', os.path.join(ROOT, '..', 'shared', 'data')), 'structures')

# family: target (file, chain), template 1, template 2
FAMILIES = [
    (('1DWR.pdb', 'A'), ('1A6M.pdb', 'A'), ('4HHB.pdb', 'B')),
    (('2HHB.pdb', 'A'), ('4HHB.pdb', 'A'), ('1HHO.pdb', 'A')),
    (('2HHB.pdb', 'B'), ('4HHB.pdb', 'D'), ('1HHO.pdb', 'B')),
    (('1LZ1.pdb', 'A'), ('4LZT.pdb', 'A'), ('135L.pdb', 'A')),
    (('2TGA.pdb', 'A'), ('1TRN_A.pdb', 'A'), ('1HJ8_A.pdb', 'A')),
    (('1FXY_A.pdb', 'A'), ('1TRN_A.pdb', 'A'), ('2TGA.pdb', 'A')),
    (('1PPO.pdb', 'A'), ('1PPN.pdb', 'A'), ('1THE.pdb', 'A')),
    (('1HRC.pdb', 'A'), ('1LFM_A.pdb', 'A'), ('1U74_D.pdb', 'D')),
    (('1YEB.pdb', ' '), ('1U74_D.pdb', 'D'), ('1LFM_A.pdb', 'A')),
    (('1ERT.pdb', 'A'), ('2TRX.pdb', 'A'), ('2O89.pdb', 'A')),
    (('1KTE.pdb', 'A'), ('1JHB.pdb', 'A'), ('1ERT.pdb', 'A')),
    (('1JAS.pdb', 'A'), ('1JBB.pdb', 'A'), ('1I7K.pdb', 'A')),
    (('4PTI.pdb', 'A'), ('1D0D.pdb', 'B'), ('1ADZ.pdb', 'A')),
    (('1PK4_kringle.pdb', 'F'), ('1PKR_kringle.pdb', 'E'), ('5HPG_A_kringle.pdb', 'H')),
    (('1DSB.pdb', 'A'), ('1BED.pdb', 'A'), ('1BED.pdb', 'A')),
    (('1XNB.pdb', 'A'), ('1QH7.pdb', 'A'), ('1QH7.pdb', 'A')),
]
CHAIN_IDS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'


def clustalo(seqs, work):
    src, out = os.path.join(work, 'fam.fa'), os.path.join(work, 'fam.aln.fa')
    with open(src, 'w') as f:
        for k, s in enumerate(seqs):
            f.write('>s%d\n%s\n' % (k, s))
    subprocess.run(['clustalo', '-i', src, '-o', out, '--force', '--outfmt=fa'], check=True,
                   capture_output=True)
    rows, name = {}, None
    with open(out) as f:
        for line in f:
            line = line.strip()
            if line.startswith('>'):
                name = line[1:]
                rows[name] = ''
            elif name:
                rows[name] += line
    return [rows['s%d' % k] for k in range(len(seqs))]


def place(lines, chain, k):
    """The chain's atoms under a new chain id, moved so that their centre is
    100 A * k along x: the chains of an atom file come from unrelated
    entries, and apart they neither clash nor give inter-chain restraints."""
    xyz = [[float(l[30:38]), float(l[38:46]), float(l[46:54])] for l in lines]
    centre = [sum(c[i] for c in xyz) / len(xyz) for i in range(3)]
    shift = [100.0 * k - centre[0], -centre[1], -centre[2]]
    return ['%s%s%s%8.3f%8.3f%8.3f%s' % (l[:21], chain, l[22:30], c[0] + shift[0], c[1] + shift[1],
                                         c[2] + shift[2], l[54:]) for l, c in zip(lines, xyz)]


def make_inputs(work):
    """Writes tpl1.pdb, tpl2.pdb and load.ali; returns the target's residue count."""
    tpl_lines = [[], []]
    rows = [[], [], []]
    ranges = [[], []]
    for k, family in enumerate(FAMILIES):
        chain = CHAIN_IDS[k]
        got = [mq.chain_atoms(os.path.join(DATA, f), c) for f, c in family]
        aligned = clustalo([g[1] for g in got], work)
        for r in range(3):
            rows[r].append(aligned[r])
        for t in range(2):
            lines, _, numbers = got[t + 1]
            tpl_lines[t] += place(lines, chain, k)
            tpl_lines[t].append('TER\n')
            ranges[t].append((numbers[0], numbers[-1]))
    last = CHAIN_IDS[len(FAMILIES) - 1]
    with open(os.path.join(work, 'load.ali'), 'w') as f:
        for t in range(2):
            mq.write_chain(tpl_lines[t], os.path.join(work, 'tpl%d.pdb' % (t + 1)))
            f.write('>P1;tpl%d\nstructureX:tpl%d:%s:A:%s:%s:templates::-1.00:-1.00\n%s*\n' %
                    (t + 1, t + 1, ranges[t][0][0], ranges[t][-1][1], last, '/'.join(rows[t + 1])))
        f.write('>P1;target\nsequence:target:::::target::-1.00:-1.00\n%s*\n' % '/'.join(rows[0]))
    return sum(len(r.replace('-', '')) for r in rows[0])


def main():
    keep = None
    if '--keep' in sys.argv:
        keep = sys.argv[sys.argv.index('--keep') + 1]
    work = keep or tempfile.mkdtemp(prefix='model_load.')
    os.makedirs(work, exist_ok=True)
    nres = make_inputs(work)

    # lib/model.top with the memory report after every growth.
    with open(os.path.join(ROOT, 'lib', 'model.top')) as f:
        top = f.read()
    top = top.replace('\nREAD_ALIGNMENT\n', '\nSET OUTPUT_CONTROL = 1 0 1 1 1\nREAD_ALIGNMENT\n', 1)
    script = os.path.join(work, 'model.top')
    with open(script, 'w') as f:
        f.write(top)
    env = dict(os.environ, MODEL_SCRIPT=script)
    env.setdefault('LIBS_LIB6v1', os.path.join(ROOT, 'build', 'lib', 'libs.lib'))
    out = os.path.join(work, 'model.pdb')
    program = os.environ.get('TESSARIN') or os.path.join(ROOT, 'build', 'interpreter', 'tessarin')
    proc = subprocess.run([program, 'model', '--no-realign',
                           os.path.join(work, 'load.ali'), 'target', out, work], env=env,
                          capture_output=True, text=True)
    with open(out + '.log', encoding='latin-1') as f:
        log = f.read()
    if proc.returncode != 0:
        sys.stderr.write(proc.stderr + log[-3000:])
        return 1

    def last(pattern, cast=float):
        found = re.findall(pattern, log, re.M)
        return cast(found[-1]) if found else float('nan')

    wall = last(r'^Wall time \[seconds\]: ([0-9.]+)')
    peak_mb = last(r'^Peak memory \[kB\]: (\d+)') / 1024.0
    cpu = last(r'^Total CPU time \[seconds\] +: +([0-9.]+)')
    report = [float(m) for m in re.findall(
        r'^Dynamically allocated memory at .*\]: +\d+ +[0-9.]+ +([0-9.]+)', log, re.M)]
    restraints = last(r'^make_re_422_> Restraints before, now: +\d+ +(\d+)', int)
    with open(out) as f:
        model_res = len({(l[21], l[22:27]) for l in f if l.startswith('ATOM') and l[12:16] == ' CA '})
    print('target residues %d in %d chains, model residues %d' % (nres, len(FAMILIES), model_res))
    print('wall %.1f s, CPU %.1f s, peak resident memory %.1f MB' % (wall, cpu, peak_mb))
    print('memory report: largest total %.1f MB (%d reports), at finish %.1f MB' %
          (max(report), len(report), report[-1]))
    print('restraints %s' % restraints)
    if not keep:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
