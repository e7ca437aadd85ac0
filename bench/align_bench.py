#!/usr/bin/python3
"""Whole-process time, peak memory and cells per second of one global
pairwise alignment with its traceback, side by side: TESSARIN's ALIGN,
parasail_aligner's striped global function with traceback (Debian parasail;
skipped when missing) and EMBOSS needle.

The pairs are real UniProt sequences of ../shared/data: mouse TET1 (2,007
residues) against bovine TET1 cut to 1,966, and the 30S ribosomal proteins
S2 of two Bradyrhizobium (329 x 331). All three use BLOSUM62 with needle's
gap costs (-gapopen 10 -gapextend 0.5, i.e. ALIGN's u = -9.5, v = -0.5 and
parasail -o 10 -e 0.5 rounded up to 1 as it takes integers), free end gaps
and no band (ALIGN: OVERHANG and DIAGONAL 99999). Every program writes its
alignment (ALIGN to its log, the others to /dev/null).

Runs alternate between the programs; the table gives the median wall time,
the median peak resident memory (/usr/bin/time -v) and the cells of the
matrix per second of the whole process.

With --baseline PROGRAM another build of TESSARIN runs beside (the same
script), for a before-and-after comparison.

usage: align_bench.py BUILD_DIR [DATA_DIR] [--runs N] [--baseline PROGRAM]
"""
import os
import pty
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DB = 'uniprot_20000_mmseqs2_example_DB.fasta'
PAIRS = [  # (label, (id, length), (id, length)): the first residues of each
    ('2,007 x 1,966', ('TET1_MOUSE', 2007), ('G3MWW2_BOVIN', 1966)),
    ('329 x 331', ('H0SIG1_9BRAD', 329), ('RS2_BRADU', 331)),
]


def read_db(path, names):
    found, name = {}, None
    for line in open(path):
        if line.startswith('>'):
            ident = line[1:].split()[0].split('|')[-1]
            name = ident if ident in names else None
        elif name:
            found[name] = found.get(name, '') + line.strip()
    return found


def run_measured(cmd, cwd, env, tty):
    """Wall time, processor time (user + system) and peak memory (kB) of one
    run."""
    with tempfile.NamedTemporaryFile('r', suffix='.time') as report:
        kw = {}
        if tty:  # parasail_aligner reads standard input unless it is a terminal
            master, slave = pty.openpty()
            kw['stdin'] = slave
        t0 = time.perf_counter()
        subprocess.run(['/usr/bin/time', '-v', '-o', report.name] + cmd, cwd=cwd, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, **kw)
        elapsed = time.perf_counter() - t0
        if tty:
            os.close(master)
            os.close(slave)
        text = open(report.name).read()
        rss = int(re.search(r'Maximum resident set size \(kbytes\): (\d+)', text).group(1))
        cpu = sum(float(x) for x in re.findall(r'(?:User|System) time \(seconds\): ([0-9.]+)', text))
    return elapsed, cpu, rss


def main():
    args = sys.argv[1:]
    runs, baseline = 11, None
    if '--runs' in args:
        k = args.index('--runs')
        runs = int(args[k + 1])
        del args[k:k + 2]
    if '--baseline' in args:
        k = args.index('--baseline')
        baseline = os.path.abspath(args[k + 1])
        del args[k:k + 2]
    build = os.path.abspath(args[0])
    here = os.path.dirname(os.path.abspath(__file__))
    data = args[1] if len(args) > 1 else os.path.join(here, '..', '..', 'shared', 'data')
    program = os.path.join(build, 'interpreter', 'tessarin')
    env = dict(os.environ, LIBS_LIB6v1=os.path.join(build, 'lib', 'libs.lib'))
    seqs = read_db(os.path.join(data, 'sequences', DB), {n for _, a, b in PAIRS for n in (a[0], b[0])})
    work = tempfile.mkdtemp(prefix='align_bench_')
    have_parasail = shutil.which('parasail_aligner') is not None
    print('| pair | program | time (s) | processor time (s) | peak memory (MB) | Mcells/s | time / parasail |')
    print('|---|---|---|---|---|---|---|')
    for k, (label, (na_id, na), (nb_id, nb)) in enumerate(PAIRS):
        a, b = seqs[na_id][:na], seqs[nb_id][:nb]
        fa, fb = os.path.join(work, 'a%d.fa' % k), os.path.join(work, 'b%d.fa' % k)
        open(fa, 'w').write('>%s\n%s\n' % (na_id, a))
        open(fb, 'w').write('>%s\n%s\n' % (nb_id, b))
        with open(os.path.join(work, 'pair%d.ali' % k), 'w') as f:
            for code, s in (('a', a), ('b', b)):
                f.write('>P1;%s\nsequence:%s:::::::-1.00:-1.00\n%s*\n' % (code, code, s))
        with open(os.path.join(work, 'align%d.top' % k), 'w') as f:
            f.write("SET OUTPUT_CONTROL = 1 0 0 0 0\n"
                    "SET METRIC_FILE = '${LIB}blosum62.sim', GAP_PENALTIES = -9.5 -0.5\n"
                    "SET DIAGONAL = 99999, OVERHANG = 99999, ALIGN_MODE = 'BLOCK', ALIGN_BLOCK = 1\n"
                    "READ_ALIGNMENT FILE = 'pair%d.ali', ALIGN_CODES = 'a' 'b'\n"
                    "ALIGN\n"
                    "WRITE_ALIGNMENT FILE = 'out%d.pap', ALIGNMENT_FORMAT = 'PAP'\n" % (k, k))
        cmds = [('TESSARIN ALIGN', [program, 'align%d.top' % k], False)]
        if baseline:
            cmds.append(('TESSARIN ALIGN (baseline)', [baseline, 'align%d.top' % k], False))
        if have_parasail:
            cmds.append(('parasail nw_trace_striped_32', [
                'parasail_aligner', '-a', 'nw_trace_striped_32', '-t', '1', '-x', '-o', '10', '-e', '1',
                '-q', fa, '-f', fb, '-O', 'EMBOSS', '-g', '/dev/null'], True))
        cmds.append(('needle', ['needle', '-asequence', fa, '-bsequence', fb, '-gapopen', '10',
                                '-gapextend', '0.5', '-outfile', '/dev/null', '-auto'], False))
        times, cpus, mems = ([[] for _ in cmds] for _ in range(3))
        for _ in range(runs):
            for c, (_, cmd, tty) in enumerate(cmds):
                t, cpu, m = run_measured(cmd, work, env, tty)
                times[c].append(t)
                cpus[c].append(cpu)
                mems[c].append(m)
        cells = float(na) * float(nb)
        names = [name for name, _, _ in cmds]
        ref = statistics.median(times[names.index('parasail nw_trace_striped_32')]) if have_parasail else None
        for c, name in enumerate(names):
            t = statistics.median(times[c])
            ratio = '%.2f' % (t / ref) if ref else '-'
            print('| %s | %s | %.4f | %.2f | %.1f | %.0f | %s |' % (
                label, name, t, statistics.median(cpus[c]), statistics.median(mems[c]) / 1024.0, cells / t / 1e6,
                ratio))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
