#!/usr/bin/python3
"""Solvent accessibility as a whole process, side by side with freesasa on
the same atoms, radii, probe and slices: the structure of the shared data
with the most protein atoms in its first model.

The program reads the structure (protein chains) with READ_MODEL and computes
the accessibility with WRITE_DATA OUTPUT = 'PSA' (21 slices per atom, probe
1.4, the library radii unscaled), writing the ".sol" and ".psa" files.
freesasa computes the Lee-Richards areas of the same atoms, with the radii of
the ".sol" file given in the occupancy column, the same probe and 21 slices,
on one thread, and prints its summary. The median wall time of several runs
(the two run in turn) is printed for both; the exit status is 1 when ours is
the slower.

usage: accessibility_bench.py PROGRAM LIBS_LIB DATA_DIR [WORK_DIR] [RUNS]
"""
import glob
import os
import subprocess
import sys

from bench_timing import timed



def script(path, name):
    return ('SET OUTPUT_CONTROL = 0 0 0 0 0, STOP_ON_ERROR = 1000\n'
            'SET INTEGRATION_STEP = 0.05, PROBE_RADIUS = 1.4, RADII_FACTOR = 1.0\n'
            "READ_MODEL FILE = '%s'\n"
            "WRITE_DATA FILE = '%s', OUTPUT = 'PSA'\n" % (path, name))


def radii_pdb(sol, out):
    """The atoms of a ".sol" file with their radii in the occupancy column."""
    with open(out, 'w') as f:
        n = 0
        for line in open(sol):
            if not line.startswith('ATOM  '):
                continue
            n += 1
            atom = line[12:16].strip()
            f.write('ATOM  %5d %-4s %3s %s%5s   %8.3f%8.3f%8.3f%6.2f%6.2f\n'
                    % (n % 100000, atom if len(atom) == 4 else ' ' + atom, line[17:20], line[21],
                       line[22:27], float(line[30:38]), float(line[38:46]), float(line[46:54]),
                       float(line[56:64]), 0.0))
        f.write('END\n')
    return n


def main():
    program, libs_lib, data_dir = (os.path.abspath(a) for a in sys.argv[1:4])
    work = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else os.path.join(os.getcwd(), 'bench_accessibility')
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 11
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, LIBS_LIB6v1=libs_lib)
    # The structure with the most atoms read.
    files = sorted(glob.glob(os.path.join(data_dir, 'structures', '*.pdb')))
    with open(os.path.join(work, 'all.top'), 'w') as f:
        for k, path in enumerate(files):
            f.write(script(path, 's%d' % k))
    subprocess.run([program, 'all.top'], cwd=work, env=env, stdout=subprocess.DEVNULL, check=True)
    counts = [sum(1 for l in open(os.path.join(work, 's%d.sol' % k)) if l.startswith('ATOM'))
              for k in range(len(files))]
    k = max(range(len(files)), key=lambda i: counts[i])
    path = files[k]
    with open(os.path.join(work, 'psa.top'), 'w') as f:
        f.write(script(path, 'largest'))
    subprocess.run([program, 'psa.top'], cwd=work, env=env, stdout=subprocess.DEVNULL, check=True)
    atoms = radii_pdb(os.path.join(work, 'largest.sol'), os.path.join(work, 'radii.pdb'))
    ours, theirs = timed([[program, 'psa.top'],
                          ['freesasa', '--lee-richards', '--resolution=21', '--probe-radius=1.4',
                           '--radius-from-occupancy', '--n-threads=1', 'radii.pdb']],
                         work, env, runs)
    print('%-12s %8s %14s %14s' % ('structure', 'atoms', 'tessarin [s]', 'freesasa [s]'))
    print('%-12s %8d %14.4f %14.4f' % (os.path.basename(path), atoms, ours, theirs))
    return 1 if ours > theirs else 0


if __name__ == '__main__':
    sys.exit(main())
