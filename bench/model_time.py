#!/usr/bin/python3
"""Time of a model beside ProMod3's, and of `tessarin model` beside another
build or the modelling script of another checkout.

The pair (default: bovine chymotrypsinogen 1EX3, 245 residues, from bovine
trypsinogen 2TGA, the largest single chains of the shared data) is aligned
with EMBOSS needle as bench/model_quality.py does; our model is built with
`tessarin model` (each --program PATH, default TESSARIN or this checkout's
build) and, with --script PATH, with the modelling script PATH (the
scripts/model.sh of another checkout, run with TESSARIN set to the program
after a colon: --script PATH:PROGRAM), ProMod3's with promod build-model.
The runs alternate; the medians of the wall times and of the processor times
(user + system, which a loaded machine inflates less) are printed for each.
--models N and --jobs J are handed to every run of ours (the scripts take
--models only); --cpu pins every run to the cores named (taskset list).

usage: /usr/bin/python3 bench/model_time.py [--runs N] [--cpu C] [--ours-only]
                                            [--models N] [--jobs J]
                                            [--program PATH ...] [--script PATH[:PROGRAM] ...] [PAIR]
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
    runs, cpu, peer, programs, scripts, models, jobs = 3, '0', True, [], [], 1, None
    while args and args[0].startswith('--'):
        if args[0] == '--runs':
            runs, args = int(args[1]), args[2:]
        elif args[0] == '--cpu':
            cpu, args = args[1], args[2:]
        elif args[0] == '--program':
            programs, args = programs + [os.path.abspath(args[1])], args[2:]
        elif args[0] == '--script':
            scripts, args = scripts + [args[1]], args[2:]
        elif args[0] == '--models':
            models, args = int(args[1]), args[2:]
        elif args[0] == '--jobs':
            jobs, args = int(args[1]), args[2:]
        elif args[0] == '--ours-only':
            peer, args = False, args[1:]
        else:
            sys.exit(__doc__)
    name = args[0] if args else '1EX3-from-2TGA'
    if not programs and not scripts:
        programs = [os.environ.get('TESSARIN') or os.path.join(mq.ROOT, 'build', 'interpreter', 'tessarin')]
    work = tempfile.mkdtemp(prefix='mt_')
    pir, fasta, nres = prepare(name, work)
    pin = ['taskset', '-c', cpu]
    extra = (['--models', str(models)] if models > 1 else [])
    runners = [('tessarin model ' + p, [p, 'model'] + extra + (['--jobs', str(jobs)] if jobs else []), {})
               for p in programs]
    for spec in scripts:
        path, _, program = spec.partition(':')
        env = {'TESSARIN': os.path.abspath(program)} if program else {}
        runners.append(('script ' + path, ['bash', os.path.abspath(path)] + extra, env))
    times = {label: [] for label, _, _ in runners}
    peer_times = []
    env_pm = dict(os.environ, PATH='/usr/bin:' + os.environ.get('PATH', ''))
    for _ in range(runs):
        for label, cmd, more in runners:
            t, proc = timed(pin + cmd + [pir, 'target', os.path.join(work, 'ours.pdb'), work],
                            env=dict(os.environ, **more))
            if proc.returncode != 0:
                sys.stderr.write(proc.stderr[-2000:])
            times[label].append(t)
        if peer:
            t, proc = timed(pin + ['promod', 'build-model', '-f', fasta, '-p',
                                   os.path.join(work, 'template.pdb'), '-o',
                                   os.path.join(work, 'promod.pdb')], env=env_pm, cwd=work)
            peer_times.append(t)
    print('%s, %d residues, %d model(s), cores %s, median of %d runs' % (name, nres, models, cpu, runs))
    print('  %-60s %8s %8s' % ('program', 'wall s', 'cpu s'))
    for label, _, _ in runners:
        print('  %-60s %8.2f %8.2f' % ((label[-60:],) + median2(times[label])))
    if peer:
        print('  %-60s %8.2f %8.2f' % (('promod3 build-model',) + median2(peer_times)))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
