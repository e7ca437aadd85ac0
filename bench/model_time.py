#!/usr/bin/python3
"""Time of one model beside ProMod3's, both pinned to one core.

The pair (default: bovine chymotrypsinogen 1EX3, 245 residues, from bovine
trypsinogen 2TGA, the largest single chains of the shared data) is aligned
with EMBOSS needle as bench/model_quality.py does; our model is built with
scripts/model.sh (TESSARIN names the program, so that two builds can be set
side by side), ProMod3's with promod build-model. The runs alternate; the
medians of the wall times and of the processor times (user + system, which
a loaded machine inflates less) are printed for each program.

usage: /usr/bin/python3 bench/model_time.py [--runs N] [--cpu C] [--ours-only]
                                            [--program PATH ...] [PAIR]
PAIR names a pair of bench/model_quality.py or 1EX3-from-2TGA.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model_quality as mq  # noqa: E402

EXTRA = {'1EX3-from-2TGA': ('1EX3.pdb', 'A', '2TGA.pdb', 'A'),
         '1FXY_A-from-2TGA': ('1FXY_A.pdb', 'A', '2TGA.pdb', 'A')}


def prepare(name, work):
    """The native, the template chain, and the alignment in PIR and FASTA."""
    tfile, tchain, pfile, pchain = {**mq.PAIRS, **mq.CHECK_PAIRS, **EXTRA}[name]
    tlines, tseq, _ = mq.chain_atoms(os.path.join(mq.DATA, tfile), tchain)
    plines, pseq, pnum = mq.chain_atoms(os.path.join(mq.DATA, pfile), pchain)
    mq.write_chain(plines, os.path.join(work, 'template.pdb'))
    atrg, atpl = mq.needle(tseq, pseq, work)
    pir = mq.write_pir(work, pnum, pchain, atrg, atpl)
    fasta = os.path.join(work, 'aln.fasta')
    with open(fasta, 'w') as f:
        f.write('>target\n%s\n>template\n%s\n' % (atrg, atpl))
    return pir, fasta, len(tseq)


def timed(cmd, env=None, cwd=None):
    """Runs cmd under /usr/bin/time: wall and processor seconds, status."""
    with tempfile.NamedTemporaryFile(delete=False) as tf:
        name = tf.name
    proc = subprocess.run(['/usr/bin/time', '-f', '%e %U %S', '-o', name] + cmd, env=env,
                          cwd=cwd, capture_output=True, text=True)
    with open(name) as f:
        wall, user, system = (float(v) for v in f.read().strip().split('\n')[-1].split())
    os.unlink(name)
    return (wall, user + system), proc


def median2(pairs):
    return tuple(statistics.median(p[k] for p in pairs) for k in (0, 1))


def main():
    args = sys.argv[1:]
    runs, cpu, peer, programs = 3, '0', True, []
    while args and args[0].startswith('--'):
        if args[0] == '--runs':
            runs, args = int(args[1]), args[2:]
        elif args[0] == '--cpu':
            cpu, args = args[1], args[2:]
        elif args[0] == '--program':
            programs, args = programs + [args[1]], args[2:]
        elif args[0] == '--ours-only':
            peer, args = False, args[1:]
        else:
            sys.exit(__doc__)
    name = args[0] if args else '1EX3-from-2TGA'
    programs = programs or [os.environ.get('TESSARIN', '')]
    work = tempfile.mkdtemp(prefix='mt_')
    pir, fasta, nres = prepare(name, work)
    pin = ['taskset', '-c', cpu]
    times = {p: [] for p in programs}
    peer_times = []
    env_pm = dict(os.environ, PATH='/usr/bin:' + os.environ.get('PATH', ''))
    for _ in range(runs):
        for p in programs:
            env = dict(os.environ)
            if p:
                env['TESSARIN'] = p
            t, proc = timed(pin + ['bash', os.path.join(mq.ROOT, 'scripts', 'model.sh'), pir,
                                         'target', os.path.join(work, 'ours.pdb'), work], env=env)
            if proc.returncode != 0:
                sys.stderr.write(proc.stderr[-2000:])
            times[p].append(t)
        if peer:
            t, proc = timed(pin + ['promod', 'build-model', '-f', fasta, '-p',
                                         os.path.join(work, 'template.pdb'), '-o',
                                         os.path.join(work, 'promod.pdb')], env=env_pm, cwd=work)
            peer_times.append(t)
    print('%s, %d residues, one core (cpu %s), median of %d runs' % (name, nres, cpu, runs))
    print('  %-49s %8s %8s' % ('program', 'wall s', 'cpu s'))
    for p in programs:
        print('  tessarin %-40s %8.2f %8.2f' % ((p or '(build/)',) + median2(times[p])))
    if peer:
        print('  %-49s %8.2f %8.2f' % (('promod3 build-model',) + median2(peer_times)))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
