#!/usr/bin/python3
"""ALIGN against EMBOSS needle (global) and water (local) on real sequence
pairs: the homologous groups of ../shared/data/sequences/groups, BLOSUM62 and
needle's gap costs -gapopen 10 -gapextend 0.5.

Conventions: needle and water charge a gap of length L  GO + GE * (L - 1);
ALIGN charges u + v * L with the similarity's sign, so u = -(GO - GE) and
v = -GE. needle leaves end gaps unpenalised, so ALIGN runs with an OVERHANG
longer than any sequence; both run without a band (DIAGONAL 99999). Local
alignment: LOCAL_ALIGNMENT on, MATRIX_OFFSET 0 (cells below 0 restart),
OVERHANG 0. Only scores are compared: tied alignments may differ.

The first pair of each group is checked by default; --all checks every pair
and --table prints the table of scores.

usage: check_emboss.py PROGRAM LIBS_LIB DATA_DIR WORK_DIR [--all] [--table]
"""
import glob
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../tests'))
from fasta import read_fasta  # noqa: E402

GO, GE = 10.0, 0.5
STANDARD = set('ACDEFGHIKLMNPQRSTVWY')


def pairs_of(data_dir, every):
    out = []
    for path in sorted(glob.glob(os.path.join(data_dir, 'sequences', 'groups', '*.fasta'))):
        group = os.path.basename(path)[:-6]
        seqs, seen = [], set()
        for name, seq in read_fasta(path):
            # Identical chains and letters outside the 20 amino acids (which
            # ALIGN reads as glycine, as every unusual residue) are left out.
            if seq in seen or not set(seq) <= STANDARD:
                continue
            seen.add(seq)
            seqs.append((name, seq))
        group_pairs = [(group, a, b) for i, a in enumerate(seqs) for b in seqs[i + 1:]]
        out += group_pairs if every else group_pairs[:1]
    return out


def pir(code, seq):
    lines = [seq[i:i + 75] for i in range(0, len(seq), 75)]
    return '>P1;%s\nsequence:%s:::::::-1.00:-1.00\n%s*\n' % (code, code, '\n'.join(lines))


def run_align(program, libs_lib, work, pairs):
    """Global then local ALIGN scores of every pair, from one script."""
    script = ["SET OUTPUT_CONTROL = 1 0 0 0 0",
              "SET METRIC_FILE = '${LIB}blosum62.sim', GAP_PENALTIES = %.1f %.1f" % (-(GO - GE), -GE),
              "SET DIAGONAL = 99999, ALIGN_MODE = 'BLOCK', ALIGN_BLOCK = 1"]
    for mode, settings in (('global', "LOCAL_ALIGNMENT = OFF, OVERHANG = 99999"),
                           ('local', "LOCAL_ALIGNMENT = ON, OVERHANG = 0, MATRIX_OFFSET = 0.0")):
        script.append("SET " + settings)
        for k, (_, a, b) in enumerate(pairs):
            name = 'pair%d.ali' % k
            with open(os.path.join(work, name), 'w') as f:
                f.write(pir('a', a[1]) + pir('b', b[1]))
            script.append("READ_ALIGNMENT FILE = '%s', ALIGN_CODES = 'a' 'b'" % name)
            script.append("ALIGN")
    with open(os.path.join(work, 'align.top'), 'w') as f:
        f.write('\n'.join(script) + '\n')
    env = dict(os.environ, LIBS_LIB6v1=libs_lib)
    log = subprocess.run([program, 'align.top'], cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=True).stdout.decode('latin-1')
    scores = [float(x) for x in re.findall(r'^  Score +: +(\S+)$', log, re.M)]
    if len(scores) != 2 * len(pairs):
        sys.exit('ALIGN printed %d scores for %d runs:\n%s' % (len(scores), 2 * len(pairs), log[-3000:]))
    return scores[:len(pairs)], scores[len(pairs):]


def run_emboss(tool, work, pairs):
    scores = []
    for k, (_, a, b) in enumerate(pairs):
        fa, fb = os.path.join(work, 'a%d.fa' % k), os.path.join(work, 'b%d.fa' % k)
        open(fa, 'w').write('>a\n%s\n' % a[1])
        open(fb, 'w').write('>b\n%s\n' % b[1])
        out = subprocess.run([tool, '-sprotein1', '-sprotein2', '-asequence', fa, '-bsequence', fb,
                              '-gapopen', str(GO), '-gapextend', str(GE), '-datafile', 'EBLOSUM62',
                              '-aformat', 'score', '-outfile', 'stdout', '-auto'],
                             stdout=subprocess.PIPE, check=True).stdout.decode()
        scores.append(float(re.search(r'\((-?[0-9.]+)\)', out).group(1)))
    return scores


def main():
    program, libs_lib, data_dir, work = [os.path.abspath(a) for a in sys.argv[1:5]]
    every = '--all' in sys.argv[5:]
    table = '--table' in sys.argv[5:]
    if not shutil.which('needle') or not os.path.isdir(os.path.join(data_dir, 'sequences')):
        print('skipped: needle or the shared sequences are missing')
        return 0
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    pairs = pairs_of(data_dir, every)
    glob_ours, loc_ours = run_align(program, libs_lib, work, pairs)
    glob_needle = run_emboss('needle', work, pairs)
    loc_water = run_emboss('water', work, pairs)
    bad = 0
    if table:
        print('| group | pair | lengths | ALIGN global | needle | ALIGN local | water |')
        print('|---|---|---|---|---|---|---|')
    for k, (group, a, b) in enumerate(pairs):
        same = abs(glob_ours[k] - glob_needle[k]) < 0.05 and abs(loc_ours[k] - loc_water[k]) < 0.05
        bad += not same
        if table or not same:
            print('| %s | %s - %s | %d x %d | %.1f | %.1f | %.1f | %.1f |%s' %
                  (group, a[0], b[0], len(a[1]), len(b[1]), glob_ours[k], glob_needle[k], loc_ours[k],
                   loc_water[k], '' if same else ' DIFFERENT'))
    print('%d pairs, %d with different scores' % (len(pairs), bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
