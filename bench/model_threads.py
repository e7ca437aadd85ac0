#!/usr/bin/python3
"""Time of one model on 1, 2 and 4 threads, beside ProMod3's on one core.

Two targets, each made of real chains from ../shared/data modelled on a
homologous template chain (the chains one after another, chain breaks
between them; the template chains in one atom file, 100 A apart, so that
they neither clash nor give restraints across chains):
  300   two myoglobins, 304 residues;
  3000  19 chains of 13 families, 3,036 residues.
Each target chain is aligned to its template chain by EMBOSS needle, as
bench/model_quality.py does. Our model is built by tessarin model (run through
scripts/model.sh) from that alignment as it stands (--no-realign), with
TESSARIN_THREADS = N and pinned by taskset to N processors of the list
given (--cpus, default 4-7: its first N); ProMod3's by promod build-model
from the same alignments (one per chain), pinned to the first processor.
The runs alternate (1, 2, 4 threads, ProMod3, then again); the medians of
the wall times and of the processor times (user + system, every thread's)
are printed, with the speed-up of the wall time over one thread.

With --models N, each run builds N models of the target (tessarin model
--models N) on all the processors of --cpus, once for each value of --jobs
(default 1 and N: the models one after another, then side by side), with
TESSARIN_THREADS unset so that the program shares the cores out itself;
the speed-up is over the first --jobs value, and ProMod3 is not run.

usage: /usr/bin/python3 bench/model_threads.py [--runs N] [--cpus LIST]
           [--threads 1,2,4] [--ours-only] [--program PATH]
           [--models N [--jobs 1,4]] [300|3000 ...]
The data folder is TESSARIN_DATA, else ../shared/data beside the checkout.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model_quality as mq  # noqa: E402  (chain_atoms, write_chain, needle)
from model_time import median2, timed  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(os.environ.get('TESSARIN_DATA', os.path.join(ROOT, '..', 'shared', 'data')),
                    'structures')

# (target file, chain), (template file, chain)
TARGETS = {
    '300': [
        (('1DWR.pdb', 'A'), ('1A6M.pdb', 'A')),
        (('1JAS.pdb', 'A'), ('1JBB.pdb', 'A')),
    ],
    '3000': [
        (('1DWR.pdb', 'A'), ('1A6M.pdb', 'A')),
        (('2HHB.pdb', 'A'), ('1A6M.pdb', 'A')),
        (('2HHB.pdb', 'B'), ('1DWR.pdb', 'A')),
        (('1LZ1.pdb', 'A'), ('4LZT.pdb', 'A')),
        (('2TGA.pdb', 'A'), ('1TRN_A.pdb', 'A')),
        (('1FXY_A.pdb', 'A'), ('1HJ8_A.pdb', 'A')),
        (('1PPO.pdb', 'A'), ('1PPN.pdb', 'A')),
        (('1HRC.pdb', 'A'), ('1LFM_A.pdb', 'A')),
        (('1YEB.pdb', ' '), ('1U74_D.pdb', 'D')),
        (('1ERT.pdb', 'A'), ('2TRX.pdb', 'A')),
        (('1KTE.pdb', 'A'), ('1JHB.pdb', 'A')),
        (('1JAS.pdb', 'A'), ('1JBB.pdb', 'A')),
        (('4PTI.pdb', 'A'), ('1D0D.pdb', 'B')),
        (('1PK4_kringle.pdb', 'F'), ('1PKR_kringle.pdb', 'E')),
        (('1DSB.pdb', 'A'), ('1BED.pdb', 'A')),
        (('1XNB.pdb', 'A'), ('1QH7.pdb', 'A')),
        (('1EX3.pdb', 'A'), ('2TGA.pdb', 'A')),
        (('1THE.pdb', 'A'), ('1PPN.pdb', 'A')),
        (('1PPF.pdb', 'E'), ('1FXY_A.pdb', 'A')),
    ],
}
CHAIN_IDS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'


def place(lines, chain, k):
    """The chain's atoms under chain id `chain`, centred 100 A * k along x."""
    xyz = [[float(l[30:38]), float(l[38:46]), float(l[46:54])] for l in lines]
    centre = [sum(c[i] for c in xyz) / len(xyz) for i in range(3)]
    shift = [100.0 * k - centre[0], -centre[1], -centre[2]]
    return ['%s%s%s%8.3f%8.3f%8.3f%s' % (l[:21], chain, l[22:30], c[0] + shift[0], c[1] + shift[1],
                                         c[2] + shift[2], l[54:]) for l, c in zip(lines, xyz)]


def make_inputs(name, work):
    """Writes template.pdb, aln.pir and one FASTA alignment per chain
    (chainK.fasta, the template named template.X for its chain X); returns
    the PIR file, the FASTA files and the target's residue count."""
    tpl_lines, trg_rows, tpl_rows, fastas = [], [], [], []
    first = last = None
    for k, ((tfile, tchain), (pfile, pchain)) in enumerate(TARGETS[name]):
        chain = CHAIN_IDS[k]
        _, tseq, _ = mq.chain_atoms(os.path.join(DATA, tfile), tchain)
        plines, pseq, pnum = mq.chain_atoms(os.path.join(DATA, pfile), pchain)
        atrg, atpl = mq.needle(tseq, pseq, work)
        trg_rows.append(atrg)
        tpl_rows.append(atpl)
        tpl_lines += place(plines, chain, k) + ['TER\n']
        first = first or pnum[0]
        last = pnum[-1]
        fasta = os.path.join(work, 'chain%d.fasta' % k)
        with open(fasta, 'w') as f:
            f.write('>target\n%s\n>template.%s\n%s\n' % (atrg, chain, atpl))
        fastas.append(fasta)
    mq.write_chain(tpl_lines, os.path.join(work, 'template.pdb'))
    pir = os.path.join(work, 'aln.pir')
    end_chain = CHAIN_IDS[len(TARGETS[name]) - 1]
    with open(pir, 'w') as f:
        f.write('>P1;template\nstructureX:template.pdb:%s:A:%s:%s:template::-1.00:-1.00\n%s*\n' %
                (first, last, end_chain, '/'.join(tpl_rows)))
        f.write('>P1;target\nsequence:target:::::target::-1.00:-1.00\n%s*\n' % '/'.join(trg_rows))
    return pir, fastas, sum(len(r.replace('-', '')) for r in trg_rows)


def main():
    args = sys.argv[1:]
    runs, cpus, threads, peer, program, models, jobs = 3, '4-7', [1, 2, 4], True, '', 1, []
    while args and args[0].startswith('--'):
        if args[0] == '--runs':
            runs, args = int(args[1]), args[2:]
        elif args[0] == '--cpus':
            cpus, args = args[1], args[2:]
        elif args[0] == '--threads':
            threads, args = [int(t) for t in args[1].split(',')], args[2:]
        elif args[0] == '--program':
            program, args = args[1], args[2:]
        elif args[0] == '--models':
            models, args = int(args[1]), args[2:]
        elif args[0] == '--jobs':
            jobs, args = [int(j) for j in args[1].split(',')], args[2:]
        elif args[0] == '--ours-only':
            peer, args = False, args[1:]
        else:
            sys.exit(__doc__)
    program = program or os.path.join(ROOT, 'build', 'interpreter', 'tessarin')
    names = args or ['300', '3000']
    if any(n not in TARGETS for n in names):
        sys.exit(__doc__)
    # The processor list, expanded: "4-7" or "0,2,4,6".
    cpu_list = []
    for part in cpus.split(','):
        lo, _, hi = part.partition('-')
        cpu_list += list(range(int(lo), int(hi or lo) + 1))
    if models > 1:
        # Each setting is a count of jobs; every run has all the processors.
        threads, peer = jobs or [1, models], False
    elif max(threads) > len(cpu_list):
        sys.exit('model_threads.py: %d threads need as many processors in --cpus' % max(threads))
    env_pm = dict(os.environ, PATH='/usr/bin:' + os.environ.get('PATH', ''))
    for name in names:
        work = tempfile.mkdtemp(prefix='model_threads.')
        pir, fastas, nres = make_inputs(name, work)
        times = {t: [] for t in threads}
        peer_times = []
        for _ in range(runs):
            for t in threads:
                env = dict(os.environ, TESSARIN_THREADS=str(t))
                options = ['--no-realign']
                pin = ['taskset', '-c', ','.join(str(c) for c in cpu_list[:t])]
                if models > 1:
                    env.pop('TESSARIN_THREADS')
                    options += ['--models', str(models), '--jobs', str(t)]
                    pin = ['taskset', '-c', ','.join(str(c) for c in cpu_list)]
                if program:
                    env['TESSARIN'] = program
                out = os.path.join(work, 'ours_%d.pdb' % t)
                tm, proc = timed(pin + ['bash', os.path.join(ROOT, 'scripts', 'model.sh')] + options +
                                 [pir, 'target', out, work], env=env)
                if proc.returncode != 0:
                    sys.exit('model.sh failed on %s:\n%s' % (name, proc.stderr[-2000:]))
                times[t].append(tm)
            if peer:
                cmd = ['taskset', '-c', str(cpu_list[0]), 'promod', 'build-model', '-o',
                       os.path.join(work, 'promod.pdb'), '-p', os.path.join(work, 'template.pdb')]
                cmd += [a for f in fastas for a in ('-f', f)]
                tm, proc = timed(cmd, env=env_pm, cwd=work)
                if proc.returncode != 0:
                    sys.exit('promod build-model failed on %s:\n%s' % (name, proc.stderr[-2000:]))
                peer_times.append(tm)
        print('target %s: %d residues in %d chains, median of %d runs (processors %s)' % (
            name, nres, len(TARGETS[name]), runs, cpus))
        print('  %-34s %8s %8s %9s' % ('program', 'wall s', 'cpu s', 'speed-up'))
        base = median2(times[threads[0]])[0]
        for t in threads:
            wall, cpu = median2(times[t])
            if models > 1:
                label = 'tessarin, %d models, --jobs %d' % (models, t)
            else:
                label = 'tessarin, %d thread%s' % (t, 's' if t > 1 else '')
            print('  %-34s %8.2f %8.2f %8.2fx' % (label, wall, cpu, base / wall))
        if peer:
            wall, cpu = median2(peer_times)
            print('  %-34s %8.2f %8.2f' % ('promod3 build-model, 1 core', wall, cpu))
        sys.stdout.flush()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
