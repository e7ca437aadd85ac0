#!/usr/bin/python3
"""Runs WRITE_DATA and DESCRIBE on every real structure (protein chains of
the first model) from one TOP script and checks the written sections against
independent tools:

- accessibility (".sol", ".psa") against freesasa's Lee-Richards areas with
  the same radii (taken from the ".sol" file), probe and number of slices:
  per-atom surface areas, and the mean absolute difference of the residues'
  relative accessibility (under 5 %);
- secondary structure (".ssm") against mkdssp: helix (H, G, I), strand
  (E, B) or other on at least 80 % of the residues over the set;
- neighbours (".ngh") against a brute-force count of the residues with an
  atom within 6 A;
- DESCRIBE's disulfide bridges and chain breaks against the same geometry
  computed here.

usage: check_features.py PROGRAM LIBS_LIB DATA_DIR WORK_DIR
"""
import glob
import os
import re
import subprocess
import sys

import numpy as np

STEP = 0.05   # integration step: 21 slices per atom
SLICES = 21
PROBE = 1.4
CONTACT = 6.0
LIMIT = 50


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def run_program(program, libs_lib, files, work):
    lines = ['SET OUTPUT_CONTROL = 1 0 0 1 0, STOP_ON_ERROR = 1000',
             # Library radii unscaled: their two decimals survive freesasa's
             # occupancy column.
             'SET INTEGRATION_STEP = %g, PROBE_RADIUS = %g, RADII_FACTOR = 1.0' % (STEP, PROBE)]
    for path in files:
        s = stem(path)
        lines.append("READ_MODEL FILE = '%s'" % path)
        lines.append("WRITE_MODEL FILE = '%s.model.pdb'" % s)
        lines.append("WRITE_DATA FILE = '%s', OUTPUT = 'PSA NGH SSM'" % s)
        lines.append('DELETE_ALIGNMENT')
        lines.append("SET ALIGN_CODES = '%s', ATOM_FILES = '%s'" % (s, path))
        lines.append('DESCRIBE')
    with open(os.path.join(work, 'features.top'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    env = dict(os.environ, LIBS_LIB6v1=libs_lib)
    p = subprocess.run([program, 'features.top'], cwd=work, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=600)
    return p.stdout.decode('latin-1')


def read_sol(path):
    """Atoms of a ".sol" file: (atom name, residue key, x, y, z, radius, area)."""
    atoms = []
    for line in open(path):
        if not line.startswith('ATOM  '):
            continue
        atoms.append((line[12:16].strip(), (line[21], line[22:27]),
                      float(line[30:38]), float(line[38:46]), float(line[46:54]),
                      float(line[56:64]), float(line[64:72])))
    return atoms


def read_psa(path):
    """Per residue: the all-atom sum and percentage."""
    out = []
    for line in open(path):
        if line.startswith('ACCESS '):
            out.append((float(line[19:26]), float(line[26:32])))
    return out


def freesasa_areas(atoms, work, name):
    """Surface areas of freesasa (Lee-Richards) with the radii of the atoms."""
    pdb = os.path.join(work, name + '.radii.pdb')
    with open(pdb, 'w') as f:
        for i, (atom, (chain, num), x, y, z, r, _) in enumerate(atoms, 1):
            f.write('ATOM  %5d %-4s %3s %s%5s   %8.3f%8.3f%8.3f%6.2f%6.2f\n'
                    % (i, atom if len(atom) == 4 else ' ' + atom, 'ALA', chain, num, x, y, z, r, 0.0))
        f.write('END\n')
    out = subprocess.run(['freesasa', '--lee-richards', '--resolution=%d' % SLICES,
                          '--probe-radius=%g' % PROBE, '--radius-from-occupancy',
                          '--n-threads=1', '--format=pdb', pdb],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    areas = []
    for line in out.stdout.decode().splitlines():
        if line.startswith('ATOM  '):
            areas.append(float(line[60:66]))
    return areas


def check_accessibility(files, work):
    errors, mads, worst_atom = [], [], 0.0
    for path in files:
        s = stem(path)
        atoms = read_sol(os.path.join(work, s + '.sol'))
        psa = read_psa(os.path.join(work, s + '.psa'))
        theirs = freesasa_areas(atoms, work, s)
        if len(theirs) != len(atoms):
            errors.append('%s: freesasa read %d atoms of %d' % (s, len(theirs), len(atoms)))
            continue
        # Our contact areas as surface areas: times (r + probe)^2 / r^2.
        ours = [a[6] * ((a[5] + PROBE) / a[5]) ** 2 if a[5] > 0 else 0.0 for a in atoms]
        for a, o, t in zip(atoms, ours, theirs):
            worst_atom = max(worst_atom, abs(o - t) / max(t, 1.0))
            if abs(o - t) > 0.05 + 0.02 * t:
                errors.append('%s atom %s %s: ours %.3f, freesasa %.3f' % (s, a[0], a[1], o, t))
                break
        # Relative accessibility of each residue, freesasa's areas converted to
        # contact areas and divided by the reference our percentage used.
        sums, order = {}, []
        for a, t in zip(atoms, theirs):
            if a[1] not in sums:
                order.append(a[1])
                sums[a[1]] = 0.0
            r = a[5]
            sums[a[1]] += t * (r / (r + PROBE)) ** 2 if r > 0 else 0.0
        diffs = []
        for key, (total, percent) in zip(order, psa):
            if total > 0.005 and percent > 0:
                reference = total * 100.0 / percent
                diffs.append(abs(percent - sums[key] * 100.0 / reference))
        if diffs:
            mads.append(sum(diffs) / len(diffs))
    mad = max(mads) if mads else 0.0
    print('accessibility: largest per-atom difference %.2f %%; largest per-structure mean '
          'absolute difference of relative accessibility %.3f %%' % (100 * worst_atom, mad))
    if mad >= 5.0:
        errors.append('relative accessibility differs by %.2f %% on average' % mad)
    return errors


def lines_after(path, marker):
    """The lines of a file after the first one that starts with the marker."""
    lines = open(path).read().split('\n')
    start = next(i for i, l in enumerate(lines) if l.startswith(marker))
    return lines[start + 1:]


def read_ssm(path):
    return [int(line[-5:]) for line in lines_after(path, '-----') if line.strip()]


def dssp_classes(model_pdb, work):
    # mkdssp takes a PDB file by its HEADER line; the written model's columns
    # 73-80 (record counter) are left out.
    pdb = model_pdb + '.dssp.pdb'
    with open(pdb, 'w') as f:
        f.write('HEADER    PROTEIN' + ' ' * 33 + '01-JAN-00   XXXX\n')
        for line in open(model_pdb):
            if line.startswith(('ATOM  ', 'HETATM', 'TER')):
                f.write(line[:72].rstrip() + '\n')
        f.write('END\n')
    out = os.path.join(work, os.path.basename(model_pdb) + '.dssp')
    subprocess.run(['mkdssp', '--output-format', 'dssp', pdb, out],
                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    classes = []
    for line in lines_after(out, '  #  RESIDUE'):
        if len(line) < 17 or line[13] == '!':
            continue
        ss = line[16]
        classes.append('H' if ss in 'HGI' else 'E' if ss in 'EB' else '-')
    return classes


def check_secondary_structure(files, work):
    agree = total = 0
    errors = []
    for path in files:
        s = stem(path)
        ours = ['H' if c == 2 else 'E' if c == 1 else '-' for c in read_ssm(os.path.join(work, s + '.ssm'))]
        try:
            theirs = dssp_classes(os.path.join(work, s + '.model.pdb'), work)
        except subprocess.CalledProcessError:
            continue  # a file mkdssp does not take (no backbone to speak of)
        if len(theirs) != len(ours):
            errors.append('%s: %d residues, mkdssp %d' % (s, len(ours), len(theirs)))
            continue
        agree += sum(a == b for a, b in zip(ours, theirs))
        total += len(ours)
    figure = 100.0 * agree / max(total, 1)
    print('secondary structure: helix/strand/other agree with mkdssp on %.1f %% of %d residues'
          % (figure, total))
    if figure < 80.0:
        errors.append('secondary structure agrees on only %.1f %%' % figure)
    return errors


def read_ngh(path):
    lists, lines = [], open(path).read().split('\n')
    i = lines.index('START --------------------------------------------') + 1
    while i < len(lines) and lines[i].strip():
        n = int(lines[i][16:19])
        i += 1
        if n > 0:
            lists.append([int(v) for v in lines[i].split()])
            i += 1
        else:
            lists.append([])
    return lists


def brute_neighbours(atoms):
    keys = []
    for a in atoms:
        if not keys or keys[-1] != a[1]:
            keys.append(a[1])
    index = {k: i for i, k in enumerate(keys)}
    res = np.array([index[a[1]] for a in atoms])
    xyz = np.array([[a[2], a[3], a[4]] for a in atoms])
    near = []
    for r in range(len(keys)):
        mine = xyz[res == r]
        d2 = ((xyz[None, :, :] - mine[:, None, :]) ** 2).sum(-1)
        hit = set(res[(d2 <= CONTACT * CONTACT).any(0)].tolist()) - {r}
        found = sorted(j + 1 for j in hit)
        if len(found) > LIMIT:
            found = found[:LIMIT - 1] + [found[-1]]
        near.append(found)
    return near


def check_neighbours(files, work):
    errors = []
    for path in files:
        s = stem(path)
        atoms = read_sol(os.path.join(work, s + '.sol'))
        ours = read_ngh(os.path.join(work, s + '.ngh'))
        theirs = brute_neighbours(atoms)
        if ours != theirs:
            bad = next(i for i, (a, b) in enumerate(zip(ours + [[]] * len(theirs), theirs)) if a != b)
            errors.append('%s: neighbours of residue %d differ: %s / %s'
                          % (s, bad + 1, ours[bad] if bad < len(ours) else None, theirs[bad]))
    print('neighbours: %d structures compared with a brute-force count' % len(files))
    return errors


def describe_sections(log):
    """DESCRIBE's bridges and breaks per structure, from the log."""
    out = {}
    for block in log.split('Characterization of structure: ')[1:]:
        name = stem(block.split()[1])
        bridges = re.findall(r'^ {10} *\d+ +(\d+).{11}-- +(\d+)', block, re.M)
        breaks = re.findall(r'Break \[A\]: +([0-9.]+)', block)
        out[name] = ([(int(a), int(b)) for a, b in bridges], len(breaks))
    return out


def check_describe(files, work, log):
    errors = []
    found = describe_sections(log)
    for path in files:
        s = stem(path)
        atoms = read_sol(os.path.join(work, s + '.sol'))
        keys, names = [], []
        for a in atoms:
            if not keys or keys[-1] != a[1]:
                keys.append(a[1])
        sg, ca = {}, {}
        resname = {}
        for line in open(os.path.join(work, s + '.model.pdb')):
            if line.startswith('ATOM  '):
                resname[(line[21], line[22:27])] = line[17:20]
        for a in atoms:
            r = keys.index(a[1]) + 1
            if a[0] == 'SG' and resname.get(a[1]) == 'CYS':
                sg.setdefault(r, a[2:5])
            if a[0] == 'CA':
                ca.setdefault(r, a[2:5])
        dist = lambda p, q: float(np.sqrt(sum((u - v) ** 2 for u, v in zip(p, q))))
        rs = sorted(sg)
        bridges = [(i, j) for k, i in enumerate(rs) for j in rs[k + 1:] if dist(sg[i], sg[j]) < 2.5]
        cs = sorted(ca)
        breaks = sum(1 for i, j in zip(cs, cs[1:]) if dist(ca[i], ca[j]) > 5.0)
        if s not in found:
            errors.append('%s: no DESCRIBE report' % s)
        elif found[s] != (bridges[:50], breaks):
            errors.append('%s: DESCRIBE %r, expected %r' % (s, found[s], (bridges, breaks)))
    print('describe: bridges and chain breaks of %d structures compared' % len(files))
    return errors


def main():
    program, libs_lib, data_dir, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    files = sorted(glob.glob(os.path.join(data_dir, 'structures', '*.pdb')))
    if not files:
        print('no structures in', data_dir)
        return 1
    log = run_program(program, libs_lib, files, work)
    errors = []
    errors += check_accessibility(files, work)
    errors += check_secondary_structure(files, work)
    errors += check_neighbours(files, work)
    errors += check_describe(files, work, log)
    for e in errors[:30]:
        print(e)
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
