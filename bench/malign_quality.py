#!/usr/bin/python3
"""MALIGN on the homologous families of ../shared/data, side by side with
clustalo (Debian clustalo), against reference alignments derived from the
structures with TMalign (Debian tm-align).

References (per family):
- pairs: every pair of structures is superposed by TMalign; the residue pairs
  it aligns within 5 A (marked ':') are the reference pairs of that pair;
- columns: the structure with the largest summed TM-score is the centre; a
  centre residue whose TMalign partner lies within 5 A in every other
  structure gives a reference column (the core of the family).
Scores of a test alignment:
- SP (sum of pairs): the fraction of the reference pairs it aligns;
- TC (total column): the fraction of the reference columns it holds whole
  (all those residues in one column).
Both programs align the same ATOM-derived sequences (the group files of
../shared/data/sequences/groups, identical chains left out) with their
defaults: MALIGN with the library metric and gap penalties of top.ini, in the
order of the group file; clustalo with its own.

usage: malign_quality.py PROGRAM LIBS_LIB [DATA_DIR]
"""
import glob
import os
import re
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../tests'))
from fasta import read_fasta  # noqa: E402


def chain_file(data, name, work):
    """The chain of a group entry ("STEM:CHAIN") as a PDB file of its own:
    the ATOM records of the first model, first alternative location only."""
    stem, chain = name.rsplit(':', 1)
    chain = ' ' if chain == '_' else chain
    out = []
    for line in open(os.path.join(data, 'structures', stem + '.pdb'), encoding='latin-1'):
        if line.startswith('ENDMDL'):
            break
        if line.startswith('ATOM') and line[21] == chain and line[16] in ' A':
            out.append(line)
    path = os.path.join(work, name.replace(':', '_') + '.pdb')
    with open(path, 'w') as f:
        f.write(''.join(out) + 'END\n')
    return path


def tmalign(a, b):
    """Aligned residue index pairs (0-based, within 5 A) and the TM-score."""
    out = subprocess.run(['TMalign', a, b], stdout=subprocess.PIPE, check=True).stdout.decode()
    tm = float(re.search(r'TM-score= ([0-9.]+)', out).group(1))
    lines = out.rstrip('\n').split('\n')
    k = next(i for i, l in enumerate(lines) if l.startswith('(":" denotes'))
    sa, marks, sb = lines[k + 1], lines[k + 2], lines[k + 3]
    pairs, ia, ib = [], 0, 0
    for x, m, y in zip(sa, marks, sb):
        if x != '-' and y != '-' and m == ':':
            pairs.append((ia, ib))
        ia += x != '-'
        ib += y != '-'
    return pairs, tm, sa.replace('-', ''), sb.replace('-', '')


def index_map(tm_seq, seq):
    """Positions of the TMalign sequence in our sequence (they normally agree)."""
    if tm_seq == seq:
        return list(range(len(seq)))
    from Bio import Align
    al = Align.PairwiseAligner(mode='global', match_score=2, mismatch_score=-1, open_gap_score=-5,
                               extend_gap_score=-1).align(tm_seq, seq)[0]
    m = [None] * len(tm_seq)
    for (a0, a1), (b0, b1) in zip(*al.aligned):
        for k in range(a1 - a0):
            m[a0 + k] = b0 + k
    return m


def columns_of(msa):
    """For each sequence, the column of each of its residues."""
    cols = []
    for row in msa:
        cols.append([c for c, ch in enumerate(row) if ch not in '-./'])
    return cols


def score(msa, ref_pairs, ref_cols):
    col = columns_of(msa)
    found = total = 0
    for (i, j), pairs in ref_pairs.items():
        for a, b in pairs:
            total += 1
            found += col[i][a] == col[j][b]
    whole = sum(len({col[s][r] for s, r in c}) == 1 for c in ref_cols)
    return found / max(total, 1), whole / max(len(ref_cols), 1)


def run_malign(program, libs_lib, seqs, work):
    with open(os.path.join(work, 'family.ali'), 'w') as f:
        for k, (_, s) in enumerate(seqs):
            f.write('>P1;s%d\nsequence:s%d:::::::-1.00:-1.00\n%s*\n' % (k, k, s))
    codes = ' '.join("'s%d'" % k for k in range(len(seqs)))
    with open(os.path.join(work, 'malign.top'), 'w') as f:
        f.write("SET OUTPUT_CONTROL = 1 0 0 0 0\n"
                "READ_ALIGNMENT FILE = 'family.ali', ALIGN_CODES = %s\n"
                "MALIGN\n"
                "WRITE_ALIGNMENT FILE = 'malign.out', ALIGNMENT_FORMAT = 'FASTA'\n" % codes)
    subprocess.run([program, 'malign.top'], cwd=work, env=dict(os.environ, LIBS_LIB6v1=libs_lib),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    rows = {name.split(';')[-1]: s for name, s in read_fasta(os.path.join(work, 'malign.out'))}
    return [rows['s%d' % k] for k in range(len(seqs))]


def run_clustalo(seqs, work):
    inp, out = os.path.join(work, 'family.fa'), os.path.join(work, 'clustalo.fa')
    with open(inp, 'w') as f:
        for k, (_, s) in enumerate(seqs):
            f.write('>s%d\n%s\n' % (k, s))
    subprocess.run(['clustalo', '-i', inp, '-o', out, '--force'], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rows = {name: s for name, s in read_fasta(out)}
    return [rows['s%d' % k] for k in range(len(seqs))]


def main():
    program, libs_lib = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    data = sys.argv[3] if len(sys.argv) > 3 else os.path.join(os.path.dirname(__file__), '..', '..',
                                                             'shared', 'data')
    work = tempfile.mkdtemp(prefix='malign_quality_')
    print('| family | sequences | reference pairs | columns | SP MALIGN | SP clustalo | TC MALIGN | TC clustalo |')
    print('|---|---|---|---|---|---|---|---|')
    totals = [0.0, 0.0, 0.0, 0.0]
    families = 0
    for path in sorted(glob.glob(os.path.join(data, 'sequences', 'groups', '*.fasta'))):
        seqs, seen = [], set()
        for name, s in read_fasta(path):
            if s not in seen:
                seen.add(s)
                seqs.append((name, s))
        if len(seqs) < 3:
            continue
        files = [chain_file(data, name, work) for name, _ in seqs]
        ref_pairs, tms, maps = {}, {}, {}
        n = len(seqs)
        for i in range(n):
            for j in range(i + 1, n):
                pairs, tm, ta, tb = tmalign(files[i], files[j])
                mi = maps.setdefault((i, ta), index_map(ta, seqs[i][1]))
                mj = maps.setdefault((j, tb), index_map(tb, seqs[j][1]))
                ref_pairs[i, j] = [(mi[a], mj[b]) for a, b in pairs if mi[a] is not None and mj[b] is not None]
                tms[i, j] = tms[j, i] = tm
        centre = max(range(n), key=lambda i: sum(tms[i, j] for j in range(n) if j != i))
        partner = {}
        for (i, j), pairs in ref_pairs.items():
            for a, b in pairs:
                if i == centre:
                    partner.setdefault(a, {})[j] = b
                elif j == centre:
                    partner.setdefault(b, {})[i] = a
        ref_cols = [[(centre, r)] + sorted(p.items()) for r, p in sorted(partner.items()) if len(p) == n - 1]
        ours = run_malign(program, libs_lib, seqs, work)
        theirs = run_clustalo(seqs, work)
        sp_o, tc_o = score(ours, ref_pairs, ref_cols)
        sp_c, tc_c = score(theirs, ref_pairs, ref_cols)
        group = os.path.basename(path)[:-6]
        print('| %s | %d | %d | %d | %.3f | %.3f | %.3f | %.3f |' %
              (group, n, sum(len(p) for p in ref_pairs.values()), len(ref_cols), sp_o, sp_c, tc_o, tc_c))
        for k, x in enumerate((sp_o, sp_c, tc_o, tc_c)):
            totals[k] += x
        families += 1
    print('| mean of %d families | | | | %.3f | %.3f | %.3f | %.3f |' %
          ((families,) + tuple(t / max(families, 1) for t in totals)))


if __name__ == '__main__':
    main()
