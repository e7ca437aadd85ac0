#!/usr/bin/python3
"""ALIGN3D of the largest structure pair of the shared data, cathepsin B
(1THE chain A, 253 residues) and papain (1PPN, 212 residues), timed side by
side with TMalign on the same two chain files: whole processes, the two run
in turn, medians of the runs. Processor time (user + system) and wall time
are printed for both, and their ratios.

usage: align3d_bench.py PROGRAM LIBS_LIB [RUNS]
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_timing import timed, timed_cpu  # noqa: E402

# TESSARIN_DATA names the data directory when the checkout does not sit
# beside it, as a git worktree does not.
DATA = os.path.join(os.environ.get('TESSARIN_DATA', os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                 '..', '..', 'shared', 'data')),
                    'structures')


def protein_atoms(source, target, chain=None):
    """The ATOM records of a chain (all chains without one), first
    alternative locations only."""
    with open(target, 'w') as out:
        for line in open(source):
            if line.startswith('ENDMDL'):
                break
            if (line.startswith('ATOM') and (chain is None or line[21] == chain)
                    and line[16] in ' A'):
                out.write(line)


def main():
    program, libs = (os.path.abspath(a) for a in sys.argv[1:3])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 11
    work = tempfile.mkdtemp()
    try:
        protein_atoms(os.path.join(DATA, '1THE.pdb'), os.path.join(work, '1the_a.pdb'), 'A')
        protein_atoms(os.path.join(DATA, '1PPN.pdb'), os.path.join(work, '1ppn.pdb'))
        with open(os.path.join(work, 'align3d.top'), 'w') as f:
            f.write("SET OUTPUT_CONTROL = 0 0 0 0 0\n"
                    "SET ALIGN_CODES = '1the' '1ppn', ATOM_FILES = '1the_a.pdb' '1ppn.pdb'\n"
                    "ALIGN3D\n")
        cmds = [[program, 'align3d.top'], ['TMalign', '1the_a.pdb', '1ppn.pdb']]
        env = dict(os.environ, LIBS_LIB6v1=libs)
        cpu = timed_cpu(cmds, work, env, runs)
        wall = timed(cmds, work, env, runs)
        print('ALIGN3D %.3f s processor, %.3f s wall; TMalign %.3f s processor, %.3f s wall; '
              'ratio %.2f processor, %.2f wall (medians of %d runs)'
              % (cpu[0], wall[0], cpu[1], wall[1], cpu[0] / cpu[1], wall[0] / wall[1], runs))
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    main()
