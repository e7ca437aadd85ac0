#!/usr/bin/python3
"""The PDB files the program writes, as other structure programs read them.

The files checked:
- every PDB file that the end-to-end scripts of tests/scripts write (models
  of WRITE_MODEL and WRITE_MODEL2, optimiser snapshots, the fitted
  structures of MALIGN3D), the scripts run afresh;
- the fitted copies of whole atom files that MALIGN3D writes (WRITE_WHOLE_PDB);
- the shipped example model (tessarin model on examples/lysozyme.ali);
- when ../shared/data is there, the models of the pairs of
  bench/model_quality.py (the same needle alignments, built with
  tessarin model) and a model whose template haem is copied as a block
  residue.

Each file must be read
- by gemmi with no error, giving the same atoms (count, residue names and
  atom names, in order) as the program's own reader, which reads it back
  into the same atom records (names, residues, coordinates, occupancy, B,
  element);
- by Biopython's PDBParser (PERMISSIVE=False) with no warning (but for a
  model that holds one residue number twice in a chain, as a model read
  from a CHARMM file, which has no chains, may: Biopython refuses that);
- by mkdssp, which writes a DSSP file for it (files with a protein main
  chain of at least a few residues; DSSP refuses a blank chain identifier,
  which models that were never given chains have and which the program
  reads back as it is: such a file is given to DSSP with chain A);
- by `gemmi convert` into mmCIF.
No program may write anything on standard error. Atom records must carry
the element symbol in columns 77-78 and blank or a charge in 79-80; every
REMARK must be numbered; a block residue (the haem) must be HETATM HEM.

usage: model_files_peers_test.py PROGRAM LIBS_LIB WORK_DIR
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import warnings

import gemmi
from Bio.PDB import PDBParser

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPTS = os.path.join(ROOT, 'tests', 'scripts')
# The shared data beside the checkout (or beside the directory of worktrees
# it belongs to).
DATA = next((d for d in (os.path.join(ROOT, '..', 'shared', 'data', 'structures'),
                         os.path.join(ROOT, '..', '..', 'shared', 'data', 'structures'))
             if os.path.isdir(d)), os.path.join(ROOT, '..', 'shared', 'data', 'structures'))
sys.path.insert(0, os.path.join(ROOT, 'bench'))
import model_quality as mq  # noqa: E402
import model_showcases as showcases  # noqa: E402

ELEMENTS = set('''H HE LI BE B C N O F NE NA MG AL SI P S CL AR K CA SC TI V CR MN FE CO NI CU ZN
GA GE AS SE BR KR RB SR Y ZR NB MO TC RU RH PD AG CD IN SN SB TE I XE CS BA LA CE PR ND PM SM
EU GD TB DY HO ER TM YB LU HF TA W RE OS IR PT AU HG TL PB BI PO AT RN FR RA AC TH PA U D'''.split())


def written_by_us(path):
    """A PDB file of the program: its first lines name it (a GRASP file is
    no PDB file)."""
    try:
        with open(path, encoding='latin-1') as f:
            head = [f.readline() for _ in range(3)]
    except (OSError, IsADirectoryError):
        return False
    return not head[0].startswith('GRASP') and any('TESSARIN Version' in l for l in head)


def atom_records(path):
    with open(path, encoding='latin-1') as f:
        return [l.rstrip('\n').ljust(80) for l in f if l.startswith(('ATOM  ', 'HETATM'))]


def repeats_residues(path):
    """True when a (chain, residue number) comes back after another."""
    seen, last = set(), None
    for l in atom_records(path):
        key = l[21:27]
        if key != last:
            if key in seen:
                return True
            seen.add(key)
            last = key
    return False


def layout_faults(path):
    faults = []
    with open(path, encoding='latin-1') as f:
        lines = f.read().split('\n')
    if not lines[0].startswith('HEADER'):
        faults.append('first record is not HEADER: %r' % lines[0][:30])
    for n, l in enumerate(lines, 1):
        rec = l[:6]
        if rec in ('ATOM  ', 'HETATM'):
            element = l[76:78].strip()
            charge = l[78:80]
            if element not in ELEMENTS or l[76:78] != element.rjust(2):
                faults.append('line %d: element %r' % (n, l[76:78]))
            if charge.strip() and not re.fullmatch(r'[1-9][+-]', charge):
                faults.append('line %d: charge %r' % (n, charge))
        elif rec == 'REMARK' and not re.fullmatch(r'REMARK [ \d]{2}\d( .*)?', l.rstrip()):
            faults.append('line %d: REMARK without a number: %r' % (n, l[:20]))
        elif rec == 'EXPDTA':
            faults.append('line %d: EXPDTA %r' % (n, l[10:].strip()))
        elif rec == 'TER   ' and not l[21:22].strip() and any(a[21] != ' ' for a in atom_records(path)):
            faults.append('line %d: TER without the chain' % n)
        if len(faults) > 5:
            break
    return faults


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=600, **kw)


class Checker:
    def __init__(self, program, libs_lib, work):
        self.program, self.libs_lib, self.work = program, libs_lib, work
        self.env = dict(os.environ, LIBS_LIB6v1=libs_lib, TESSARIN=program)

    def read_back(self, path, scratch):
        """The atom records of the file as the program reads it (water,
        hetero atoms and hydrogens on) and writes it again."""
        os.makedirs(scratch, exist_ok=True)
        shutil.copyfile(path, os.path.join(scratch, 'in.pdb'))
        with open(os.path.join(scratch, 'back.top'), 'w') as f:
            f.write("READ_MODEL FILE = 'in.pdb', WATER_IO = ON, HETATM_IO = ON, HYDROGEN_IO = ON\n"
                    "WRITE_MODEL FILE = 'back.pdb'\n")
        proc = run([self.program, 'back.top'], cwd=scratch, env=self.env)
        back = os.path.join(scratch, 'back.pdb')
        if proc.returncode != 0 or not os.path.exists(back):
            return None, 'the program does not read it back (status %d)' % proc.returncode
        return atom_records(back), None

    def check(self, path, dssp=True):
        """The faults found in one file."""
        faults = layout_faults(path)
        scratch = os.path.join(self.work, 'check', re.sub(r'[^A-Za-z0-9_.-]', '_',
                                                           os.path.relpath(path, self.work)))
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        ours = atom_records(path)
        back, fault = self.read_back(path, scratch)
        if fault:
            faults.append(fault)
        else:
            # Names, residues, coordinates and B (13-54, 61-66) and the
            # element (77-80) come back as they were written (the program
            # writes every occupancy as 1.00).
            key = lambda l: (l[:6], l[12:54], l[60:66], l[76:80])  # noqa: E731
            if [key(l) for l in ours] != [key(l) for l in back]:
                diff = next(((a, b) for a, b in zip(ours, back) if key(a) != key(b)),
                            (len(ours), len(back)))
                faults.append('read back changed: %r' % (diff,))
        try:
            st = gemmi.read_structure(path)
            seen = [(res.name, atom.name) for chain in st[0] for res in chain for atom in res]
            mine = [(l[17:20].strip(), l[12:16].strip()) for l in (back or [])]
            if back is not None and sorted(seen) != sorted(mine):
                faults.append('gemmi reads %d atoms, the program %d; first difference %r' % (
                    len(seen), len(mine),
                    next(((a, b) for a, b in zip(sorted(seen), sorted(mine)) if a != b), None)))
            if back is not None and len(seen) == len(mine) and seen != mine:
                faults.append('gemmi reads the atoms in another order')
        except Exception as e:  # noqa: BLE001 - any failure of the reader is the fault
            faults.append('gemmi: %s' % e)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter('always')
            try:
                PDBParser(PERMISSIVE=False).get_structure('m', path)
                biopython = []
            except Exception as e:  # noqa: BLE001
                biopython = ['Biopython: %s' % e]
        biopython += ['Biopython warns: %s' % w.message for w in caught[:3]]
        if repeats_residues(path):
            biopython = [f for f in biopython if 'duplicate residue' not in f and 'redefined' not in f]
        faults += biopython
        cif = os.path.join(scratch, 'model.cif')
        proc = run(['gemmi', 'convert', path, cif])
        if proc.returncode != 0 or not os.path.exists(cif) or proc.stderr.strip():
            faults.append('gemmi convert: status %d %s' % (proc.returncode, proc.stderr.strip()[:200]))
        if dssp:
            out = os.path.join(scratch, 'model.dssp')
            source = path
            if any(l[21] == ' ' for l in ours):
                source = os.path.join(scratch, 'chain_a.pdb')
                with open(path, encoding='latin-1') as f, open(source, 'w', encoding='latin-1') as g:
                    for l in f:
                        if l.startswith(('ATOM  ', 'HETATM', 'TER   ')) and l[21:22] == ' ':
                            l = l[:21] + 'A' + l[22:]
                        g.write(l)
            proc = run(['mkdssp', source, out])
            if proc.returncode != 0 or not os.path.exists(out) or proc.stderr.strip():
                faults.append('mkdssp: status %d %s' % (proc.returncode, proc.stderr.strip()[:200]))
        return faults


def has_main_chain(path):
    """At least three residues with N, CA, C and O: what DSSP needs."""
    residues = {}
    for l in atom_records(path):
        residues.setdefault(l[21:27], set()).add(l[12:16].strip())
    return sum({'N', 'CA', 'C', 'O'} <= names for names in residues.values()) >= 3


def script_outputs(checker):
    """The PDB files that the end-to-end scripts write, the scripts run
    afresh in work/scripts."""
    files = []
    for name in sorted(os.listdir(SCRIPTS)):
        test = os.path.join(SCRIPTS, name)
        expected = os.path.join(test, 'expected')
        if not os.path.isdir(expected):
            continue
        wanted = [f for f in sorted(os.listdir(expected)) if written_by_us(os.path.join(expected, f))]
        if not wanted:
            continue
        work = os.path.join(checker.work, 'scripts', name)
        shutil.rmtree(work, ignore_errors=True)
        shutil.copytree(test, work, ignore=shutil.ignore_patterns('expected*'))
        run([checker.program, 'script.top'], cwd=work, env=checker.env)
        for f in wanted:
            files.append(os.path.join(work, f))
    return files


def whole_pdb_fits(checker):
    """MALIGN3D's fitted copies of whole atom files (two myoglobins)."""
    work = os.path.join(checker.work, 'whole')
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for code in ('1A6M', '1DWR'):
        lines, _, _ = mq.chain_atoms(os.path.join(DATA, code + '.pdb'), 'A')
        mq.write_chain(lines, os.path.join(work, code.lower() + '.pdb'))
    with open(os.path.join(work, 'fit.top'), 'w') as f:
        f.write("SET ALIGN_CODES = '1a6m' '1dwr', ATOM_FILES = '1a6m.pdb' '1dwr.pdb'\n"
                "MALIGN3D GAP_PENALTIES_UV = 0 2, WRITE_FIT = ON, WRITE_WHOLE_PDB = ON\n")
    run([checker.program, 'fit.top'], cwd=work, env=checker.env)
    return [os.path.join(work, c + '.pdb_fit.pdb') for c in ('1a6m', '1dwr')]


def model_sh(checker, aln, target, out, atomdir):
    proc = run([checker.program, 'model', aln, target, out, atomdir],
               env=checker.env)
    return out if proc.returncode == 0 else None


def pair_model(checker, name):
    """The model of one pair of bench/model_quality.py."""
    work = os.path.join(checker.work, 'pairs', name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    tfile, tchain, pfile, pchain = {**mq.PAIRS, **mq.CHECK_PAIRS}[name]
    _, tseq, _ = mq.chain_atoms(os.path.join(DATA, tfile), tchain)
    plines, pseq, pnum = mq.chain_atoms(os.path.join(DATA, pfile), pchain)
    mq.write_chain(plines, os.path.join(work, 'template.pdb'))
    atrg, atpl = mq.needle(tseq, pseq, work)
    aln = os.path.join(work, 'aln.pir')
    with open(aln, 'w') as f:
        f.write('>P1;template\nstructureX:template.pdb:%s:%s:%s:%s:template::-1.00:-1.00\n%s*\n' %
                (pnum[0], pchain, pnum[-1], pchain, atpl))
        f.write('>P1;target\nsequence:target:::::target::-1.00:-1.00\n%s*\n' % atrg)
    return model_sh(checker, aln, 'target', os.path.join(work, name + '.pdb'), work)


def heme_model(checker):
    """Horse myoglobin from sperm-whale myoglobin with the template's haem
    as a block residue (the case of bench/model_showcases.py)."""
    work = os.path.join(checker.work, 'heme')
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    aln, hem = showcases.heme_inputs(DATA, work)
    return model_sh(checker, aln, '1DWR', os.path.join(work, 'heme.pdb'), work), len(hem)


def main():
    program, libs_lib, work = [os.path.abspath(a) for a in sys.argv[1:4]]
    os.makedirs(work, exist_ok=True)
    checker = Checker(program, libs_lib, work)
    failures = []
    files = script_outputs(checker)
    if not files:
        failures.append('no PDB file written by the end-to-end scripts')

    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        jobs['example'] = pool.submit(model_sh, checker, os.path.join(ROOT, 'examples', 'lysozyme.ali'),
                                      '1A4V', os.path.join(work, 'example.pdb'),
                                      os.path.join(ROOT, 'examples'))
        if os.path.isdir(DATA):
            jobs['heme'] = pool.submit(heme_model, checker)
            for name in list(mq.PAIRS) + list(mq.CHECK_PAIRS):
                jobs[name] = pool.submit(pair_model, checker, name)
        results = {name: job.result() for name, job in jobs.items()}
    if os.path.isdir(DATA):
        files += whole_pdb_fits(checker)
        heme, atoms = results.pop('heme')
        results['heme'] = heme
        if heme:
            het = [l for l in atom_records(heme) if l[17:20] == 'HEM']
            if len(het) != atoms or any(not l.startswith('HETATM') for l in het):
                failures.append('heme model: %d HEM atoms (template %d), records %s' % (
                    len(het), atoms, sorted({l[:6] for l in het})))
            if any(l[17:20] == 'BLK' for l in atom_records(heme)):
                failures.append('heme model: residue BLK written')
    for name, path in results.items():
        if path is None:
            failures.append('%s: no model written' % name)
        else:
            files.append(path)

    for path in files:
        if not os.path.exists(path):
            failures.append('%s: not written' % os.path.relpath(path, work))
            continue
        faults = checker.check(path, dssp=has_main_chain(path))
        label = os.path.relpath(path, work)
        print('%-50s %s' % (label, 'ok' if not faults else 'FAILED'))
        failures += ['%s: %s' % (label, f) for f in faults]
    if failures:
        print('\n'.join(failures))
        return 1
    print('%d files read by gemmi, Biopython and DSSP' % len(files))
    return 0


if __name__ == '__main__':
    sys.exit(main())
