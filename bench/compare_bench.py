#!/usr/bin/python3
"""COMPARE of 20 structures with every atom fitted and compared.

Twenty copies of sperm-whale myoglobin (1A6M, 1,199 atoms of the protein),
each turned and its atoms displaced at random by up to 0.5 A, are compared
with FIT_ATOMS 'ALL'. Every pair of structures costs one pass over the atom
pairs (DRMS, cutoff DRMS and local DRMS together), so the time of n
structures grows as their n (n - 1) / 2 pairs: the script times 5, 10 and 20
structures and prints the time per structure pair.

usage: compare_bench.py PROGRAM LIBS_LIB [RUNS]
"""
import math
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_timing import timed  # noqa: E402

# TESSARIN_DATA names the data directory when the checkout does not sit
# beside it, as a git worktree does not.
DATA = os.path.join(os.environ.get('TESSARIN_DATA', os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                 '..', '..', 'shared', 'data')),
                    'structures', '1A6M.pdb')


def copies(work, n):
    atoms = [l for l in open(DATA) if l.startswith('ATOM')]
    rnd = random.Random(11)
    names = []
    for k in range(n):
        a = rnd.uniform(0, math.pi)
        c, s = math.cos(a), math.sin(a)
        name = 'm%02d.pdb' % k
        with open(os.path.join(work, name), 'w') as out:
            for l in atoms:
                x, y, z = float(l[30:38]), float(l[38:46]), float(l[46:54])
                x, y = c * x - s * y, s * x + c * y
                x += rnd.uniform(-0.5, 0.5); y += rnd.uniform(-0.5, 0.5); z += rnd.uniform(-0.5, 0.5)
                out.write(l[:30] + '%8.3f%8.3f%8.3f' % (x, y, z) + l[54:])
        names.append(name)
    return names


def main():
    program, libs = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    work = tempfile.mkdtemp(prefix='compare_bench_')
    names = copies(work, 20)
    env = dict(os.environ, LIBS_LIB6v1=libs)
    cmds = []
    sizes = (5, 10, 20)
    for n in sizes:
        codes = ' '.join("'c%02d'" % k for k in range(n))
        files = ' '.join("'%s'" % f for f in names[:n])
        script = os.path.join(work, 'c%d.top' % n)
        with open(script, 'w') as f:
            f.write("SET OUTPUT_CONTROL = 0 0 0 0 0\n")
            f.write("COMPARE ALIGN_CODES = %s, ATOM_FILES = %s, FIT_ATOMS = 'ALL', "
                    "OUTPUT = 'SHORT'\n" % (codes, files))
        cmds.append([program, script])
    empty = os.path.join(work, 'empty.top')
    open(empty, 'w').write("SET OUTPUT_CONTROL = 0 0 0 0 0\n")
    base, *times = timed([[program, empty]] + cmds, work, env, runs)
    print('COMPARE, FIT_ATOMS ALL, copies of 1A6M (1,199 atoms); median of %d runs, '
          'start-up (%.3f s) subtracted' % (runs, base))
    for n, t in zip(sizes, times):
        pairs = n * (n - 1) // 2
        print('%3d structures %4d pairs  %7.3f s  %6.2f ms per pair' %
              (n, pairs, t - base, 1000 * (t - base) / pairs))


if __name__ == '__main__':
    main()
