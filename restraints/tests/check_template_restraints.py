#!/usr/bin/python3
"""Restraints derived on real alignments, checked against gemmi.

A horse myoglobin model (1DWR's sequence) gets stereochemical restraints,
template distance restraints between CA atoms, between N and O atoms and
between side-chain atoms chosen by PICK_ATOMS, and soft-sphere restraints;
once with one template (sperm whale myoglobin, 1A6M) and once with two (and
human haemoglobin alpha, 4HHB chain A). For every run:

- the counts of each kind are taken from the log and must be non-zero;
- the restraints written, read back and written again give the same file
  (Gaussians, multiple Gaussians, cosines, lower bounds and splines);
- every mean of a distance restraint that is not a spline equals the
  distance of the equivalent atoms that gemmi measures in the template file
  through the alignment (to 2e-3 A).

usage: check_template_restraints.py PROGRAM LIBS_LIB DATA_DIR WORK_DIR
"""
import math
import os
import shutil
import subprocess
import sys

import gemmi

HERE = os.path.dirname(os.path.abspath(__file__))
ALIGNMENT = os.path.join(HERE, 'data', 'globins.ali')

SCRIPT = """SET OUTPUT_CONTROL = 1 1 1 1 0, STOP_ON_ERROR = 99
SET ATOM_FILES_DIRECTORY = '{structures}'
READ_TOPOLOGY FILE = '${{LIB}}topology.lib'
MAKE_TOPOLOGY_MODEL TOPOLOGY_MODEL = 3
READ_PARAMETERS FILE = '${{LIB}}parameters.lib'
READ_ALIGNMENT FILE = 'globins.ali', ALIGN_CODES = {codes}
GENERATE_TOPOLOGY SEQUENCE_CODE = '1dwr'
BUILD_MODEL BUILD_METHOD = 'INTERNAL_COORDINATES', INITIALIZE_XYZ = ON
PICK_ATOMS SELECTION_SET = 1
MAKE_RESTRAINTS RESTRAINT_TYPE = 'STEREO'
SET APPEND_RESTRAINTS = ON, RESIDUE_SPAN_SIGN = ON, MAX_DISTANCE = 10.0
PICK_ATOMS SELECTION_SET = 2, ATOM_TYPES = 'CA'
PICK_ATOMS SELECTION_SET = 3, ATOM_TYPES = 'CA'
MAKE_RESTRAINTS RESTRAINT_TYPE = 'DISTANCE', RESIDUE_SPAN_RANGE = 2 99999, SPLINE_ON_SITE = {spline}
PICK_ATOMS SELECTION_SET = 2, ATOM_TYPES = 'N'
PICK_ATOMS SELECTION_SET = 3, ATOM_TYPES = 'O'
MAKE_RESTRAINTS RESTRAINT_TYPE = 'DISTANCE', RESIDUE_SPAN_RANGE = 3 99999, RESIDUE_SPAN_SIGN = OFF, SPLINE_ON_SITE = OFF
PICK_ATOMS SELECTION_SET = 2, ATOM_TYPES = 'CB CG OG OG1 SG CG1'
PICK_ATOMS SELECTION_SET = 3, ATOM_TYPES = 'CB CG CD NE2 OD1 OE1 NZ'
MAKE_RESTRAINTS RESTRAINT_TYPE = 'DISTANCE', RESIDUE_SPAN_RANGE = 1 99999, RESIDUE_SPAN_SIGN = OFF, SPLINE_ON_SITE = OFF
MAKE_RESTRAINTS RESTRAINT_TYPE = 'SPHERE', RESIDUE_SPAN_RANGE = 0 99999
WRITE_RESTRAINTS FILE = 'all.rsr'
WRITE_RESTRAINTS FILE = 'user.rsr', RESTRAINT_FORMAT = 'USER'
READ_RESTRAINTS FILE = 'all.rsr', APPEND_RESTRAINTS = OFF
WRITE_RESTRAINTS FILE = 'again.rsr', RESTRAINT_FORMAT = 'NATIVE'
"""

DISTANCE_GROUP = 9


def alignment_rows():
    rows, code = {}, None
    with open(ALIGNMENT) as f:
        lines = [l.rstrip('\n') for l in f]
    i = 0
    while i < len(lines):
        if lines[i].startswith('>P1;'):
            code = lines[i][4:].strip()
            i += 2
            seq = ''
            while not seq.endswith('*'):
                seq += lines[i].strip()
                i += 1
            rows[code] = seq[:-1]
        else:
            i += 1
    return rows


def residue_map(row_t, row_n):
    """Model residue number (1-based in the target) -> template residue index."""
    m, rt, rn = {}, 0, 0
    for a, b in zip(row_t, row_n):
        if a != '-':
            rt += 1
        if b != '-':
            rn += 1
        if a != '-' and b != '-':
            m[rn] = rt
    return m


def template_residues(path, chain):
    st = gemmi.read_structure(path)
    return [r for r in st[0][chain] if r.het_flag == 'A']


def atom_pos(res, name):
    for a in res:
        if a.name == name:
            return a.pos
    return None


def one_letter(res):
    return gemmi.find_tabulated_residue(res.name).one_letter_code.upper()


def user_restraints(path):
    out = []
    with open(path) as f:
        for line in f:
            if not line.startswith('R'):
                continue
            w = line.split()
            head = [int(x) for x in w[1:8]]
            natoms, nparams = head[4], head[5]
            params = [float(x) for x in w[8:8 + nparams]]
            atoms = w[8 + nparams:8 + nparams + natoms]
            out.append((head, params, atoms))
    return out


def counts(log):
    c = {}
    for line in log.split('\n'):
        if '_606_>' in line:
            c['stereo'] = [int(x) for x in line.split(':')[-1].split()[2:6]]
        if line.startswith('make_re_422_>'):
            v = [int(x) for x in line.split(':')[-1].split()]
            c.setdefault('made', []).append(v[1] - v[0])
        if 'New soft sphere   restraints' in line:
            c['sphere'] = int(line.split(':')[-1])
    return c


def run_case(program, libs_lib, data_dir, work, codes, spline):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shutil.copy(ALIGNMENT, work)
    structures = os.path.join(data_dir, 'structures')
    with open(os.path.join(work, 'script.top'), 'w') as f:
        f.write(SCRIPT.format(structures=structures,
                              codes=' '.join("'%s'" % c for c in codes), spline=spline))
    env = dict(os.environ, LIBS_LIB6v1=libs_lib)
    proc = subprocess.run([program, 'script.top'], cwd=work, env=env,
                          stdout=subprocess.PIPE, timeout=300)
    log = proc.stdout.decode('latin-1')
    failures = []
    if proc.returncode != 0 or 'E>' in log:
        failures.append('the run reported an error:\n' +
                        '\n'.join(l for l in log.split('\n') if 'E>' in l))
    c = counts(log)
    # made: STEREO, CA-CA, N-O, side chains, SPHERE
    made = c.get('made', [])
    print('%s: stereo (bonds, angles, dihedrals, impropers) %s; distance CA-CA %s, N-O %s, '
          'side chains %s; soft sphere %s' % (
              '+'.join(codes[:-1]), c.get('stereo'), *(made[1:4] if len(made) >= 5 else ['?'] * 3),
              c.get('sphere')))
    if len(made) < 5 or min(made[:5]) <= 0:
        failures.append('a kind made no restraint: %s' % made)
    with open(os.path.join(work, 'all.rsr')) as a, open(os.path.join(work, 'again.rsr')) as b:
        if a.read() != b.read():
            failures.append('written, read and written again: the files differ')

    rows = alignment_rows()
    target = rows[codes[-1]]
    target_letters = target.replace('-', '')
    templates = []
    for code in codes[:-1]:
        pdb = {'1a6m': ('1A6M.pdb', 'A'), '4hhba': ('4HHB.pdb', 'A')}[code]
        templates.append((residue_map(rows[code], target),
                          template_residues(os.path.join(structures, pdb[0]), pdb[1])))
    forms = {}
    checked = worst = 0
    for head, params, atoms in user_restraints(os.path.join(work, 'user.rsr')):
        forms[head[0]] = forms.get(head[0], 0) + 1
        if head[3] != DISTANCE_GROUP or head[0] not in (3, 4):
            continue
        (na, ra), (nb, rb) = [(x.split(':')[0], int(x.split(':')[1])) for x in atoms]
        # Atoms of residues of one type, and main-chain atoms, are found by
        # name; other side-chain atoms through the equivalence library, which
        # this check does not restate.
        found, by_name = [], True
        for rmap, residues in templates:
            if ra not in rmap or rb not in rmap:
                continue
            ta, tb = residues[rmap[ra] - 1], residues[rmap[rb] - 1]
            for name, res, r in ((na, ta, ra), (nb, tb, rb)):
                same = one_letter(res) == target_letters[r - 1]
                by_name = by_name and (same or name in ('CA', 'N', 'O', 'C', 'CB'))
            pa, pb = atom_pos(ta, na), atom_pos(tb, nb)
            if pa is not None and pb is not None:
                found.append(pa.dist(pb))
        means = [params[0]] if head[0] == 3 else params[head[1]:2 * head[1]]
        for mean in means:
            if not found or not by_name:
                continue
            best = min(abs(mean - d) for d in found)
            checked += 1
            worst = max(worst, best)
            if best > 2e-3:
                failures.append('%s %s mean %.4f, template distances %s' %
                                (atoms, head, mean, found))
    print('  forms written %s; means checked against gemmi %d, largest difference %.5f A' %
          (dict(sorted(forms.items())), checked, worst))
    if checked < 100:
        failures.append('too few means checked: %d' % checked)
    return failures


def main():
    program, libs_lib, data_dir, work = sys.argv[1:5]
    failures = []
    failures += run_case(program, libs_lib, data_dir, os.path.join(work, 'one'),
                         ['1a6m', '1dwr'], 'OFF')
    failures += run_case(program, libs_lib, data_dir, os.path.join(work, 'two'),
                         ['1a6m', '4hhba', '1dwr'], 'ON')
    for f in failures[:20]:
        print('FAIL', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
