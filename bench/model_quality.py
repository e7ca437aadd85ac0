#!/usr/bin/python3
"""Model quality beside ProMod3 on the visible structure pairs.

For each pair (target, template) of ../shared/data:
  - the target and template sequences are read from the ATOM records and
    aligned with EMBOSS needle (defaults: EBLOSUM62, gap open 10, extend 0.5),
    as a user would;
  - our model is built with scripts/model.sh from that alignment in PIR form;
  - ProMod3 builds its model (promod build-model) from the same alignment in
    FASTA form and the same template chain;
  - both models are scored against the native structure with TMscore
    (Debian tm-align): TM-score, GDT-TS, RMSD; and by the side chains: the
    share of the native's residues with a chi1 angle whose model chi1 lies
    within 40 degrees of the native one (a residue left out of the model
    counts as a miss);
  - wall time and peak memory of both come from /usr/bin/time.

usage: /usr/bin/python3 bench/model_quality.py [--keep DIR] [--check] [--low] [--ours]
                                              [--realign] [--models N] [PAIR ...]
PAIR names one of the pairs below (default: the two of PAIRS; --check adds
CHECK_PAIRS, --low LOW_PAIRS); --ours builds and scores our models only;
--realign has model.sh align the target to the template again (ALIGN2D)
before modelling; --models N builds N models from different random starts
and scores each (a row per model, the model model.sh picks marked "best"),
and prints the Spearman rank correlation of the objective function with
the TM-score over each pair's models.
"""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The structures of the shared data (TESSARIN_DATA names the data directory
# when the checkout does not sit beside it, as a git worktree does not).
DATA = os.path.join(os.environ.get('TESSARIN_DATA', os.path.join(ROOT, '..', 'shared', 'data')),
                    'structures')

THREE = {'ALA': 'A', 'ARG': 'R', 'ASN': 'N', 'ASP': 'D', 'CYS': 'C', 'GLN': 'Q', 'GLU': 'E',
         'GLY': 'G', 'HIS': 'H', 'ILE': 'I', 'LEU': 'L', 'LYS': 'K', 'MET': 'M', 'PHE': 'F',
         'PRO': 'P', 'SER': 'S', 'THR': 'T', 'TRP': 'W', 'TYR': 'Y', 'VAL': 'V', 'MSE': 'M'}

# name: (target file, target chain, template file, template chain)
PAIRS = {
    '4HHB_B-from-4HHB_A': ('4HHB.pdb', 'B', '4HHB.pdb', 'A'),
    '1A4V-from-4LZT': ('1A4V.pdb', 'A', '4LZT.pdb', 'A'),
}
# Further pairs over the range of identities (--check runs them too): a
# change that helps the two pairs above and hurts these shows here.
CHECK_PAIRS = {
    '1A6M-from-4HHB_A': ('1A6M.pdb', 'A', '4HHB.pdb', 'A'),
    '1DWR-from-1A6M': ('1DWR.pdb', 'A', '1A6M.pdb', 'A'),
    '1PPO-from-1PPN': ('1PPO.pdb', 'A', '1PPN.pdb', 'A'),
    '1A4V-from-135L': ('1A4V.pdb', 'A', '135L.pdb', 'A'),
    '2TRX-from-2O89': ('2TRX.pdb', 'A', '2O89.pdb', 'A'),
    '1XNB-from-1QH7': ('1XNB.pdb', 'A', '1QH7.pdb', 'A'),
}
# Pairs below 40 % identity (needle), where a sequence alignment misplaces
# segments (--low runs them).
LOW_PAIRS = {
    '2O89-from-1ERT': ('2O89.pdb', 'A', '1ERT.pdb', 'A'),
    '3EBX-from-1KXI': ('3EBX.pdb', 'A', '1KXI.pdb', 'A'),
    '4PTI-from-1ADZ': ('4PTI.pdb', 'A', '1ADZ.pdb', 'A'),
    '1PKR-from-1KDU': ('1PKR_kringle.pdb', 'E', '1KDU_kringle.pdb', 'D'),
    '2TRX-from-1ERT': ('2TRX.pdb', 'A', '1ERT.pdb', 'A'),
}


def chain_atoms(path, chain):
    """ATOM records of one chain of the first model (first altloc only), and
    the one-letter sequence of its residues."""
    lines, seq, seen, numbers = [], [], set(), []
    with open(path) as f:
        for line in f:
            if line.startswith('ENDMDL'):
                break
            if not line.startswith('ATOM') or line[21] != chain:
                continue
            if line[16] not in ' A':
                continue
            res = line[17:20]
            if res not in THREE:
                continue
            key = line[22:27]
            if key not in seen:
                seen.add(key)
                seq.append(THREE[res])
                numbers.append(key.strip())
            lines.append(line[:16] + ' ' + line[17:])
    return lines, ''.join(seq), numbers


def write_chain(lines, path):
    with open(path, 'w') as f:
        f.writelines(lines)
        f.write('END\n')


def needle(target, template, work):
    a, b, out = (os.path.join(work, n) for n in ('trg.fa', 'tpl.fa', 'needle.fa'))
    with open(a, 'w') as f:
        f.write('>target\n%s\n' % target)
    with open(b, 'w') as f:
        f.write('>template\n%s\n' % template)
    subprocess.run(['needle', '-asequence', a, '-bsequence', b, '-gapopen', '10',
                    '-gapextend', '0.5', '-aformat', 'fasta', '-outfile', out, '-auto'],
                   check=True, capture_output=True)
    seqs, name = {}, None
    with open(out) as f:
        for line in f:
            line = line.strip()
            if line.startswith('>'):
                name = line[1:].split()[0]
                seqs[name] = ''
            elif name:
                seqs[name] += line
    return seqs['target'], seqs['template']


def timed(cmd, env=None, cwd=None):
    """Runs cmd under /usr/bin/time; wall seconds, peak memory (MB), status."""
    tf = tempfile.NamedTemporaryFile(delete=False)
    tf.close()
    proc = subprocess.run(['/usr/bin/time', '-f', '%e %M', '-o', tf.name] + cmd, env=env,
                          cwd=cwd, capture_output=True, text=True)
    with open(tf.name) as f:
        last = f.read().strip().split('\n')[-1].split()
    os.unlink(tf.name)
    return float(last[0]), float(last[1]) / 1024.0, proc


def tmscore(model, native):
    out = subprocess.run(['TMscore', model, native], capture_output=True, text=True).stdout
    tm = re.search(r'TM-score\s*=\s*([0-9.]+)', out)
    gdt = re.search(r'GDT-TS-score\s*=\s*([0-9.]+)', out)
    rmsd = re.search(r'RMSD of  the common residues\s*=\s*([0-9.]+)', out)
    return (float(tm.group(1)) if tm else float('nan'), float(gdt.group(1)) if gdt else float('nan'),
            float(rmsd.group(1)) if rmsd else float('nan'))


# The atom that closes chi1 (N-CA-CB-X) of each residue type.
CHI1_GAMMA = {'ARG': 'CG', 'ASN': 'CG', 'ASP': 'CG', 'CYS': 'SG', 'GLN': 'CG', 'GLU': 'CG',
              'HIS': 'CG', 'ILE': 'CG1', 'LEU': 'CG', 'LYS': 'CG', 'MET': 'CG', 'MSE': 'CG',
              'PHE': 'CG', 'PRO': 'CG', 'SER': 'OG', 'THR': 'OG1', 'TRP': 'CG', 'TYR': 'CG',
              'VAL': 'CG1'}


def residues(path):
    """[(residue number, residue name, {atom name: xyz})] of the residues of
    the first model, in file order (first altloc only)."""
    out, keys = [], {}
    with open(path) as f:
        for line in f:
            if line.startswith('ENDMDL'):
                break
            if not line.startswith('ATOM') or line[16] not in ' A':
                continue
            key = line[17:27]
            if key not in keys:
                keys[key] = len(out)
                out.append((int(line[22:26]), line[17:20], {}))
            out[keys[key]][2][line[12:16].strip()] = tuple(
                float(line[c:c + 8]) for c in (30, 38, 46))
    return out


def dihedral(a, b, c, d):
    def sub(u, v):
        return (u[0] - v[0], u[1] - v[1], u[2] - v[2])

    def cross(u, v):
        return (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])

    def dot(u, v):
        return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]
    b1, b2, b3 = sub(b, a), sub(c, b), sub(d, c)
    n2 = cross(b2, b3)
    return math.degrees(math.atan2(math.sqrt(dot(b2, b2)) * dot(b1, n2), dot(cross(b1, b2), n2)))


def chi1_agreement(model, native):
    """Share of the native's residues with a chi1 whose model chi1 is within
    40 degrees of it. Both programs number the model's residues 1, 2, ... along
    the target sequence: model residue k is the native's k-th residue. A
    residue the model lacks counts as a miss; NaN when residue types differ."""
    by_number = {number: (name, atoms) for number, name, atoms in residues(model)}
    good = total = 0
    for k, (_, name, an) in enumerate(residues(native), 1):
        names = ('N', 'CA', 'CB', CHI1_GAMMA.get(name))
        if names[3] is None or not all(n in an for n in names):
            continue
        total += 1
        if k not in by_number:
            continue
        mname, am = by_number[k]
        if mname != name:
            return float('nan')
        if all(n in am for n in names):
            diff = abs(dihedral(*(am[n] for n in names)) - dihedral(*(an[n] for n in names)))
            good += min(diff, 360.0 - diff) <= 40.0
    return good / total if total else float('nan')


def score(model, native):
    """TM-score, GDT-TS, RMSD and chi1 agreement of a model."""
    return tmscore(model, native) + (chi1_agreement(model, native),)


def spearman(a, b):
    """Spearman rank correlation of two lists (ties take their mean rank)."""
    def ranks(v):
        order = sorted(range(len(v)), key=lambda i: v[i])
        r = [0.0] * len(v)
        i = 0
        while i < len(order):
            j = i
            while j + 1 < len(order) and v[order[j + 1]] == v[order[i]]:
                j += 1
            for k in range(i, j + 1):
                r[order[k]] = (i + j) / 2.0
            i = j + 1
        return r
    ra, rb = ranks(a), ranks(b)
    ma, mb = sum(ra) / len(ra), sum(rb) / len(rb)
    num = sum((x - ma) * (y - mb) for x, y in zip(ra, rb))
    den = math.sqrt(sum((x - ma) ** 2 for x in ra) * sum((y - mb) ** 2 for y in rb))
    return num / den if den else float('nan')


def objective(model):
    """The objective function in the model's REMARK line."""
    with open(model) as f:
        for line in f:
            if 'OBJECTIVE FUNCTION:' in line:
                return float(line.split()[-1])
    return float('nan')


def write_pir(work, pnum, pchain, atrg, atpl):
    """Our alignment (work/aln.pir): the template entry (its chain of the
    template file, residues numbered pnum), the target last."""
    pir = os.path.join(work, 'aln.pir')
    with open(pir, 'w') as f:
        f.write('>P1;template\nstructureX:template.pdb:%s:%s:%s:%s:template::-1.00:-1.00\n%s*\n' %
                (pnum[0], pchain, pnum[-1], pchain, atpl))
        f.write('>P1;target\nsequence:target:::::target::-1.00:-1.00\n%s*\n' % atrg)
    return pir


def run_pair(name, work, peer=True, options=(), nmodels=1):
    """Our model's and ProMod3's quality, time and memory; with several
    models, the per-model list [(objective, quality)] and the best one's
    number are appended to ours."""
    tfile, tchain, pfile, pchain = {**PAIRS, **CHECK_PAIRS, **LOW_PAIRS}[name]
    tlines, tseq, _ = chain_atoms(os.path.join(DATA, tfile), tchain)
    plines, pseq, pnum = chain_atoms(os.path.join(DATA, pfile), pchain)
    native = os.path.join(work, 'native.pdb')
    template = os.path.join(work, 'template.pdb')
    write_chain(tlines, native)
    write_chain(plines, template)
    atrg, atpl = needle(tseq, pseq, work)

    pir = write_pir(work, pnum, pchain, atrg, atpl)
    ours = os.path.join(work, 'ours.pdb')
    extra = list(options) + (['--models', str(nmodels)] if nmodels > 1 else [])
    t_ours, m_ours, proc = timed(['bash', os.path.join(ROOT, 'scripts', 'model.sh')] + extra +
                                 [pir, 'target', ours, work])
    if proc.returncode != 0 or not os.path.exists(ours):
        sys.stderr.write(proc.stdout[-3000:] + proc.stderr[-2000:])
        q_ours = (float('nan'),) * 4
    else:
        q_ours = score(ours, native)
    if nmodels > 1:
        each = [(objective(os.path.join(work, 'ours.%d.pdb' % k)),
                 score(os.path.join(work, 'ours.%d.pdb' % k), native)) for k in range(1, nmodels + 1)]
        best = re.search(r'^best: (\d+)', open(ours + '.table').read(), re.M)
        q_ours = (q_ours, each, int(best.group(1)) if best else 0)

    if not peer:
        return q_ours, t_ours, m_ours, (float('nan'),) * 4, float('nan'), float('nan')
    fasta = os.path.join(work, 'aln.fasta')
    with open(fasta, 'w') as f:
        f.write('>target\n%s\n>template\n%s\n' % (atrg, atpl))
    theirs = os.path.join(work, 'promod.pdb')
    env = dict(os.environ, PATH='/usr/bin:' + os.environ.get('PATH', ''))
    t_pm, m_pm, proc = timed(['promod', 'build-model', '-f', fasta, '-p', template, '-o', theirs],
                             env=env, cwd=work)
    q_pm = score(theirs, native) if proc.returncode == 0 and os.path.exists(theirs) else (float('nan'),) * 4
    return q_ours, t_ours, m_ours, q_pm, t_pm, m_pm


def main():
    args = sys.argv[1:]
    keep, check, low, peer, options, nmodels = None, False, False, True, [], 1
    while args[:1] in (['--keep'], ['--check'], ['--low'], ['--ours'], ['--realign'], ['--models']):
        if args[0] == '--keep':
            keep, args = args[1], args[2:]
        elif args[0] == '--models':
            nmodels, args = int(args[1]), args[2:]
        elif args[0] == '--realign':
            options, args = options + ['--realign'], args[1:]
        else:
            check, low = check or args[0] == '--check', low or args[0] == '--low'
            peer, args = peer and args[0] != '--ours', args[1:]
    names = args or (list(PAIRS) + (list(CHECK_PAIRS) if check else []) +
                     (list(LOW_PAIRS) if low else []))
    print('%-22s %-8s %8s %8s %8s %8s %9s %9s' % ('pair', 'program', 'TM', 'GDT-TS', 'RMSD', 'chi1', 'wall s',
                                                'peak MB'))
    for name in names:
        work = os.path.join(keep, name) if keep else tempfile.mkdtemp(prefix='mq_')
        os.makedirs(work, exist_ok=True)
        q_o, t_o, m_o, q_p, t_p, m_p = run_pair(name, work, peer, options, nmodels)
        row = '%-22s %-8s %8.4f %8.4f %8.3f %8.3f %9.2f %9.1f'
        if nmodels > 1:
            q_o, each, best = q_o
            for k, (value, q) in enumerate(each, 1):
                print('%-22s %-8s %8.4f %8.4f %8.3f %8.3f %9s %9s objective %.2f%s' % (
                    (name, 'model %d' % k) + q + ('', '', value, ' best' if k == best else '')))
            print('%-22s %-8s Spearman(objective, TM) %.3f; TM of the best %.4f, of the first %.4f, '
                  'mean %.4f' % (name, '', spearman([-v for v, _ in each], [q[0] for _, q in each]),
                                 each[best - 1][1][0] if best else float('nan'), each[0][1][0],
                                 sum(q[0] for _, q in each) / len(each)), flush=True)
        print(row % ((name, 'tessarin') + q_o + (t_o, m_o)), flush=True)
        if peer:
            print(row % ((name, 'promod3') + q_p + (t_p, m_p)), flush=True)
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
