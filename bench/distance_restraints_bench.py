#!/usr/bin/python3
"""MAKE_RESTRAINTS DISTANCE on a 287-residue target (human haemoglobin alpha
and beta chains, 4HHB A/B) with 1 and 5 templates (4HHB A/B, 4HHB C/D,
2HHB A/B, 2HHB C/D, 1HHO A/B): restraints per second, and the time per
pair and template, which should not grow with the templates.

Each case runs the program three times: the set-up alone (topology, model,
alignment, selections), the set-up with one derivation (which also reads the
templates and computes their accessibility and neighbours) and the set-up with
one plus REPEAT derivations (the templates then come from the cache). The
medians of RUNS runs are subtracted: "first" is the first derivation with
the template reading, "repeat" each derivation after it.

usage: distance_restraints_bench.py PROGRAM LIBS_LIB DATA_DIR [RUNS]
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_timing import timed  # noqa: E402

REPEAT = 20
TEMPLATES = [('4HHB', 'A', 'B'), ('4HHB', 'C', 'D'), ('2HHB', 'A', 'B'), ('2HHB', 'C', 'D'),
             ('1HHO', 'A', 'B')]
SETS = [('CA-CA', 'CA', 'CA'), ('all atoms', 'ALL', 'ALL')]


def sequences(data_dir):
    seqs, cur = {}, None
    with open(os.path.join(data_dir, 'sequences', 'structures_atom.fasta')) as f:
        for line in f:
            if line.startswith('>'):
                cur = line[1:].split()[0]
                seqs[cur] = ''
            else:
                seqs[cur] += line.strip()
    return seqs


def alignment(seqs, ntemplates):
    out = []
    for pdb, c1, c2 in TEMPLATES[:ntemplates]:
        seq = seqs['%s:%s' % (pdb, c1)] + '/' + seqs['%s:%s' % (pdb, c2)]
        out.append('>P1;%s%s%s\nstructureX:%s:1:%s:146:%s:::-1.00:-1.00\n%s*\n' %
                   (pdb.lower(), c1.lower(), c2.lower(), pdb, c1, c2, seq))
    target = seqs['4HHB:A'] + '/' + seqs['4HHB:B']
    out.append('>P1;target\nsequence:target:::::::-1.00:-1.00\n%s*\n' % target)
    codes = ' '.join("'%s%s%s'" % (p.lower(), a.lower(), b.lower())
                     for p, a, b in TEMPLATES[:ntemplates]) + " 'target'"
    return ''.join(out), codes


def script(structures, codes, set2, set3, derivations):
    lines = [
        "SET OUTPUT_CONTROL = 1 1 0 0 0, STOP_ON_ERROR = 99",
        "SET ATOM_FILES_DIRECTORY = '%s'" % structures,
        "READ_TOPOLOGY FILE = '${LIB}topology.lib'",
        "MAKE_TOPOLOGY_MODEL TOPOLOGY_MODEL = 3",
        "READ_ALIGNMENT FILE = 'hb.ali', ALIGN_CODES = %s" % codes,
        "GENERATE_TOPOLOGY SEQUENCE_CODE = 'target'",
        "PICK_ATOMS SELECTION_SET = 2, ATOM_TYPES = '%s'" % set2,
        "PICK_ATOMS SELECTION_SET = 3, ATOM_TYPES = '%s'" % set3,
        "SET RESIDUE_SPAN_RANGE = 1 99999, RESIDUE_SPAN_SIGN = ON, SPLINE_ON_SITE = OFF",
    ]
    lines += ["MAKE_RESTRAINTS RESTRAINT_TYPE = 'DISTANCE'"] * derivations
    return '\n'.join(lines) + '\n'


def main():
    program, libs_lib, data_dir = [os.path.abspath(a) for a in sys.argv[1:4]]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    structures = os.path.join(data_dir, 'structures')
    seqs = sequences(data_dir)
    env = dict(os.environ, LIBS_LIB6v1=libs_lib)
    print('%-10s %9s %9s %10s %9s %9s %13s %13s' % (
        'sets', 'templates', 'pairs', 'restraints', 'first s', 'repeat s', 'restraints/s',
        'ns/(pair*tpl)'))
    with tempfile.TemporaryDirectory() as work:
        for name, set2, set3 in SETS:
            for ntemplates in (1, 5):
                ali, codes = alignment(seqs, ntemplates)
                with open(os.path.join(work, 'hb.ali'), 'w') as f:
                    f.write(ali)
                cmds = []
                for k, derivations in enumerate((0, 1, 1 + REPEAT)):
                    path = os.path.join(work, 's%d.top' % k)
                    with open(path, 'w') as f:
                        f.write(script(structures, codes, set2, set3, derivations))
                    cmds.append([program, path])
                base, one, many = timed(cmds, work, env, runs)
                log = subprocess.run(cmds[1], cwd=work, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL).stdout.decode('latin-1')
                made = [int(x) for x in re.findall(r'make_re_422_> .*?(\d+)\s*$', log, re.M)]
                sel = [int(x) for x in re.findall(r'selatm__462_> Atoms in the selection set:\s*(\d+)', log)]
                pairs = sel[0] * sel[1] if len(sel) >= 2 else 0
                restraints = made[-1] if made else 0
                repeat = (many - one) / REPEAT
                print('%-10s %9d %9d %10d %9.3f %9.4f %13.0f %13.2f' % (
                    name, ntemplates, pairs, restraints, one - base, repeat,
                    restraints / repeat if repeat > 0 else 0.0,
                    1e9 * repeat / (pairs * ntemplates) if pairs else 0.0))


if __name__ == '__main__':
    main()
