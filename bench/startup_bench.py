#!/usr/bin/python3
"""Start-up cost as a whole process, side by side with `gemmi convert`.

Two jobs: an empty script (start-up and orderly end alone), and the read and
write of a small PDB entry (1A4V, 1,091 atoms: READ_MODEL with waters, hetero
atoms and hydrogens, then WRITE_MODEL), against `gemmi convert` of the same
file from PDB to PDB. Each command runs in turn with the others, so that the
load of the machine falls on all of them alike; the median wall time, processor
time and peak resident memory (/usr/bin/time) of the runs are printed.
Further programs given after the runs (for example an older build) are timed
beside the first.

usage: startup_bench.py PROGRAM LIBS_LIB DATA_DIR [WORK_DIR] [RUNS] [PROGRAM2 ...]
"""
import os
import statistics
import sys

from bench_timing import measured, wall_and_cpu

ENTRY = '1A4V.pdb'


def run_once(cmd, cwd, env):
    """Wall seconds, CPU seconds (user and system) and peak resident kB of
    one run of cmd. The times are those of the command run alone (the
    system's accounting of the process, to the microsecond); the peak comes
    from a second run under /usr/bin/time, whose own process would add to
    the times."""
    wall, cpu = wall_and_cpu(cmd, cwd, env)
    return wall, cpu, measured(cmd, cwd, env)[2] * 1024


def measure(cmds, cwd, env, runs):
    """Median wall time, CPU time and peak memory of each command."""
    samples = [[] for _ in cmds]
    for _ in range(runs):
        for k, cmd in enumerate(cmds):
            samples[k].append(run_once(cmd, cwd, env))
    return [tuple(statistics.median(column) for column in zip(*s)) for s in samples]


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    program, libs_lib, data_dir = (os.path.abspath(a) for a in sys.argv[1:4])
    work = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else os.path.join(os.getcwd(), 'bench_startup')
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 31
    others = [os.path.abspath(a) for a in sys.argv[6:]]
    os.makedirs(work, exist_ok=True)
    entry = os.path.join(data_dir, 'structures', ENTRY)
    with open(os.path.join(work, 'empty.top'), 'w') as fh:
        fh.write('')
    with open(os.path.join(work, 'io.top'), 'w') as fh:
        fh.write('SET OUTPUT_CONTROL = 0 0 0 0 0\n'
                 "READ_MODEL FILE = '%s', WATER_IO = ON, HETATM_IO = ON, HYDROGEN_IO = ON, "
                 "STOP_ON_ERROR = 1000\n"
                 "WRITE_MODEL FILE = 'out.pdb'\n" % entry)
    env = dict(os.environ, LIBS_LIB6v1=libs_lib)
    programs = [program] + others
    jobs = [('empty script', [[p, 'empty.top'] for p in programs], None),
            ('read+write ' + ENTRY, [[p, 'io.top'] for p in programs],
             ['gemmi', 'convert', entry, os.path.join(work, 'gemmi.pdb')])]
    print('%-22s %-40s %10s %10s %10s' % ('job', 'command', 'wall [ms]', 'CPU [ms]', 'peak [MB]'))
    slower = False
    for name, cmds, peer in jobs:
        all_cmds = cmds + ([peer] if peer else [])
        results = measure(all_cmds, work, env, runs)
        for cmd, (wall, cpu, rss) in zip(all_cmds, results):
            label = 'gemmi convert' if cmd is peer else cmd[0]
            if len(label) > 40:
                label = '...' + label[-37:]
            print('%-22s %-40s %10.2f %10.2f %10.2f' % (name, label, wall * 1e3, cpu * 1e3, rss / 1024))
        if peer and results[0][0] > results[-1][0]:
            slower = True
    return 1 if slower else 0


if __name__ == '__main__':
    sys.exit(main())
