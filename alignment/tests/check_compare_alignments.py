#!/usr/bin/python3
"""COMPARE_ALIGNMENTS on real pairs: the needle alignment of two sequences
(EMBOSS, BLOSUM62, gap open 10, extension 0.5) evaluated against their
clustalo alignment, for the first pairs of every homologous group of
../shared/data/sequences/groups. Every count and percentage of the report is
computed again in Python from the two alignments and compared.

usage: check_compare_alignments.py PROGRAM LIBS_LIB DATA_DIR WORK_DIR
"""
import glob
import os
import shutil
import subprocess
import sys

import numpy as np
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../tests'))
from fasta import read_fasta  # noqa: E402


def pir(rows):
    out = ''
    for code, row in rows:
        lines = [row[i:i + 75] for i in range(0, len(row), 75)]
        out += '>P1;%s\nsequence:%s:::::::-1.00:-1.00\n%s*\n' % (code, code, '\n'.join(lines))
    return out


def partners(row1, row2):
    """For each residue of sequence 1 (1-based), its partner in sequence 2 (0: gap)."""
    out, r1, r2 = [0], 0, 0
    for a, b in zip(row1, row2):
        r1 += a != '-'
        r2 += b != '-'
        if a != '-':
            out.append(r2 if b != '-' else 0)
    return out


def core(row1, row2):
    flags, r1 = set(), 0
    both = [a != '-' and b != '-' for a, b in zip(row1, row2)]
    res = []
    for a in row1:
        r1 += a != '-'
        res.append(r1)
    for p in range(len(row1) - 2):
        if all(both[p:p + 3]):
            flags.update(range(res[p], res[p + 2] + 1))
    return flags


def expected(a, b):
    """The report's numbers for alignment a evaluated against reference b."""
    pa, pb = partners(*a), partners(*b)
    coreb, corea = core(*b), core(*a)
    ref, a_only, b_only = [0, 0, 0], [0, 0, 0], [0, 0, 0]
    shift = [[0] * 11 for _ in range(3)]
    for j in range(1, len(pa)):
        for c in (0, 1 if j in coreb else 2):
            x, y = pa[j], pb[j]
            if x and y:
                ref[c] += 1
                shift[c][min(abs(x - y), 10)] += 1
            elif x:
                a_only[c] += 1
            elif y:
                ref[c] += 1
                b_only[c] += 1
    n = len(pa) - 1
    lines = ['   All     res-res -> res-res pairs (A->A2): %6d%6d%6d' % tuple(ref),
             '   Correct res-res -> res-res pairs (A->A2): %6d%6d%6d' % tuple(s[0] for s in shift),
             '   All     res-res -> res-gap pairs (A->A2): %6d%6d%6d' % tuple(a_only),
             '   All     res-gap -> res-res pairs (A->A2): %6d%6d%6d' % tuple(b_only)]
    for d in range(11):
        pct = [np.float32(100.0) * np.float32(shift[c][d]) / np.float32(ref[c] or 1) for c in range(3)]
        lines.append('   %5d %7d %8.1f%7d %8.1f%7d %8.1f' %
                     (d, shift[0][d], pct[0], shift[1][d], pct[1], shift[2][d], pct[2]))
    ncore = len([j for j in coreb if j <= n])
    lines += ['   total number of res-res pairs in core regions (A2)   :%6d' % ncore,
              '   number of correct res-res pairs in core regions      :%6d' % shift[1][0],
              '   number of res-res pairs in pseudo-core regions (A)   :%6d' % len([j for j in corea if j <= n]),
              '   number of incorrect pairs in core regions            :%6d' % (ncore - shift[1][0])]
    return lines, shift[0][0], ref[0]


def main():
    program, libs, data, work = [os.path.abspath(a) for a in sys.argv[1:5]]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    checked = 0
    for path in sorted(glob.glob(os.path.join(data, 'sequences', 'groups', '*.fasta'))):
        group = os.path.basename(path)[:-6]
        seqs = read_fasta(path)
        distinct = []
        for name, seq in seqs:
            if all(seq != s for _, s in distinct):
                distinct.append((name, seq))
        if len(distinct) < 2:
            continue
        (na, sa), (nb, sb) = distinct[0], distinct[1]
        base = os.path.join(work, group)
        with open(base + '.in.fasta', 'w') as f:
            f.write('>s1\n%s\n>s2\n%s\n' % (sa, sb))
        subprocess.run(['needle', '-asequence', 'asis:' + sa, '-bsequence', 'asis:' + sb,
                        '-gapopen', '10', '-gapextend', '0.5', '-aformat3', 'fasta',
                        '-outfile', base + '.needle.fasta', '-auto'], check=True, capture_output=True)
        subprocess.run(['clustalo', '-i', base + '.in.fasta', '-o', base + '.clustalo.fasta',
                        '--force', '--output-order=input-order'], check=True, capture_output=True)
        a = [s.upper() for _, s in read_fasta(base + '.needle.fasta')]
        b = [s.upper() for _, s in read_fasta(base + '.clustalo.fasta')]
        with open(base + '.a.ali', 'w') as f:
            f.write(pir([('s1', a[0]), ('s2', a[1])]))
        with open(base + '.b.ali', 'w') as f:
            f.write(pir([('s1', b[0]), ('s2', b[1])]))
        with open(base + '.top', 'w') as f:
            f.write("READ_ALIGNMENT FILE = '%s.a.ali', ALIGN_CODES = 'all'\n"
                    "READ_ALIGNMENT2 FILE = '%s.b.ali', ALIGN_CODES2 = 'all'\n"
                    "COMPARE_ALIGNMENTS\n" % (group, group))
        proc = subprocess.run([program, group + '.top'], cwd=work, capture_output=True,
                              env=dict(os.environ, LIBS_LIB6v1=libs), timeout=120)
        log = proc.stdout.decode('latin-1')
        assert proc.returncode == 0, log[-2000:]
        want, correct, pairs = expected(a, b)
        for line in want:
            assert line in log.split('\n'), (group, line, log[-3000:])
        print('%-18s %-10s %-10s needle against clustalo: %3d of %3d reference pairs reproduced'
              % (group, na, nb, correct, pairs))
        checked += 1
    assert checked >= 10, checked


if __name__ == '__main__':
    main()
