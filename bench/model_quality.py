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
    (Debian tm-align): TM-score, GDT-TS, RMSD;
  - wall time and peak memory of both come from /usr/bin/time.

usage: /usr/bin/python3 bench/model_quality.py [--keep DIR] [PAIR ...]
PAIR names one of the pairs below (default: all of them).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, '..', 'shared', 'data', 'structures')

THREE = {'ALA': 'A', 'ARG': 'R', 'ASN': 'N', 'ASP': 'D', 'CYS': 'C', 'GLN': 'Q', 'GLU': 'E',
         'GLY': 'G', 'HIS': 'H', 'ILE': 'I', 'LEU': 'L', 'LYS': 'K', 'MET': 'M', 'PHE': 'F',
         'PRO': 'P', 'SER': 'S', 'THR': 'T', 'TRP': 'W', 'TYR': 'Y', 'VAL': 'V', 'MSE': 'M'}

# name: (target file, target chain, template file, template chain)
PAIRS = {
    '4HHB_B-from-4HHB_A': ('4HHB.pdb', 'B', '4HHB.pdb', 'A'),
    '1A4V-from-4LZT': ('1A4V.pdb', 'A', '4LZT.pdb', 'A'),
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


def run_pair(name, work):
    tfile, tchain, pfile, pchain = PAIRS[name]
    tlines, tseq, _ = chain_atoms(os.path.join(DATA, tfile), tchain)
    plines, pseq, pnum = chain_atoms(os.path.join(DATA, pfile), pchain)
    native = os.path.join(work, 'native.pdb')
    template = os.path.join(work, 'template.pdb')
    write_chain(tlines, native)
    write_chain(plines, template)
    atrg, atpl = needle(tseq, pseq, work)

    # Our alignment: the template entry (its chain of the template file), the
    # target last.
    pir = os.path.join(work, 'aln.pir')
    with open(pir, 'w') as f:
        f.write('>P1;template\nstructureX:template.pdb:%s:%s:%s:%s:template::-1.00:-1.00\n%s*\n' %
                (pnum[0], pchain, pnum[-1], pchain, atpl))
        f.write('>P1;target\nsequence:target:::::target::-1.00:-1.00\n%s*\n' % atrg)
    ours = os.path.join(work, 'ours.pdb')
    t_ours, m_ours, proc = timed(['bash', os.path.join(ROOT, 'scripts', 'model.sh'), pir, 'target',
                                  ours, work])
    if proc.returncode != 0 or not os.path.exists(ours):
        sys.stderr.write(proc.stdout[-3000:] + proc.stderr[-2000:])
        q_ours = (float('nan'),) * 3
    else:
        q_ours = tmscore(ours, native)

    fasta = os.path.join(work, 'aln.fasta')
    with open(fasta, 'w') as f:
        f.write('>target\n%s\n>template\n%s\n' % (atrg, atpl))
    theirs = os.path.join(work, 'promod.pdb')
    env = dict(os.environ, PATH='/usr/bin:' + os.environ.get('PATH', ''))
    t_pm, m_pm, proc = timed(['promod', 'build-model', '-f', fasta, '-p', template, '-o', theirs],
                             env=env, cwd=work)
    q_pm = tmscore(theirs, native) if proc.returncode == 0 and os.path.exists(theirs) else (float('nan'),) * 3
    return q_ours, t_ours, m_ours, q_pm, t_pm, m_pm


def main():
    args = sys.argv[1:]
    keep = None
    if args[:1] == ['--keep']:
        keep, args = args[1], args[2:]
    names = args or list(PAIRS)
    print('%-22s %-8s %8s %8s %8s %9s %9s' % ('pair', 'program', 'TM', 'GDT-TS', 'RMSD', 'wall s', 'peak MB'))
    for name in names:
        work = os.path.join(keep, name) if keep else tempfile.mkdtemp(prefix='mq_')
        os.makedirs(work, exist_ok=True)
        q_o, t_o, m_o, q_p, t_p, m_p = run_pair(name, work)
        print('%-22s %-8s %8.4f %8.4f %8.3f %9.2f %9.1f' % ((name, 'tessarin') + q_o + (t_o, m_o)))
        print('%-22s %-8s %8.4f %8.4f %8.3f %9.2f %9.1f' % ((name, 'promod3') + q_p + (t_p, m_p)))
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
