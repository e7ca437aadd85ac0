#!/usr/bin/python3
"""Cells per second of the global dynamic-programming kernel, side by side
with EMBOSS needle and parasail_aligner (Debian emboss, parasail) on the same
sequences: real UniProt sequences of ../shared/data cut to L residues (random
ones when the data is absent), L = 300 and 1000, BLOSUM62.

- ours: build/bench/dp_bench, one query against N targets, the kernels timed
  in the process (best of 5 rounds): align5 (global, with the traceback),
  align9 (the same on a position-score matrix), align7 (score only);
- needle: whole process, the query against n targets, output in the "score"
  format to /dev/null;
- parasail_aligner: whole process (one thread, no filter), all pairs of n
  sequences, for its scalar and SIMD global functions with and without
  traceback (the traceback ones write their alignments to /dev/null).
The external programs are timed (best of 3) on growing n until the run takes
at least a second more than their start-up (a run on one 10-residue
sequence, two for parasail), which is subtracted.

usage: dp_bench.py BUILD_DIR [DATA_DIR]
"""
import os
import pty
import random
import re
import subprocess
import sys
import tempfile
import time

STANDARD = set('ACDEFGHIKLMNPQRSTVWY')
PARASAIL = ['nw', 'nw_trace', 'nw_striped_sat', 'nw_scan_sat', 'nw_trace_striped_sat',
            'nw_trace_scan_sat', 'nw_trace_diag_sat']


def sequences(data_dir, length, count):
    path = os.path.join(data_dir, 'sequences', 'uniprot_20000_mmseqs2_example_DB.fasta')
    out = []
    if os.path.exists(path):
        seq = None
        for line in open(path):
            if line.startswith('>'):
                if seq and len(seq) >= length and set(seq[:length]) <= STANDARD:
                    out.append(seq[:length])
                    if len(out) == count:
                        return out
                seq = ''
            else:
                seq = (seq or '') + line.strip()
    rng = random.Random(7)
    while len(out) < count:
        out.append(''.join(rng.choice(sorted(STANDARD)) for _ in range(length)))
    return out


def best_time(cmd, runs=5, tty=False):
    best = 1e30
    for _ in range(runs):
        kw = {}
        if tty:  # parasail_aligner reads standard input unless it is a terminal
            master, slave = pty.openpty()
            kw['stdin'] = slave
        t = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, **kw)
        best = min(best, time.perf_counter() - t)
        if tty:
            os.close(master)
            os.close(slave)
    return best


def write_fasta(path, seqs, prefix):
    with open(path, 'w') as f:
        for k, s in enumerate(seqs):
            f.write('>%s%d\n%s\n' % (prefix, k, s))


def rate(run, cells, t0, start=4):
    """Mcells/s of a whole-process command on growing work: run(n) is timed
    (best of 3) for n = start, 2 start, ... until it takes a second more than
    the start-up t0; cells(n) is the work of run(n)."""
    n = start
    while True:
        t = best_time(run(n), runs=3, tty=run.tty) - t0
        if t > 1.0 or n >= 1024:
            return cells(n) / t / 1e6
        n *= 2


def main():
    build = os.path.abspath(sys.argv[1])
    data = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), '..', '..', 'shared', 'data')
    work = tempfile.mkdtemp(prefix='dp_bench_')
    print('| length | program | Mcells/s |')
    print('|---|---|---|')
    for length in (300, 1000):
        seqs = sequences(data, length, 1025)
        query, tiny = os.path.join(work, 'q.fa'), os.path.join(work, 'tiny.fa')
        write_fasta(query, seqs[:1], 'q')
        write_fasta(tiny, ['MKWVTFISLL'], 'x')
        tiny2 = os.path.join(work, 'tiny2.fa')
        write_fasta(tiny2, ['MKWVTFISLL', 'MKWVTFISLL'], 'x')
        sets = {}

        def first(n):
            if n not in sets:
                sets[n] = os.path.join(work, 'set%d.fa' % n)
                write_fasta(sets[n], seqs[1:n + 1], 's')
            return sets[n]

        pairs = 20 if length == 1000 else 100
        out = subprocess.run([os.path.join(build, 'bench', 'dp_bench'), str(length), str(pairs), first(pairs + 1)],
                             stdout=subprocess.PIPE, check=True).stdout.decode()
        for name, kind, r in re.findall(r'^(align\d) \(([^)]*)\)\s+([0-9.]+)', out, re.M):
            print('| %d | TESSARIN %s (%s) | %s |' % (length, name, kind, r))
        # needle: the query against n targets.
        needle = ['needle', '-sprotein1', '-sprotein2', '-asequence', query, '-gapopen', '10', '-gapextend', '0.5',
                  '-aformat', 'score', '-outfile', '/dev/null', '-auto', '-bsequence']
        run = lambda n: needle + [first(n)]
        run.tty = False
        print('| %d | needle | %.1f |' % (length, rate(run, lambda n: float(length) ** 2 * n,
                                                        best_time(needle + [tiny])) ))
        # parasail: all pairs of n sequences.
        for fn in PARASAIL:
            base = ['parasail_aligner', '-a', fn, '-t', '1', '-x', '-o', '10', '-e', '1', '-g', '/dev/null']
            if 'trace' in fn:
                base += ['-O', 'EMBOSS']
            run = lambda n, base=base: base + ['-f', first(n)]
            run.tty = True
            t0 = best_time(base + ['-f', tiny2], tty=True)
            r = rate(run, lambda n: float(length) ** 2 * n * (n - 1) / 2, t0)
            print('| %d | parasail %s | %.1f |' % (length, fn, r))


if __name__ == '__main__':
    main()
