#!/usr/bin/python3
"""Model-file reading and writing as a whole process, side by side with
`gemmi convert` on the same file: the largest real structure, and a file of
about 2 MB made by putting the chains of every structure one after another.

Each run of the program reads the file with READ_MODEL (waters, hetero atoms
and hydrogens included) and writes it with WRITE_MODEL; gemmi converts the
same file from PDB to PDB. The median wall time of several runs is printed
for both, and the exit status is 1 when ours is the slower.

usage: model_io_bench.py PROGRAM LIBS_LIB DATA_DIR [WORK_DIR] [RUNS]
"""
import glob
import os
import sys

from bench_timing import timed

CHAINS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'


def concatenated(data_dir, path, size=2_000_000):
    """Writes the first-model atoms of every structure, each file as a chain
    of its own, until the file holds `size` bytes."""
    out, serial, n = [], 0, 0
    files = sorted(glob.glob(os.path.join(data_dir, 'structures', '*.pdb')))
    total = 0
    while total < size:
        for f in files:
            chain = CHAINS[n % len(CHAINS)]
            n += 1
            for raw in open(f, encoding='latin-1'):
                if raw.startswith('ENDMDL'):
                    break
                if raw.startswith(('ATOM  ', 'HETATM')):
                    serial += 1
                    line = raw.rstrip('\n')[:66].ljust(66)
                    line = '%s%5d%s%s%s' % (line[:6], serial % 100000, line[11:21], chain, line[22:66])
                    out.append(line + '\n')
                    total += len(line) + 1
            out.append('TER\n')
            if total >= size:
                break
    out.append('END\n')
    with open(path, 'w') as fh:
        fh.writelines(out)



def main():
    program, libs_lib, data_dir = (os.path.abspath(a) for a in sys.argv[1:4])
    work = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else os.path.join(os.getcwd(), 'bench_model_io')
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 15
    os.makedirs(work, exist_ok=True)
    largest = max(glob.glob(os.path.join(data_dir, 'structures', '*.pdb')), key=os.path.getsize)
    chains = os.path.join(work, 'chains.pdb')
    concatenated(data_dir, chains)
    env = dict(os.environ, LIBS_LIB6v1=libs_lib)
    slower = False
    print('%-14s %10s %12s %12s' % ('file', 'bytes', 'tessarin [s]', 'gemmi [s]'))
    for path in (largest, chains):
        with open(os.path.join(work, 'io.top'), 'w') as fh:
            fh.write('SET OUTPUT_CONTROL = 0 0 0 0 0\n'
                     "READ_MODEL FILE = '%s', WATER_IO = ON, HETATM_IO = ON, HYDROGEN_IO = ON, "
                     "STOP_ON_ERROR = 1000\n"
                     "WRITE_MODEL FILE = 'out.pdb'\n" % path)
        ours, gemmi = timed([[program, 'io.top'],
                             ['gemmi', 'convert', path, os.path.join(work, 'gemmi.pdb')]],
                            work, env, runs)
        slower = slower or ours > gemmi
        print('%-14s %10d %12.4f %12.4f' % (os.path.basename(path), os.path.getsize(path), ours, gemmi))
    return 1 if slower else 0


if __name__ == '__main__':
    sys.exit(main())
