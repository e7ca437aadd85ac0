#!/usr/bin/python3
"""Cells per second of the global dynamic-programming kernel, side by side
with EMBOSS needle and parasail_aligner (Debian emboss, parasail) on the same
pairs: one query against N targets of L residues (real UniProt sequences of
../shared/data cut to L, or random ones when the data is absent), L = 300
and 1000, BLOSUM62.

- ours: build/bench/dp_bench, the kernels timed in the process (best of 5
  rounds): align5 (global, with the traceback), align9 (the same on a
  position-score matrix), align7 (score only);
- needle: whole process, query against the N targets, minus the same run
  against one 10-residue target (start-up, matrix and file reading); output
  in the "score" format to /dev/null;
- parasail_aligner: whole process (one thread, no filter), the same
  subtraction, for its scalar and SIMD global functions with and without
  traceback (the traceback ones write their alignments to /dev/null).
Each external timing is the best of 3 runs.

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


def best_time(cmd, runs=3, tty=False):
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


def main():
    build = os.path.abspath(sys.argv[1])
    data = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), '..', '..', 'shared', 'data')
    work = tempfile.mkdtemp(prefix='dp_bench_')
    print('| length | pairs | program | Mcells/s |')
    print('|---|---|---|---|')
    for length, pairs in ((300, 60), (1000, 20)):
        seqs = sequences(data, length, pairs + 1)
        query, targets = os.path.join(work, 'q.fa'), os.path.join(work, 't.fa')
        tiny = os.path.join(work, 'tiny.fa')
        write_fasta(query, seqs[:1], 'q')
        write_fasta(targets, seqs[1:], 't')
        write_fasta(os.path.join(work, 'all.fa'), seqs, 's')
        write_fasta(tiny, ['MKWVTFISLL'], 'x')
        cells = float(length) * length * pairs
        out = subprocess.run([os.path.join(build, 'bench', 'dp_bench'), str(length), str(pairs),
                              os.path.join(work, 'all.fa')], stdout=subprocess.PIPE, check=True).stdout.decode()
        for name, kind, rate in re.findall(r'^(align\d) \(([^)]*)\)\s+([0-9.]+)', out, re.M):
            print('| %d | %d | TESSARIN %s (%s) | %s |' % (length, pairs, name, kind, rate))
        needle = ['needle', '-sprotein1', '-sprotein2', '-asequence', query, '-gapopen', '10', '-gapextend', '0.5',
                  '-aformat', 'score', '-outfile', '/dev/null', '-auto', '-bsequence']
        t = best_time(needle + [targets]) - best_time(needle + [tiny])
        print('| %d | %d | needle | %.1f |' % (length, pairs, cells / t / 1e6))
        for fn in PARASAIL:
            base = ['parasail_aligner', '-a', fn, '-t', '1', '-x', '-o', '10', '-e', '1', '-q', query,
                    '-g', '/dev/null']
            if 'trace' in fn:
                base += ['-O', 'EMBOSS']
            t = best_time(base + ['-f', targets], tty=True) - best_time(base + ['-f', tiny], tty=True)
            print('| %d | %d | parasail %s | %.1f |' % (length, pairs, fn, cells / t / 1e6))


if __name__ == '__main__':
    main()
