#!/usr/bin/python3
"""ALIGN3D against TMalign (Debian tm-align) on the structure pairs of the
homologous groups of ../shared/data (identities.tsv lists the pairs).

For every pair of distinct chains both programs align the same two chain
files. Each alignment is then judged the same way:
- pairs within 3.5 A: the CA pairs of the alignment are superposed by least
  squares, then again on the pairs within 3.5 A until the set stops changing;
  the count of pairs within 3.5 A and their RMSD are reported;
- TM-score (normalised by the first chain): TMalign's own for its alignment,
  `TMalign -I` (the alignment given) for ours.
Times are the whole processes, summed over the pairs.

With --malign3d the pairs are taken from one MALIGN3D of every group (its
time is the sum of the MALIGN3D runs, against all of TMalign's pairwise runs).

usage: align3d_quality.py PROGRAM LIBS_LIB DATA_DIR WORK_DIR [--table] [--first N] [--malign3d]
       [-- extra TOP assignments for ALIGN3D, e.g. "GAP_PENALTIES_UV = 0 3"]
"""
import collections
import os
import re
import shutil
import subprocess
import sys
import time

import gemmi
import numpy as np

THREE = gemmi.find_tabulated_residue


def chain_file(data, seq_id, work):
    """The protein residues of one chain (first model) as a PDB file; its CA
    coordinates and one-letter sequence."""
    stem, chain = seq_id.split(':') if ':' in seq_id else (seq_id, None)
    out = os.path.join(work, '%s_%s.pdb' % (stem, chain or 'x'))
    path = os.path.join(data, 'structures', stem + '.pdb')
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
    cmd = ['TMalign', a, b] + (['-I', aln] if aln else [])
    t0 = time.perf_counter()
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
    t = time.perf_counter() - t0
    tm = float(re.search(r'TM-score= ([\d.]+) \(if normalized by length of Chain_1', out).group(1))
    lines = out.rstrip('\n').split('\n')
    return tm, lines[-3], lines[-1], t


def ours(program, libs, work, a, b, extra):
    top = os.path.join(work, 'align3d.top')
    with open(top, 'w') as f:
        f.write("SET OUTPUT_CONTROL = 0 0 0 0 0\n"
                "SET ALIGN_CODES = 'a' 'b', ATOM_FILES = '%s' '%s'\n"
                "ALIGN3D %s\n"
                "WRITE_ALIGNMENT FILE = 'ours.ali', ALIGNMENT_FORMAT = 'FASTA'\n"
                % (a, b, extra))
    t0 = time.perf_counter()
    proc = subprocess.run([program, top], cwd=work, capture_output=True,
                          env=dict(os.environ, LIBS_LIB6v1=libs), timeout=300)
    t = time.perf_counter() - t0
    if proc.returncode != 0:
        raise RuntimeError(proc.stdout.decode()[-2000:])
    rows = [l for l in open(os.path.join(work, 'ours.ali')).read().split('\n') if l and not l.startswith('>')]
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
    t0 = time.perf_counter()
    proc = subprocess.run([program, top], cwd=work, capture_output=True,
                          env=dict(os.environ, LIBS_LIB6v1=libs), timeout=600)
    t = time.perf_counter() - t0
    if proc.returncode != 0:
        raise RuntimeError(proc.stdout.decode()[-2000:])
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
    if first:
        todo = todo[:first]
    tot = collections.Counter()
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
    if table:
        print('| group | pair | lengths | TM-align n<3.5 / RMSD / TM | %s n<3.5 / RMSD / TM |'
              % ('MALIGN3D' if multi else 'ALIGN3D'))
        print('|---|---|---|---|---|')
    for group, a, b in todo:
        for s in (a, b):
            if s not in cache:
                cache[s] = chain_file(data, s, work)
        fa, ca1, s1 = cache[a]
        fb, ca2, s2 = cache[b]
        tm_t, r1, r2, t_t = tmalign(fa, fb)
        if multi:
            o1, o2 = pair_rows(rows_of[fa], rows_of[fb])
            t_o = 0.0
        else:
            o1, o2, t_o = ours(program, libs, work, os.path.basename(fa), os.path.basename(fb), extra)
        if o1.replace('-', '') != s1 or o2.replace('-', '') != s2:
            print('skipped %s %s: sequences differ' % (a, b))
            continue
        with open(os.path.join(work, 'ours.fasta'), 'w') as f:
            f.write('>a\n%s\n>b\n%s\n' % (o1, o2))
        tm_o = tmalign(fa, fb, os.path.join(work, 'ours.fasta'))[0]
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
        if table:
            print('| %s | %s - %s | %d x %d | %d / %.2f / %.3f | %d / %.2f / %.3f |'
                  % (group, a, b, len(s1), len(s2), nt, rt, tm_t, no, ro, tm_o))
    n = tot['pairs']
    if multi:
        tot['t_ours'] = t_multi
    ours_name = 'MALIGN3D' if multi else 'ALIGN3D'
    print('pairs %d; pairs within 3.5 A: TM-align %d, %s %d (more on %d, fewer on %d); '
          'mean TM-score TM-align %.3f, %s %.3f; time TM-align %.2f s, %s %.2f s'
          % (n, tot['n_tm'], ours_name, tot['n_ours'], tot['more'], tot['fewer'], tot['tm_tm'] / n,
             ours_name, tot['tm_ours'] / n, tot['t_tm'], ours_name, tot['t_ours']))


if __name__ == '__main__':
    main()
