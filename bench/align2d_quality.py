#!/usr/bin/python3
"""ALIGN2D against EMBOSS needle on the modelling pairs of ../shared/data:
how often the alignment of a target sequence to a template structure
agrees with the structure-based reference.

For every pair of distinct chains of a homologous group (identities.tsv,
below 99.5 % identity), each chain in turn is the template (its structure)
and the other the target (its sequence alone). The reference is TMalign's
alignment of the two structures, restricted to its pairs within 5 A (the
pairs TMalign marks ":"). For each alignment the figure is the number of
reference pairs it reproduces exactly (the same template residue opposite
the same target residue).
- ALIGN2D: the template structure and the target sequence, default settings
  (with the topology library read, as a modelling script does);
- needle: the two sequences, needle's defaults (EBLOSUM62, gap open 10,
  gap extension 0.5).

usage: align2d_quality.py PROGRAM LIBS_LIB DATA_DIR WORK_DIR [--table] [--first N]
       [-- extra TOP assignments for ALIGN2D, e.g. "GAP_PENALTIES_2D = 0 0 0 0 0 6.5 2 0"]
"""
import collections
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from align3d_quality import chain_file, command_line, pairs_of_alignment  # noqa: E402


def fasta_rows(path):
    text = open(path).read()
    return [''.join(block.split('\n')[1:]).replace('*', '') for block in text.split('>')[1:]]


def tmalign_reference(a, b):
    """TMalign's pairs (index in a, index in b) within 5 A."""
    out = subprocess.run(['TMalign', a, b], capture_output=True, text=True, check=True).stdout
    lines = out.rstrip('\n').split('\n')
    r1, marks, r2 = lines[-3], lines[-2], lines[-1]
    pairs, i, j = set(), 0, 0
    for x, m, y in zip(r1, marks, r2):
        if x != '-' and y != '-' and m == ':':
            pairs.add((i, j))
        i += x != '-'
        j += y != '-'
    return pairs


def needle(work, s1, s2):
    fa, fb, out = (os.path.join(work, n) for n in ('n1.fa', 'n2.fa', 'needle.fa'))
    open(fa, 'w').write('>a\n%s\n' % s1)
    open(fb, 'w').write('>b\n%s\n' % s2)
    t0 = time.perf_counter()
    subprocess.run(['needle', '-asequence', fa, '-bsequence', fb, '-gapopen', '10', '-gapextend', '0.5',
                    '-aformat3', 'fasta', '-outfile', out, '-auto'], check=True, capture_output=True)
    t = time.perf_counter() - t0
    r1, r2 = fasta_rows(out)
    return set(pairs_of_alignment(r1, r2)), t


def align2d(program, libs, work, template_file, s1, s2, extra):
    """ALIGN2D of target sequence s2 to the structure of template_file (whose
    residues are s1); the pairs (template index, target index)."""
    stem = os.path.splitext(os.path.basename(template_file))[0]
    with open(os.path.join(work, 'in.ali'), 'w') as f:
        f.write('>P1;tpl\nstructureX:%s:@:@:X:@::::\n%s*\n' % (stem, s1))
        f.write('>P1;trg\nsequence:trg::::::::\n%s*\n' % s2)
    top = os.path.join(work, 'align2d.top')
    with open(top, 'w') as f:
        f.write("SET OUTPUT_CONTROL = 0 0 0 0 0\n"
                "READ_TOPOLOGY FILE = '${LIB}topology.lib'\n"
                "READ_ALIGNMENT FILE = 'in.ali', ALIGN_CODES = 'tpl' 'trg'\n"
                "ALIGN2D %s\n"
                "WRITE_ALIGNMENT FILE = 'ours.fa', ALIGNMENT_FORMAT = 'FASTA'\n" % extra)
    t0 = time.perf_counter()
    proc = subprocess.run([program, top], cwd=work, capture_output=True,
                          env=dict(os.environ, LIBS_LIB6v1=libs), timeout=300)
    t = time.perf_counter() - t0
    if proc.returncode != 0:
        raise RuntimeError(proc.stdout.decode()[-2000:])
    r1, r2 = fasta_rows(os.path.join(work, 'ours.fa'))
    if r1.replace('-', '') != s1 or r2.replace('-', '') != s2:
        raise RuntimeError('ALIGN2D changed the sequences of %s' % template_file)
    return set(pairs_of_alignment(r1, r2)), t


def main():
    args, program, libs, data, work, first, extra = command_line(sys.argv[1:])
    table = '--table' in args
    todo, seen = [], set()
    for line in open(os.path.join(data, 'identities.tsv')).read().split('\n')[1:]:
        if not line.strip():
            continue
        f = line.split('\t')
        group, a, b, ident = f[0], f[1], f[3], float(f[6])
        if ident >= 99.5 or (a, b) in seen:
            continue
        seen.add((a, b))
        todo += [(group, a, b, ident), (group, b, a, ident)]
    if first:
        todo = todo[:first]
    cache, tot = {}, collections.Counter()
    if table:
        print('| group | template - target | identity % | reference pairs | ALIGN2D | needle |')
        print('|---|---|---|---|---|---|')
    for group, a, b, ident in todo:
        for s in (a, b):
            if s not in cache:
                cache[s] = chain_file(data, s, work)
        fa, _, s1 = cache[a]
        fb, _, s2 = cache[b]
        ref = tmalign_reference(fa, fb)
        ours, t_o = align2d(program, libs, work, fa, s1, s2, extra)
        theirs, t_n = needle(work, s1, s2)
        n_o, n_n = len(ref & ours), len(ref & theirs)
        tot['pairs'] += 1
        tot['ref'] += len(ref)
        tot['ours'] += n_o
        tot['needle'] += n_n
        tot['better'] += n_o > n_n
        tot['worse'] += n_o < n_n
        tot['t_ours'] += t_o
        tot['t_needle'] += t_n
        if table:
            print('| %s | %s - %s | %.1f | %d | %d | %d |' % (group, a, b, ident, len(ref), n_o, n_n))
    print('template-target pairs %d; reference pairs %d; agreeing: ALIGN2D %d (%.1f %%), needle %d (%.1f %%); '
          'ALIGN2D more on %d pairs, fewer on %d; time ALIGN2D %.2f s, needle %.2f s'
          % (tot['pairs'], tot['ref'], tot['ours'], 100.0 * tot['ours'] / max(tot['ref'], 1), tot['needle'],
             100.0 * tot['needle'] / max(tot['ref'], 1), tot['better'], tot['worse'], tot['t_ours'],
             tot['t_needle']))


if __name__ == '__main__':
    main()
