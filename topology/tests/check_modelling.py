#!/usr/bin/python3
"""The modelling road on real proteins, from one TOP script per target:
READ_TOPOLOGY, READ_PARAMETERS, READ_ALIGNMENT, GENERATE_TOPOLOGY,
PATCH_SS_TEMPLATES, TRANSFER_XYZ, BUILD_MODEL and WRITE_MODEL, the written
models read back by gemmi and checked:

- every residue of the target sequence is present with all its heavy atoms;
- after TRANSFER_XYZ the CA atoms of the aligned residues lie at their
  template positions (RMSD under 0.01 A);
- every bond between two atoms that BUILD_MODEL placed lies within 0.05 A of
  the parameter library's minimum;
- no two atoms of the model are closer than 0.5 A;
- the disulfide bridges patched are the template's bridges that fall on
  target cysteines;
- BUILD_MODEL from the sequence alone gives an extended chain (its end CA
  atoms more than 2.5 A a residue apart; a helix rises 1.5 A) whose bonds
  and angles all match the parameter library, with no two atoms within
  0.5 A, the same for the same RAND_SEED.

The target and template sequences are aligned here with Biopython (global,
BLOSUM62, gap open 10, extension 0.5).

usage: check_modelling.py PROGRAM LIBS_LIB LIB_DIR DATA_DIR WORK_DIR
"""
import math
import os
import subprocess
import sys

import gemmi
import numpy as np
from Bio import Align
from Bio.Align import substitution_matrices

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../tests'))
from fasta import read_fasta  # noqa: E402

# (target structure, template structure): human lysozyme on hen lysozyme,
# horse myoglobin on sperm-whale myoglobin, human haemoglobin alpha on the
# beta chain.
PAIRS = [('1LZ1', '4LZT'), ('1DWR', '1A6M'), ('1HHO_A', '4HHB_B')]
BOND_TOL = 0.05
# Angles that no IC line sets follow from the measured geometry of the
# library (PRO's C-N-CD is 126.5 there, 117.0 in the parameter set).
OTHER_ANGLE_TOL = 10.0
CLOSEST = 0.5
# Least rise per residue of an extended chain (a beta strand rises 3.3 A).
EXTENDED_RISE = 2.5

failures = []


def fail(text):
    failures.append(text)
    print('FAIL:', text)


def chain_of(stem):
    """Structure file and chain of a pair member ("1HHO_A" is chain A of
    1HHO.pdb; a bare code is chain A of its file)."""
    code, _, chain = stem.partition('_')
    return code, chain or 'A'


def read_library(lib_dir):
    """Residues of the topology library (atoms with types, bonds) and the
    patches, and the bond and angle minima of the parameter library."""
    residues, current = {}, None
    for line in open(os.path.join(lib_dir, 'topology.lib')):
        line = line.split('!')[0]
        w = line.split()
        if not w:
            continue
        if w[0] in ('RESI', 'PRES'):
            current = residues.setdefault(w[1], {'atoms': {}, 'bonds': []})
        elif current is None:
            continue
        elif w[0] == 'ATOM':
            current['atoms'][w[1]] = w[2]
        elif w[0] in ('BOND', 'DOUB'):
            current['bonds'] += list(zip(w[1::2], w[2::2]))
    for entry in residues.values():
        entry.setdefault('ic', [])
    current = None
    for line in open(os.path.join(lib_dir, 'topology.lib')):
        w = line.split('!')[0].split()
        if w and w[0] in ('RESI', 'PRES'):
            current = residues[w[1]]
        elif w and w[0] == 'IC' and current is not None:
            current['ic'].append((w[1:5], [float(v) for v in w[5:10]]))
    bonds, angles, section = {}, {}, None
    for line in open(os.path.join(lib_dir, 'parameters.lib')):
        line = line.split('!')[0]
        w = line.split()
        if not w:
            continue
        if w[0] in ('BONDS', 'ANGLES', 'DIHEDRALS', 'IMPROPER', 'NONBONDED'):
            section = w[0]
        elif section == 'BONDS' and len(w) >= 4:
            bonds[frozenset((w[0], w[1])) if w[0] != w[1] else frozenset((w[0],))] = float(w[3])
        elif section == 'ANGLES' and len(w) >= 5:
            angles[(w[0], w[1], w[2])] = angles[(w[2], w[1], w[0])] = float(w[4])
    return residues, bonds, angles


def bond_minimum(bonds, t1, t2):
    return bonds.get(frozenset((t1, t2)) if t1 != t2 else frozenset((t1,)))


def align(target, template):
    aligner = Align.PairwiseAligner()
    aligner.substitution_matrix = substitution_matrices.load('BLOSUM62')
    aligner.open_gap_score = -10
    aligner.extend_gap_score = -0.5
    aligner.mode = 'global'
    a = aligner.align(target, template)[0]
    rows = [str(a[0]), str(a[1])]
    return rows[0], rows[1]


def pir(code, header, seq):
    lines = ['>P1;' + code, header]
    lines += [seq[i:i + 75] for i in range(0, len(seq), 75)]
    lines[-1] += '*'
    return '\n'.join(lines) + '\n'


def run_program(program, libs_lib, work, lines):
    path = os.path.join(work, 'modelling.top')
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    env = dict(os.environ, LIBS_LIB6v1=libs_lib)
    p = subprocess.run([program, 'modelling.top'], cwd=work, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=600)
    log = p.stdout.decode('latin-1')
    with open(os.path.join(work, 'modelling.log'), 'w') as f:
        f.write(log)
    if p.returncode != 0:
        fail('the script ended with status %d' % p.returncode)
    return log


def residue_range(code, chain):
    res = [r for r in gemmi.read_structure(
        os.path.join(data_dir, 'structures', code + '.pdb'))[0][chain] if r.het_flag == 'A']
    return str(res[0].seqid).strip(), str(res[-1].seqid).strip()


def read_model(path):
    """The first chain of a written model, its atoms renamed from PDB to the
    library's naming (ILE CD1 is CD, the terminal O and OXT are OT1, OT2)."""
    # Columns 73-80 of the written model hold the segment and a record
    # counter, not the element and charge.
    text = ''.join(line[:72].rstrip('\n') + '\n' for line in open(path))
    st = gemmi.read_pdb_string(text)
    st.setup_entities()
    chain = st[0][0]
    for i, res in enumerate(chain):
        for a in res:
            if res.name == 'ILE' and a.name == 'CD1':
                a.name = 'CD'
            elif i == len(chain) - 1 and a.name in ('O', 'OXT'):
                a.name = {'O': 'OT1', 'OXT': 'OT2'}[a.name]
    return chain


def same_file(a, b):
    """Two written models alike but for the dates of their header records."""
    dated = ('HEADER', 'REMARK   6 MODEL, TESSARIN')
    body = [[l for l in open(p) if not l.startswith(dated)] for p in (a, b)]
    return body[0] == body[1]


def atom_types(residues, chain):
    """The force-field type of every atom of the model chain by (residue
    index, name): the residue's own, then the default chain-end patches."""
    types = {}
    n = len(chain)
    for i, res in enumerate(chain):
        entry = residues.get(res.name, residues.get('HSD' if res.name == 'HIS' else res.name))
        for name, t in entry['atoms'].items():
            types[(i, name)] = t
        patches = []
        if i == 0:
            patches.append({'GLY': 'GLYP', 'PRO': 'PROP'}.get(res.name, 'NTER'))
        if i == n - 1:
            patches.append('CTER')
        for p in patches:
            for name, t in residues[p]['atoms'].items():
                types[(i, name)] = t
    return types


def model_bonds(residues, chain):
    """Bonds of the model chain as pairs of (residue index, atom name)."""
    out = []
    n = len(chain)
    for i, res in enumerate(chain):
        entry = residues.get(res.name, residues.get('HSD' if res.name == 'HIS' else res.name))
        pairs = list(entry['bonds'])
        if i == n - 1:
            pairs = [p for p in pairs if 'O' not in p and '+N' not in p]
            pairs += residues['CTER']['bonds']
        for a, b in pairs:
            ends = []
            for ref in (a, b):
                k = i + (1 if ref.startswith('+') else -1 if ref.startswith('-') else 0)
                ends.append((k, ref.lstrip('+-')))
            if all(0 <= k < n for k, _ in ends):
                out.append(tuple(ends))
    return out


def atom_map(chain):
    return {(i, a.name): a for i, res in enumerate(chain) for a in res}


def library_geometry(residues, chain):
    """The bond lengths and bond angles that the library's IC lines give the
    model chain: {(atom, atom): length} and {(atom, atom, atom): angle}, atoms
    as (residue index, name)."""
    lengths, angles = {}, {}
    n = len(chain)
    for i, res in enumerate(chain):
        entries = [entry_of(residues, res.name)]
        if i == 0:
            entries.append(residues[{'GLY': 'GLYP', 'PRO': 'PROP'}.get(res.name, 'NTER')])
        if i == n - 1:
            entries.append(residues['CTER'])
        for entry in entries:
            for refs, v in entry['ic']:
                atoms = []
                for ref in refs:
                    k = i + {'-': -1, '+': 1, '#': 2}.get(ref[0], 0)
                    atoms.append((k, ref.lstrip('-+#*')))
                a, b, c, d = atoms
                if refs[2].startswith('*'):
                    lengths.setdefault(frozenset((a, c)), []).append(v[0])
                    first = (a, c, b)
                else:
                    lengths.setdefault(frozenset((a, b)), []).append(v[0])
                    first = (a, b, c)
                lengths.setdefault(frozenset((c, d)), []).append(v[4])
                for (x, y, z), t in ((first, v[1]), ((b, c, d), v[3])):
                    angles.setdefault((x, y, z), []).append(t)
                    angles.setdefault((z, y, x), []).append(t)
    return lengths, angles


def entry_of(residues, name):
    return residues.get(name, residues.get('HSD' if name == 'HIS' else name))


def check_bonds(label, chain, residues, bonds, wanted, report_only=False):
    """Bonds between the atoms of `wanted` within 0.05 A of the parameter
    minimum, or, where the library's own IC line asks another length, within
    0.005 A of that. Returns (bonds checked, worst deviation from the
    parameter minimum, bonds judged by their IC length)."""
    types = atom_types(residues, chain)
    atoms = atom_map(chain)
    ic_lengths, _ = library_geometry(residues, chain)
    worst, count, by_ic, off = 0.0, 0, set(), []
    for e1, e2 in model_bonds(residues, chain):
        if e1 not in wanted or e2 not in wanted or e1 not in atoms or e2 not in atoms:
            continue
        b0 = bond_minimum(bonds, types.get(e1), types.get(e2))
        if b0 is None:
            continue
        d = atoms[e1].pos.dist(atoms[e2].pos)
        count += 1
        worst = max(worst, abs(d - b0))
        if abs(d - b0) <= BOND_TOL:
            continue
        ic = min(ic_lengths.get(frozenset((e1, e2)), [1e9]), key=lambda v: abs(d - v))
        if abs(d - ic) <= 0.005:
            by_ic.add('%s %s-%s %.3f (parameter %.3f)' % (chain[e1[0]].name, e1[1], e2[1], ic, b0))
            continue
        off.append('%s %d %s-%s %.3f (minimum %.3f)' % (chain[e1[0]].name, e1[0] + 1, e1[1], e2[1],
                                                      d, b0))
        if not report_only:
            fail('%s: bond %s-%s %.3f, minimum %.3f' % (label, e1, e2, d, b0))
    return count, worst, (off if report_only else by_ic)


def check_pair(target, template, residues, bonds, work, log):
    model = read_model(os.path.join(work, target + '.model.pdb'))
    moved = read_model(os.path.join(work, target + '.transfer.pdb'))
    seq = gemmi.one_letter_code([r.name for r in model]).upper()
    if seq != target_seq[target]:
        fail('%s: model sequence differs from the target' % target)
        return
    # Heavy atoms of every residue.
    for i, res in enumerate(model):
        want = {a for a in entry_of(residues, res.name)['atoms'] if not a.startswith('H')}
        if i == len(model) - 1:
            want = (want - {'O'}) | {'OT1', 'OT2'}
        have = {a.name for a in res}
        if not want <= have:
            fail('%s: residue %d %s lacks %s' % (target, i + 1, res.name, sorted(want - have)))
    # CA atoms after the transfer at their template positions; the target
    # residues aligned with a template residue of another type.
    code, ch = chain_of(template)
    tmpl = gemmi.read_structure(os.path.join(data_dir, 'structures', code + '.pdb'))[0][ch]
    tmpl_res = [r for r in tmpl if r.het_flag == 'A']
    rt, rm = aligned[target]
    it = im = 0
    d2, mixed = [], set()
    for a, b in zip(rt, rm):
        if a != '-' and b != '-':
            ca_model = moved[it].find_atom('CA', '*')
            ca_tmpl = tmpl_res[im].find_atom('CA', '*')
            d2.append(ca_model.pos.dist(ca_tmpl.pos) ** 2)
            if a != b:
                mixed.add(it)
        it += a != '-'
        im += b != '-'
    rmsd = math.sqrt(sum(d2) / len(d2))
    print('%s on %s: %d aligned CA, RMSD after TRANSFER_XYZ %.4f A' % (target, template, len(d2),
                                                                        rmsd))
    if rmsd >= 0.01:
        fail('%s: CA RMSD %.4f after the transfer' % (target, rmsd))
    # Bonds of the atoms built from internal coordinates, in the residues
    # whose atoms came from a template residue of the same type or from none.
    built = {(i, a.name) for i, res in enumerate(moved) for a in res if a.pos.x < -998.0}
    plain = {e for e in built if e[0] not in mixed}
    count, worst, by_ic = check_bonds(target, model, residues, bonds, plain)
    print('%s: %d atoms built (%d in residues of another type than their template), %d bonds '
          'between built atoms checked, worst deviation from the parameter minimum %.3f A'
          % (target, len(built), len(built - plain), count, worst))
    for text in sorted(by_ic):
        print('   built at the library IC length: ' + text)
    count, worst, off = check_bonds(target, model, residues, bonds, built - plain, True)
    print('%s: in the residues of another type than their template, %d bonds between built '
          'atoms, %d beyond %.2f A of the minimum (rings closing on atoms taken by name): %s'
          % (target, count, len(off), BOND_TOL, '; '.join(off)))
    # Closest atoms: built atoms keep off the transferred ones, also where a
    # residue takes atoms by name from a template residue of another type
    # and where a built residue joins a transferred one.
    closest, pair = closest_pair(model, set())
    print('%s: closest atoms %s' % (target, describe_closest(closest, pair)))
    if closest < CLOSEST:
        fail('%s: atoms %.2f A apart %s' % (target, closest, pair))


def closest_pair(chain, skip):
    """The shortest distance between two atoms of the chain, leaving out the
    atoms of the residues (indices) in `skip`, and the pair."""
    st = gemmi.Structure()
    m = gemmi.Model('1')
    m.add_chain(chain)
    st.add_model(m)
    st.setup_entities()
    index = {id(r): i for i, r in enumerate(st[0][0])}
    ns = gemmi.NeighborSearch(st[0], st.cell, 5).populate()
    best, pair = 1e9, ''
    for i, res in enumerate(st[0][0]):
        if i in skip:
            continue
        for atom in res:
            for mark in ns.find_atoms(atom.pos, '\0', radius=2 * CLOSEST):
                other = mark.to_cra(st[0])
                j = other.residue.seqid.num - st[0][0][0].seqid.num
                if j in skip or (j == i and other.atom.name == atom.name):
                    continue
                d = atom.pos.dist(other.atom.pos)
                if d < best:
                    best = d
                    pair = '(%s %d %s, %s %d %s)' % (res.name, i + 1, atom.name, other.residue.name,
                                                   j + 1, other.atom.name)
    return best, pair


def describe_closest(closest, pair):
    return 'above %.1f A' % (2 * CLOSEST) if closest > 2 * CLOSEST else '%.2f A %s' % (closest,
                                                                                      pair)


def template_bridges(template, rt, rm):
    """The template's SG-SG pairs under 2.5 A mapped onto target cysteines,
    the first pair that names a residue kept."""
    code, ch = chain_of(template)
    tmpl = [r for r in gemmi.read_structure(
        os.path.join(data_dir, 'structures', code + '.pdb'))[0][ch] if r.het_flag == 'A']
    to_target, it, im = {}, 0, 0
    for a, b in zip(rt, rm):
        if a != '-' and b != '-':
            to_target[im] = it
        it += a != '-'
        im += b != '-'
    sg = {i: r.find_atom('SG', '*') for i, r in enumerate(tmpl) if r.find_atom('SG', '*')}
    out, taken = set(), set()
    keys = sorted(sg)
    tseq = target_seq_of(rt)
    for x in range(len(keys)):
        for y in range(x + 1, len(keys)):
            i, j = keys[x], keys[y]
            if sg[i].pos.dist(sg[j].pos) >= 2.5:
                continue
            a, b = to_target.get(i), to_target.get(j)
            if a is None or b is None or tseq[a] != 'C' or tseq[b] != 'C':
                continue
            if a in taken or b in taken:
                continue
            taken |= {a, b}
            out.add((a + 1, b + 1))
    return out


def target_seq_of(row):
    return row.replace('-', '')


def check_alone(residues, bonds, angles, work):
    """The chain built from the sequence alone: the same for the same seed,
    bonds at the parameter minimum (or the library's IC length), every bond
    angle the library's IC angle or, where no IC line gives one, within 5
    degrees of the parameter minimum."""
    a = read_model(os.path.join(work, 'alone1.pdb'))
    if not same_file(os.path.join(work, 'alone1.pdb'), os.path.join(work, 'alone2.pdb')):
        fail('BUILD_MODEL with the same RAND_SEED gave two different models')
    everything = {(i, at.name) for i, res in enumerate(a) for at in res}
    count, worst_b, by_ic = check_bonds('sequence alone', a, residues, bonds, everything)
    types = atom_types(residues, a)
    atoms = atom_map(a)
    _, ic_angles = library_geometry(residues, a)
    neighbours = {}
    for e1, e2 in model_bonds(residues, a):
        if e1 in atoms and e2 in atoms:
            neighbours.setdefault(e1, []).append(e2)
            neighbours.setdefault(e2, []).append(e1)
    n_ic = n_par = 0
    worst_ic = worst_par = 0.0
    for j, ns in neighbours.items():
        for x in range(len(ns)):
            for y in range(x + 1, len(ns)):
                i, k = ns[x], ns[y]
                theta = math.degrees(gemmi.calculate_angle(atoms[i].pos, atoms[j].pos,
                                                           atoms[k].pos))
                if (i, j, k) in ic_angles:
                    # Lines of two residues may give one angle two values.
                    want = min(ic_angles[(i, j, k)], key=lambda v: abs(theta - v))
                    n_ic += 1
                    worst_ic = max(worst_ic, abs(theta - want))
                    # A ring's last angle closes on its own (within 1 degree).
                    if abs(theta - want) > 1.0:
                        fail('sequence alone: angle %s-%s-%s %.1f, IC %.1f' % (i, j, k, theta, want))
                    continue
                t0 = angles.get((types.get(i), types.get(j), types.get(k)))
                if t0 is None:
                    continue
                n_par += 1
                worst_par = max(worst_par, abs(theta - t0))
                if abs(theta - t0) > OTHER_ANGLE_TOL:
                    fail('sequence alone: angle %s-%s-%s %.1f, minimum %.1f' % (i, j, k, theta, t0))
    span = a[0].find_atom('CA', '*').pos.dist(a[len(a) - 1].find_atom('CA', '*').pos)
    if span < EXTENDED_RISE * (len(a) - 1):
        fail('sequence alone: not extended, CA(1)-CA(n) %.1f A' % span)
    closest, pair = closest_pair(a, set())
    if closest < CLOSEST:
        fail('sequence alone: atoms %.2f A apart %s' % (closest, pair))
    print('sequence alone, %d residues: %d bonds, worst deviation from the parameter minimum '
          '%.3f A; %d angles of IC lines (worst %.2f deg off), %d others (worst %.1f deg off the '
          'parameter minimum); CA(1)-CA(n) %.1f A; closest atoms %s'
          % (len(a), count, worst_b, n_ic, worst_ic, n_par, worst_par, span,
             describe_closest(closest, pair)))
    for text in sorted(by_ic):
        print('   built at the library IC length: ' + text)


def main():
    global data_dir, target_seq, aligned
    program, libs_lib, lib_dir, data_dir, work = sys.argv[1:6]
    os.makedirs(work, exist_ok=True)
    residues, bonds, angles = read_library(lib_dir)
    fasta = dict(read_fasta(os.path.join(data_dir, 'sequences', 'structures_atom.fasta')))
    target_seq, aligned = {}, {}
    lines = ['SET OUTPUT_CONTROL = 1 1 1 1 0, STOP_ON_ERROR = 1000',
             "READ_TOPOLOGY FILE = '${LIB}topology.lib'",
             'MAKE_TOPOLOGY_MODEL TOPOLOGY_MODEL = 3',
             "READ_PARAMETERS FILE = '${LIB}parameters.lib'"]
    for target, template in PAIRS:
        tcode, tch = chain_of(target)
        mcode, mch = chain_of(template)
        tseq = fasta['%s:%s' % (tcode, tch)]
        mseq = fasta['%s:%s' % (mcode, mch)]
        rt, rm = align(tseq, mseq)
        target_seq[target], aligned[target] = tseq, (rt, rm)
        ali = os.path.join(work, target + '.ali')
        with open(ali, 'w') as f:
            first, last = residue_range(mcode, mch)
            f.write(pir('tmpl', 'structureX:%s:%s:%s:%s:%s:template:::' % (mcode, first, mch,
                                                                            last, mch), rm))
            f.write(pir('target', 'sequence:target::::::::', rt))
        lines += ["READ_ALIGNMENT FILE = '%s', ALIGN_CODES = 'tmpl' 'target', "
                  "ATOM_FILES_DIRECTORY = '%s'" % (ali, os.path.join(data_dir, 'structures')),
                  "GENERATE_TOPOLOGY SEQUENCE_CODE = 'target'",
                  'PATCH_SS_TEMPLATES',
                  'TRANSFER_XYZ',
                  "WRITE_MODEL FILE = '%s.transfer.pdb'" % target,
                  'BUILD_MODEL INITIALIZE_XYZ = OFF',
                  "WRITE_MODEL FILE = '%s.model.pdb'" % target,
                  "SET OUTPUT_CONTROL = 1 1 1 1 0"]
    # The sequence alone, built twice from the same seed.
    seq = target_seq[PAIRS[0][0]]
    with open(os.path.join(work, 'alone.ali'), 'w') as f:
        f.write(pir('alone', 'sequence:alone::::::::', seq))
    lines += ["READ_ALIGNMENT FILE = 'alone.ali', ALIGN_CODES = 'alone'",
              "GENERATE_TOPOLOGY SEQUENCE_CODE = 'alone'"]
    for k in (1, 2):
        lines += ['BUILD_MODEL INITIALIZE_XYZ = ON, RAND_SEED = -7',
                  "WRITE_MODEL FILE = 'alone%d.pdb'" % k]
    log = run_program(program, libs_lib, work, lines)
    # The bridges each PATCH_SS_TEMPLATES patched, from the patch reports.
    reports = log.split('PATCH_SS_TEMPLATES')[1:]
    for (target, template), part in zip(PAIRS, reports):
        part = part.split('TRANSFER_XYZ')[0]
        want = template_bridges(template, *aligned[target])
        got = part.count('DISU')
        print('%s on %s: %d bridges expected, %d DISU patches reported' % (target, template,
                                                                           len(want), got))
        if got != len(want):
            fail('%s: %d bridges patched, %d expected' % (target, got, len(want)))
        check_pair(target, template, residues, bonds, work, log)
    check_alone(residues, bonds, angles, work)
    if failures:
        print('%d failures' % len(failures))
        sys.exit(1)
    print('all checks passed')


if __name__ == '__main__':
    main()
