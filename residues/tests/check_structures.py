#!/usr/bin/python3
"""Reads every real structure with READ_MODEL and writes it with WRITE_MODEL
from one TOP script, under three settings of WATER_IO, HETATM_IO and
HYDROGEN_IO; then reads each written file back with gemmi and with Biopython
and compares its atoms with those the reading rules keep from the original
file (first model, filters, residue names through the residue-type library,
coordinates to the format's three decimals).

usage: check_structures.py PROGRAM LIBS_LIB RESTYP_LIB DATA_DIR WORK_DIR
"""
import glob
import os
import subprocess
import sys
import warnings

import gemmi
from Bio.PDB import PDBParser

SETTINGS = {  # name: (water, hetatm, hydrogen)
    'none': (False, False, False),
    'all': (True, True, True),
    'water': (True, False, False),
}


def read_restyp(path):
    """Types as (name words, force-field name), in library order."""
    types = []
    for line in open(path):
        line = line.rstrip('\n')[:80]
        if line.startswith('#'):
            continue
        f = line.split('|')
        names = f[1].lstrip()[:25] if len(f) > 1 else ''
        crm = f[3].strip()[:4] if len(f) > 3 else ''
        types.append((names, crm))
    return types


class Library:
    def __init__(self, path):
        self.types = read_restyp(path)

    def istr(self, name):
        name = name.strip()
        if not name:
            return 0
        for i, (names, _) in enumerate(self.types, 1):
            if name in names.split():
                return i
        return 0

    def icrm(self, crm):
        for i, (_, c) in enumerate(self.types, 1):
            if c.rstrip() == crm.rstrip():
                return i
        return 0

    def written_name(self, pdbres):
        """The residue name after reading (force field) and writing (PDB)."""
        t = self.istr(pdbres)
        crm = self.types[t - 1][1] if t >= 1 else '####'
        u = self.icrm(crm)
        # A residue the library does not know keeps its own name.
        return self.types[u - 1][0][:3] if u >= 1 else pdbres.strip()[:3]

    def water(self, pdbres):
        hoh = self.istr('HOH')
        return hoh > 0 and self.istr(pdbres) == hoh


def is_hydrogen(name):
    s = name.lstrip(' ')
    if s.startswith('H'):
        return True
    if name[:1].isdigit():
        return name[1:].lstrip(' ').startswith('H')
    return False


def expected_atoms(path, sw, lib):
    """(chain, resnum, resname, atom name, x, y, z) of the atoms a whole-file
    read keeps, as the model writer writes them."""
    water_io, het_io, h_io = sw
    out = []
    prev = None  # (resnum, resname, chain) of the previous residue
    chain_of_res = None
    # Alternate locations: per residue (chain, number), its first residue
    # name and the indicator each atom name was first read with; atoms of
    # that name with another indicator are dropped (those with the same one,
    # repeated names of one location, are kept), and so are alternate
    # residue names.
    alt_res, alt_names = None, {}
    for raw in open(path, encoding='latin-1'):
        line = raw.rstrip('\n').rstrip('\r')[:80].ljust(80)
        rec = line[:6]
        if rec == 'ENDMDL':
            break
        if rec not in ('ATOM  ', 'HETATM'):
            continue
        name, alt, res = line[12:16], line[16], line[17:20]
        if res in ('MSE', 'MET'):
            rec, res = 'ATOM  ', 'MET'
            if name in ('SE  ', ' SE '):
                name = ' SD '
        if res in ('MEX', 'ABU'):
            rec, res = 'ATOM  ', 'CYS'
        if res == 'GLU' and name == ' OE ':
            name = ' OE1'
        if rec == 'ATOM  ':
            ok = water_io or not lib.water(res)
        else:
            w = lib.water(res)
            ok = (w and water_io) or (not w and het_io)
        if not h_io and is_hydrogen(name):
            ok = False
        if name[1] == 'Q' or name == ' UNK':
            ok = False
        if not ok:
            continue
        chain, num = line[21], line[22:27]
        if alt_res is None or alt_res[0] != (chain, num):
            alt_res, alt_names = ((chain, num), res), {}
        if alt != ' ':
            if res != alt_res[1] or alt_names.setdefault(name, alt) != alt:
                continue
        if prev is None or prev[0] != num or prev[1] != res or prev[2] != chain:
            # The range "X" with a blank end chain ends after a blank chain.
            if prev is not None and prev[2] == ' ' and chain != prev[2]:
                break
            prev = (num, res, chain)
            chain_of_res = chain
        atom = name.strip()
        assert atom not in ('OT',), path
        if not is_hydrogen(atom) and len(atom) > 3:
            atom = atom[:3]
        xyz = tuple(round(float(line[c:c + 8]), 3) for c in (30, 38, 46))
        out.append((chain_of_res, num.strip(), lib.written_name(res), atom) + xyz)
    return out


def key(a):
    return a[:4]


def gemmi_atoms(path):
    # Columns 73-80 hold the segment and record identification of the old
    # layout, which gemmi reads with its old-PDB option (72 columns).
    st = gemmi.read_pdb(path, max_line_length=72)
    out = []
    for ch in st[0]:
        for r in ch:
            num = str(r.seqid.num) + (r.seqid.icode if r.seqid.icode != ' ' else '')
            for at in r:
                out.append((ch.name or ' ', num, r.name, at.name,
                            round(at.pos.x, 3), round(at.pos.y, 3), round(at.pos.z, 3)))
    return out


def biopython_atoms(path):
    with warnings.catch_warnings():
        warnings.simplefilter('ignore')
        st = PDBParser(QUIET=True).get_structure('m', path)
    out = []
    for ch in st[0]:
        for r in ch:
            _, n, icode = r.id
            num = str(n) + (icode if icode != ' ' else '')
            for at in r.get_unpacked_list():
                x, y, z = (round(float(v), 3) for v in at.coord)
                out.append((ch.id, num, r.get_resname(), at.get_name().strip(), x, y, z))
    return out


def biopython_view(expected, lib):
    """The expected atoms as Biopython keeps them: one atom per chain,
    residue id (hetero flag, number) and atom name, the first one read."""
    seen, out = set(), []
    for a in expected:
        t = lib.istr(a[2])
        het = ('W' if a[2] == 'HOH' else 'H_' + a[2]) if (t == 25 or t > 27) else ' '
        k = (a[0], het, a[1], a[3])
        if k not in seen:
            seen.add(k)
            out.append(a)
    return out


def compare(expected, got, reader, label):
    if len(expected) != len(got):
        return ['%s %s: %d atoms expected, %d read' % (label, reader, len(expected), len(got))]
    errs = []
    for e, g in zip(sorted(expected, key=key), sorted(got, key=key)):
        if e[:4] != g[:4] or any(abs(a - b) > 0.0006 for a, b in zip(e[4:], g[4:])):
            errs.append('%s %s: expected %r, read %r' % (label, reader, e, g))
            break
    return errs


def main():
    program, libs_lib, restyp, data_dir, work = sys.argv[1:6]
    os.makedirs(work, exist_ok=True)
    files = sorted(glob.glob(os.path.join(data_dir, 'structures', '*.pdb')))
    if not files:
        print('no structures in', data_dir)
        return 1
    # Ligands outside the residue-type library give error 260 and read on.
    lines = ['SET OUTPUT_CONTROL = 1 0 0 1 0, STOP_ON_ERROR = 1000']
    for path in files:
        stem = os.path.splitext(os.path.basename(path))[0]
        for label, (w, h, y) in SETTINGS.items():
            onoff = lambda v: 'ON' if v else 'OFF'
            lines.append("READ_MODEL FILE = '%s', WATER_IO = %s, HETATM_IO = %s, HYDROGEN_IO = %s"
                         % (path, onoff(w), onoff(h), onoff(y)))
            lines.append("WRITE_MODEL FILE = '%s_%s.pdb'" % (stem, label))
    with open(os.path.join(work, 'all.top'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    env = dict(os.environ, LIBS_LIB6v1=libs_lib)
    proc = subprocess.run([program, 'all.top'], cwd=work, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600)
    log = proc.stdout.decode('latin-1')
    errors = [l for l in log.split('\n') if 'E>' in l and '260E>' not in l]
    lib = Library(restyp)
    for path in files:
        stem = os.path.splitext(os.path.basename(path))[0]
        for label, sw in SETTINGS.items():
            out = os.path.join(work, '%s_%s.pdb' % (stem, label))
            if not os.path.exists(out):
                errors.append('%s not written' % out)
                continue
            expected = expected_atoms(path, sw, lib)
            if not expected:
                errors.append('%s %s: no atoms expected' % (stem, label))
            errors += compare(expected, gemmi_atoms(out), 'gemmi', stem + ' ' + label)
            errors += compare(biopython_view(expected, lib), biopython_atoms(out), 'biopython',
                              stem + ' ' + label)
    if proc.returncode != 0:
        errors.append('exit status %d' % proc.returncode)
    for e in errors[:40]:
        print(e)
    print('%d files x %d settings checked, %d problems' % (len(files), len(SETTINGS), len(errors)))
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
