#!/usr/bin/python3
"""ALIGN3D against TMalign (Debian tm-align) on the structure pairs of the
homologous groups of ../shared/data (identities.tsv lists the pairs), and on
five harder pairs: an antibody's light chain against its heavy chain and its
variable domain against its constant domain (1A0Q, from freesasa's test
data), a thioredoxin and a glutaredoxin against DsbA (a domain against a
distant homologue that holds another domain; the shared data), and an NMR
model against the crystal structure of the same protein (1NI7 and 5EEP, from
tm-align's examples). A pair whose file is not installed is left out.

For every pair both programs align the same two chain files. Each alignment
is then judged the same way:
- pairs within 3.5 A: the CA pairs of the alignment are superposed by least
  squares, then again on the pairs within 3.5 A until the set stops changing;
  the count of pairs within 3.5 A and their RMSD are reported;
- TM-score: `TMalign -I` (the alignment given, its best superposition),
  normalised by the first chain, for TMalign's alignment and for ours alike.
Times are processor times (user + system) of the whole processes: one run
each, or with --runs N the medians of N runs of the two in turn; --seconds S
adds rounds until the pair's runs have taken S seconds of processor time (at
most 100 N rounds), so that the small pairs, a few milliseconds each, get the
hundreds of runs a stable median of theirs needs. The ratio of the times is
summarised per band of the longer chain's length (under 100 residues,
100-149, 150-199, 200 and more): the median and largest ratio of a pair and
the ratio of the band's total times; the pairs above half of TM-align's time
are listed.

With --malign3d the pairs are taken from one MALIGN3D of every group (its
time is the sum of the MALIGN3D runs, against all of TMalign's pairwise runs);
the five harder pairs, which form no group, are left out.

usage: align3d_quality.py PROGRAM LIBS_LIB DATA_DIR WORK_DIR [--table] [--first N] [--runs N [--seconds S]]
       [--malign3d] [-- extra TOP assignments for ALIGN3D, e.g. "GAP_PENALTIES_UV = 0 3"]
"""
import collections
import os
import re
import shutil
import subprocess
import sys

import gemmi
import numpy as np

from bench_timing import output_and_cpu as run_cpu, timed_cpu

THREE = gemmi.find_tabulated_residue


# Structures that Debian packages ship, by the name the extra pairs use.
PACKAGED = {
    '1A0Q': '/usr/share/freesasa/test-data/1a0q.pdb',
    '1NI7': '/usr/share/doc/tm-align/examples/1ni7.pdb.gz',
    '5EEP': '/usr/share/doc/tm-align/examples/5eep.pdb.gz',
}

# The five harder kinds: (kind, chain 1, chain 2); STEM:CHAIN:FIRST-LAST takes
# the residues numbered FIRST to LAST.
EXTRA_PAIRS = [
    ('light/heavy chain', '1A0Q:L', '1A0Q:H'),
    ('V/C domain', '1A0Q:L:2-107', '1A0Q:L:108-213'),
    ('domain/distant', '2TRX', '1DSB:A'),
    ('domain/distant', '1KTE', '1BED'),
    ('NMR/X-ray', '1NI7:A', '5EEP:A'),
]


# The bands of the time summary: name, first length beyond the band.
BANDS = [('<100', 100), ('100-149', 150), ('150-199', 200), ('>=200', None)]


def band_of(length):
    return next(name for name, end in BANDS if end is None or length < end)


def structure_path(data, stem):
    local = os.path.join(data, 'structures', stem + '.pdb')
    return local if os.path.exists(local) else PACKAGED.get(stem, local)


def chain_file(data, seq_id, work):
    """The protein residues of one chain (first model) as a PDB file; its CA
    coordinates and one-letter sequence."""
    parts = seq_id.split(':')
    stem, chain = parts[0], (parts[1] if len(parts) > 1 else None)
    first, last = (int(x) for x in parts[2].split('-')) if len(parts) > 2 else (None, None)
    out = os.path.join(work, '%s_%s%s.pdb' % (stem, chain or 'x', '_%d-%d' % (first, last) if first else ''))
    path = structure_path(data, stem)
    try:
        st = gemmi.read_structure(path)
    except RuntimeError:  # columns 73-80 in use, or models without ENDMDL
        lines, models = [], 0
        for l in open(path):
            models += l.startswith('MODEL')
            if models > 1 or l.startswith('ENDMDL'):
                break
            if l.startswith(('ATOM', 'HETATM')):
                lines.append(l[:72] + '\n')
        st = gemmi.read_pdb_string(''.join(lines))
    st.remove_alternative_conformations()
    st.remove_hydrogens()
    model = st[0]
    keep = gemmi.Structure()
    keep.cell = st.cell
    m = gemmi.Model('1')
    for ch in model:
        if chain is None:
            chain = ch.name  # a file of one chain: its first
        if ch.name != chain and not (chain == '_' and ch.name.strip() == ''):
            continue
        c = gemmi.Chain(ch.name)
        for res in ch:
            info = THREE(res.name)
            if res.het_flag != 'A' or info is None or not info.is_amino_acid() or res.find_atom('CA', '*') is None:
                continue
            if first is not None and not first <= res.seqid.num <= last:
                continue
            c.add_residue(res)
        m.add_chain(c)
    keep.add_model(m)
    keep.setup_entities()
    keep.write_pdb(out)
    ca, seq = [], ''
    for res in keep[0][0]:
        ca.append(res.find_atom('CA', '*').pos.tolist())
        seq += gemmi.find_tabulated_residue(res.name).one_letter_code.upper()
    return out, np.array(ca), seq


def pairs_of_alignment(row1, row2):
    i = j = 0
    pairs = []
    for a, b in zip(row1, row2):
        if a != '-' and b != '-':
            pairs.append((i, j))
        i += a != '-'
        j += b != '-'
    return pairs


def kabsch(p, q):
    pc, qc = p.mean(0), q.mean(0)
    h = (q - qc).T @ (p - pc)
    u, s, vt = np.linalg.svd(h)
    d = np.sign(np.linalg.det(vt.T @ u.T))
    r = vt.T @ np.diag([1, 1, d]) @ u.T
    return (q - qc) @ r.T + pc


def within(ca1, ca2, pairs, cut=3.5):
    if len(pairs) < 3:
        return 0, 0.0
    p = np.array([ca1[i] for i, _ in pairs])
    q = np.array([ca2[j] for _, j in pairs])
    sel = np.ones(len(pairs), bool)
    for _ in range(50):
        moved = kabsch(p[sel], q[sel]) if sel.sum() >= 3 else None
        if moved is None:
            break
        # apply the same motion to every pair
        pc, qc = p[sel].mean(0), q[sel].mean(0)
        h = (q[sel] - qc).T @ (p[sel] - pc)
        u, s, vt = np.linalg.svd(h)
        d = np.sign(np.linalg.det(vt.T @ u.T))
        r = vt.T @ np.diag([1, 1, d]) @ u.T
        allq = (q - qc) @ r.T + pc
        dist = np.linalg.norm(allq - p, axis=1)
        new = dist <= cut
        if (new == sel).all():
            break
        sel = new
    if sel.sum() == 0:
        return 0, 0.0
    return int(sel.sum()), float(np.sqrt((dist[sel] ** 2).mean()))


def tmalign(a, b, aln=None):
    """TMalign of two chain files (with -I when an alignment is given): its
    TM-score normalised by the first chain, its two aligned rows and its
    processor time."""
    out, t = run_cpu(['TMalign', a, b] + (['-I', aln] if aln else []))
    tm = float(re.search(r'TM-score= ([\d.]+) \(if normalized by length of Chain_1', out).group(1))
    lines = out.rstrip('\n').split('\n')
    return tm, lines[-3], lines[-1], t


def tm_of_rows(fa, fb, r1, r2, work):
    """The TM-score of an alignment of the two chain files (TMalign -I)."""
    path = os.path.join(work, 'judged.fasta')
    with open(path, 'w') as f:
        f.write('>a\n%s\n>b\n%s\n' % (r1, r2))
    return tmalign(fa, fb, path)[0]


def align3d_script(work, a, b, extra):
    top = os.path.join(work, 'align3d.top')
    with open(top, 'w') as f:
        f.write("SET OUTPUT_CONTROL = 0 0 0 0 0\n"
                "SET ALIGN_CODES = 'a' 'b', ATOM_FILES = '%s' '%s'\n"
                "ALIGN3D %s\n"
                "WRITE_ALIGNMENT FILE = 'ours.ali', ALIGNMENT_FORMAT = 'FASTA'\n"
                % (a, b, extra))
    return top


def ours(program, libs, work, a, b, extra):
    top = align3d_script(work, a, b, extra)
    _, t = run_cpu([program, top], work, dict(os.environ, LIBS_LIB6v1=libs))
    text = open(os.path.join(work, 'ours.ali')).read()
    seqs = [''.join(block.split('\n')[1:]) for block in text.split('>')[1:]]
    return seqs[0], seqs[1], t


def malign3d(program, libs, work, files, extra):
    """MALIGN3D of the chain files; the aligned rows by file."""
    top = os.path.join(work, 'malign3d.top')
    codes = ["'m%d'" % k for k in range(len(files))]
    with open(top, 'w') as f:
        f.write("SET OUTPUT_CONTROL = 0 0 0 0 0\n"
                "SET ALIGN_CODES = %s, ATOM_FILES = %s\n"
                "MALIGN3D %s\n"
                "WRITE_ALIGNMENT FILE = 'multi.ali', ALIGNMENT_FORMAT = 'FASTA'\n"
                % (' '.join(codes), ' '.join("'%s'" % os.path.basename(x) for x in files), extra))
    _, t = run_cpu([program, top], work, dict(os.environ, LIBS_LIB6v1=libs))
    text = open(os.path.join(work, 'multi.ali')).read()
    rows = [''.join(block.split('\n')[1:]) for block in text.split('>')[1:]]
    return dict(zip(files, rows)), t


def pair_rows(r1, r2):
    """Two rows of a multiple alignment without their common gaps."""
    kept = [(a, b) for a, b in zip(r1, r2) if a != '-' or b != '-']
    return ''.join(a for a, _ in kept), ''.join(b for _, b in kept)


def command_line(argv):
    """The arguments shared by the alignment benchmarks: PROGRAM LIBS_LIB DATA_DIR WORK_DIR, the
    options, and the TOP settings after "--" (joined for the command line). The work directory is
    made empty."""
    args = list(argv)
    extra = ''
    if '--' in args:
        extra = ', '.join(args[args.index('--') + 1:])
        args = args[:args.index('--')]
    program, libs, data, work = [os.path.abspath(a) for a in args[:4]]
    first = int(args[args.index('--first') + 1]) if '--first' in args else None
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    return args, program, libs, data, work, first, extra


def main():
    args, program, libs, data, work, first, extra = command_line(sys.argv[1:])
    table = '--table' in args
    multi = '--malign3d' in args
    runs = int(args[args.index('--runs') + 1]) if '--runs' in args else 0
    seconds = float(args[args.index('--seconds') + 1]) if '--seconds' in args else 0.0
    pairs = []
    for line in open(os.path.join(data, 'identities.tsv')).read().split('\n')[1:]:
        if line.strip():
            f = line.split('\t')
            pairs.append((f[0], f[1], f[3], float(f[7])))
    seen, todo = set(), []
    cache = {}
    for group, a, b, ident in pairs:
        if ident >= 99.5 or (a, b) in seen:
            continue
        seen.add((a, b))
        todo.append((group, a, b))
    if not multi:
        for group, a, b in EXTRA_PAIRS:
            if all(os.path.exists(structure_path(data, x.split(':')[0])) for x in (a, b)):
                todo.append((group, a, b))
            else:
                print('left out %s - %s: a structure file is missing' % (a, b))
    if first:
        todo = todo[:first]
    tot = collections.Counter()
    ratios, above_half = [], []
    bands = collections.OrderedDict((name, []) for name, _ in BANDS)
    rows_of, t_multi = {}, 0.0
    if multi:
        groups = collections.OrderedDict()
        for group, a, b in todo:
            groups.setdefault(group, [])
            for x in (a, b):
                if x not in groups[group]:
                    groups[group].append(x)
        for group, ids in groups.items():
            for x in ids:
                if x not in cache:
                    cache[x] = chain_file(data, x, work)
            rows, t = malign3d(program, libs, work, [cache[x][0] for x in ids], extra)
            rows_of.update(rows)
            t_multi += t
    name = 'MALIGN3D' if multi else 'ALIGN3D'
    if table:
        print('| group | pair | lengths | TM-align n<3.5 / RMSD / TM | %s n<3.5 / RMSD / TM |%s'
              % (name, '' if multi else ' time TM-align / %s (s) |' % name))
        print('|---|---|---|---|---|%s' % ('' if multi else '---|'))
    for group, a, b in todo:
        for s in (a, b):
            if s not in cache:
                cache[s] = chain_file(data, s, work)
        fa, ca1, s1 = cache[a]
        fb, ca2, s2 = cache[b]
        _, r1, r2, t_t = tmalign(fa, fb)
        if multi:
            o1, o2 = pair_rows(rows_of[fa], rows_of[fb])
            t_o = 0.0
        else:
            o1, o2, t_o = ours(program, libs, work, os.path.basename(fa), os.path.basename(fb), extra)
            if runs:
                t_t, t_o = timed_cpu([['TMalign', fa, fb], [program, os.path.join(work, 'align3d.top')]],
                                     work, dict(os.environ, LIBS_LIB6v1=libs), runs, seconds)
            ratios.append(t_o / t_t)
            if t_o > 0.5 * t_t:
                above_half.append('%s - %s %.2fx (%.2f / %.2f ms)' % (a, b, t_o / t_t, 1e3 * t_o, 1e3 * t_t))
            bands[band_of(max(len(s1), len(s2)))].append((t_t, t_o))
        if o1.replace('-', '') != s1 or o2.replace('-', '') != s2:
            print('skipped %s %s: sequences differ' % (a, b))
            continue
        # Both alignments judged alike: the TM-score of the best superposition
        # that each alignment allows.
        tm_t = tm_of_rows(fa, fb, r1, r2, work)
        tm_o = tm_of_rows(fa, fb, o1, o2, work)
        nt, rt = within(ca1, ca2, pairs_of_alignment(r1, r2))
        no, ro = within(ca1, ca2, pairs_of_alignment(o1, o2))
        tot['pairs'] += 1
        tot['n_tm'] += nt
        tot['n_ours'] += no
        tot['more'] += no > nt
        tot['fewer'] += no < nt
        tot['t_tm'] += t_t
        tot['t_ours'] += t_o
        tot['tm_tm'] += tm_t
        tot['tm_ours'] += tm_o
        tot['tm_lower'] += tm_o < tm_t
        tot['tm_higher'] += tm_o > tm_t
        if table:
            print('| %s | %s - %s | %d x %d | %d / %.2f / %.5f | %d / %.2f / %.5f |%s'
                  % (group, a, b, len(s1), len(s2), nt, rt, tm_t, no, ro, tm_o,
                     '' if multi else ' %.4f / %.4f |' % (t_t, t_o)))
    n = tot['pairs']
    if multi:
        tot['t_ours'] = t_multi
    print('pairs %d; pairs within 3.5 A: TM-align %d, %s %d (more on %d, fewer on %d); '
          'mean TM-score TM-align %.5f, %s %.5f (higher on %d, lower on %d); '
          'processor time TM-align %.2f s, %s %.2f s'
          % (n, tot['n_tm'], name, tot['n_ours'], tot['more'], tot['fewer'], tot['tm_tm'] / n,
             name, tot['tm_ours'] / n, tot['tm_higher'], tot['tm_lower'], tot['t_tm'], name,
             tot['t_ours']))
    if ratios:
        ratios.sort()
        print('time %s / TM-align per pair: min %.2f, median %.2f, max %.2f'
              % (name, ratios[0], ratios[len(ratios) // 2], ratios[-1]))
        for band, times in bands.items():
            if not times:
                continue
            r = sorted(o / t for t, o in times)
            print('  longer chain %-7s: %3d pairs, ratio median %.2f, max %.2f, of the total times %.2f'
                  % (band, len(r), r[len(r) // 2], r[-1], sum(o for _, o in times) / sum(t for t, _ in times)))
        print('pairs above 0.5x TM-align\'s time: %d%s' % (len(above_half), ''.join('\n  ' + x for x in above_half)))


if __name__ == '__main__':
    main()
