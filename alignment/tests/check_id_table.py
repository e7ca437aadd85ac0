#!/usr/bin/python3
"""ID_TABLE and DENDROGRAM on real globin alignments made by clustalo.

For each family (the globin group of ../shared/data/sequences/groups and the
45 globins of sequences/globins45.fa) the sequences are aligned with clustalo,
written as a PIR file and given to ID_TABLE and DENDROGRAM. Checked:
- the identity table in the log and the distance matrix file against a count
  in Python over the same alignment (residues, identical residues, percent
  identity of the shorter sequence in single precision, halves away from
  zero, distance 100 - percent);
- the tree against SciPy's weighted-average linkage of the same matrix file:
  the same merge heights and the same cophenetic distance of every pair (the
  order of merges at equal heights may differ).

usage: check_id_table.py PROGRAM LIBS_LIB DATA_DIR WORK_DIR
"""
import math
import os
import re
import shutil
import subprocess
import sys

import numpy as np
from scipy.cluster.hierarchy import cophenet, linkage
from scipy.spatial.distance import squareform
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../tests'))
from fasta import read_fasta  # noqa: E402


def pir(entries):
    out = []
    for code, seq in entries:
        rows = [seq[i:i + 75] for i in range(0, len(seq), 75)]
        out.append('>P1;%s\nsequence:%s:::::::-1.00:-1.00\n%s*\n' % (code, code, '\n'.join(rows)))
    return ''.join(out)


def expected_table(seqs):
    """Identity table as ID_TABLE defines it (diagonal residues, upper identical, lower %)."""
    n = len(seqs)
    res = [sum(c != '-' for c in s) for s in seqs]
    t = [[0] * n for _ in range(n)]
    for k in range(n):
        t[k][k] = res[k]
        for m in range(k + 1, n):
            nid = sum(a == b and a != '-' for a, b in zip(seqs[k], seqs[m]))
            t[k][m] = nid
            small = min(res[k], res[m])
            pid = np.float32(100.0) * np.float32(nid) / np.float32(small) if small else 0.0
            t[m][k] = int(math.floor(float(pid) + 0.5))
    return t


def parse_log_table(log, n):
    lines = log.split('\n')
    start = lines.index('   Lower triangle ... % sequence identity, id/min(length).') + 3
    rows = lines[start:start + n]
    return [[int(row[9 + 8 * j:17 + 8 * j]) for j in range(n)] for row in rows]


def parse_matrix_file(path):
    lines = open(path).read().split('\n')
    n = int(lines[0])
    labels, d = [], []
    for line in lines[1:n + 1]:
        labels.append(line[:10])
        d.append([float(x) for x in line[10:].split()])
    return labels, np.array(d)


def our_merges(log, n):
    merges = [tuple(map(float, m.groups()))
              for m in re.finditer(r'^      ([ \d]{4}\d)([ \d]{4}\d) +(-?[\d.]+)$', log, re.M)]
    assert len(merges) == n - 1, merges
    return [(int(i), int(j), h) for i, j, h in merges]


def cophenetic_of_merges(merges, n):
    members = {i: {i} for i in range(1, n + 1)}
    coph = np.zeros((n, n))
    for i, j, h in merges:
        for a in members[i]:
            for b in members[j]:
                coph[a - 1][b - 1] = coph[b - 1][a - 1] = h
        members[i] = members[i] | members.pop(j)
    return coph


def check(program, libs, work, name, fasta):
    seqs = read_fasta(fasta)
    codes = [re.sub(r'[^A-Za-z0-9]', '_', s[0])[:20] for s in seqs]
    aligned_fasta = os.path.join(work, name + '.aln.fasta')
    subprocess.run(['clustalo', '-i', fasta, '-o', aligned_fasta, '--force', '--output-order=input-order'],
                   check=True, capture_output=True)
    aligned = [s for _, s in read_fasta(aligned_fasta)]
    with open(os.path.join(work, name + '.ali'), 'w') as f:
        f.write(pir(list(zip(codes, aligned))))
    with open(os.path.join(work, name + '.top'), 'w') as f:
        f.write("SET OUTPUT_CONTROL = 1 1 1 1 0\n"
                "READ_ALIGNMENT FILE = '%s.ali', ALIGN_CODES = 'all'\n"
                "ID_TABLE MATRIX_FILE = '%s.mat'\n"
                "DENDROGRAM MATRIX_FILE = '%s.mat'\n" % (name, name, name))
    proc = subprocess.run([program, name + '.top'], cwd=work, capture_output=True,
                          env=dict(os.environ, LIBS_LIB6v1=libs), timeout=120)
    log = proc.stdout.decode('latin-1')
    assert proc.returncode == 0, log[-2000:]
    n = len(seqs)
    want = expected_table(aligned)
    assert parse_log_table(log, n) == want, (parse_log_table(log, n), want)
    labels, d = parse_matrix_file(os.path.join(work, name + '.mat'))
    for k in range(n):
        assert labels[k] == '%-6s@1.0' % codes[k][:6], labels[k]
        for m in range(n):
            lower = want[max(k, m)][min(k, m)]
            assert d[k][m] == (0 if k == m else 100 - lower), (k, m, d[k][m])
    z = linkage(squareform(d, checks=False), method='weighted')
    ours = our_merges(log, n)
    assert np.allclose(sorted(h for _, _, h in ours), sorted(z[:, 2]), atol=1e-4)
    assert np.allclose(cophenetic_of_merges(ours, n), squareform(cophenet(z)), atol=1e-4)
    print('%s: %d sequences, %d positions, identities and tree agree' % (name, n, len(aligned[0])))


def main():
    program, libs, data, work = [os.path.abspath(a) for a in sys.argv[1:5]]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    check(program, libs, work, 'globin', os.path.join(data, 'sequences', 'groups', 'globin.fasta'))
    check(program, libs, work, 'globins45', os.path.join(data, 'sequences', 'globins45.fa'))


if __name__ == '__main__':
    main()
