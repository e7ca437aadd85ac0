#!/usr/bin/python3
"""Block residues ('.' in the alignment) kept whole by the modelling run, on
real data (../shared/data): tessarin model builds a target from a template
whose ligand or metal is aligned as a block residue, and the block residue of
the model is compared with the template's:

  heme        horse myoglobin 1DWR from sperm-whale myoglobin 1A6M with its
              heme (iron bound to His93 NE2);
  cytochrome  cytochrome c 1LFM chain A from horse cytochrome c 1HRC with its
              heme c (thioether bonds to Cys14 and Cys17, iron bound to His18
              NE2 and Met80 SD);
  calcium     trypsin 1TRN chain A from trypsinogen 2TGA with its calcium ion
              (bound to Glu70, Asn72 O, Val75 O and Glu80).
  waters      alpha-lactalbumin 1A4V (four point mutations) from 1A4V with its
              calcium ions and two waters of a calcium site ('w'): each water
              stays within 1 A of its template position.

The alignment is EMBOSS needle's of the two chains, the block residue added
at the end of both sequences. Required of every block residue:
  - internal RMSD against the template after superposition <= 0.05 A;
  - every covalent bond (template atom pairs of the block closer than 2.1 A)
    within 0.05 A of the template's length;
  - every coordinating distance (a block atom and an atom of an aligned
    protein residue of the same name closer than 2.5 A in the template)
    within 0.2 A of the template's.

usage: model_block_test.py PROGRAM LIBS_LIB DATA_DIR WORK_DIR [CASE ...]
Prints the figures of each case; exit status 1 when a requirement fails.
"""
import os
import shutil
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fasta import read_fasta  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

THREE = {'ALA': 'A', 'ARG': 'R', 'ASN': 'N', 'ASP': 'D', 'CYS': 'C', 'GLN': 'Q', 'GLU': 'E',
         'GLY': 'G', 'HIS': 'H', 'ILE': 'I', 'LEU': 'L', 'LYS': 'K', 'MET': 'M', 'PHE': 'F',
         'PRO': 'P', 'SER': 'S', 'THR': 'T', 'TRP': 'W', 'TYR': 'Y', 'VAL': 'V'}

# name: (target file, chain, template file, chain, block residue name)
CASES = {
    'heme': ('1DWR.pdb', 'A', '1A6M.pdb', 'A', 'HEM'),
    'cytochrome': ('1LFM_A.pdb', 'A', '1HRC.pdb', 'A', 'HEC'),
    'calcium': ('1TRN_A.pdb', 'A', '2TGA.pdb', 'A', 'CA'),
}
BOND = 2.1
CONTACT = 2.5


def xyz(line):
    return np.array([float(line[30:38]), float(line[38:46]), float(line[46:54])])


def chain_lines(path, chain, block):
    """The protein ATOM records of one chain (first model, first altloc),
    its sequence and residue numbers, and the HETATM records of its block
    residue."""
    protein, seq, numbers, het = [], [], [], []
    for line in open(path):
        if line.startswith('ENDMDL'):
            break
        if not line.startswith(('ATOM', 'HETATM')) or line[16] not in ' A' or line[21] != chain:
            continue
        line = line[:16] + ' ' + line[17:]
        if line.startswith('ATOM') and line[17:20] in THREE:
            if line[22:27] not in numbers:
                numbers.append(line[22:27])
                seq.append(THREE[line[17:20]])
            protein.append(line)
        elif line.startswith('HETATM') and line[17:20].strip() == block:
            het.append(line)
    return protein, ''.join(seq), numbers, het


def needle(a, b, work):
    for name, s in (('a', a), ('b', b)):
        with open(os.path.join(work, name + '.fa'), 'w') as f:
            f.write('>%s\n%s\n' % (name, s))
    out = os.path.join(work, 'needle.fa')
    subprocess.run(['needle', '-asequence', 'a.fa', '-bsequence', 'b.fa', '-gapopen', '10',
                    '-gapextend', '0.5', '-aformat', 'fasta', '-outfile', out, '-auto'],
                   cwd=work, check=True, capture_output=True)
    seqs = dict(read_fasta(out))
    return seqs['a'], seqs['b']


def residue_atoms(lines):
    """[(residue name, {atom name: xyz})] in file order."""
    out, keys = [], {}
    for line in lines:
        key = line[17:27]
        if key not in keys:
            keys[key] = len(out)
            out.append((line[17:20].strip(), {}))
        out[keys[key]][1][line[12:16].strip()] = xyz(line)
    return out


def rmsd_fitted(p, q):
    pc, qc = p - p.mean(0), q - q.mean(0)
    u, _, vt = np.linalg.svd(qc.T @ pc)
    d = np.sign(np.linalg.det(vt.T @ u.T))
    r = vt.T @ np.diag([1, 1, d]) @ u.T
    return float(np.sqrt(((qc @ r.T - pc) ** 2).sum(1).mean())) if len(p) > 2 else 0.0


def run_case(name, program, libs_lib, data, work):
    tfile, tchain, pfile, pchain, block = CASES[name]
    work = os.path.join(work, name)
    os.makedirs(work, exist_ok=True)
    _, tseq, _, _ = chain_lines(os.path.join(data, 'structures', tfile), tchain, block)
    plines, pseq, pnum, het = chain_lines(os.path.join(data, 'structures', pfile), pchain, block)
    with open(os.path.join(work, 'template.pdb'), 'w') as f:
        f.writelines(plines + het + ['END\n'])
    trg, tpl = needle(tseq, pseq, work)
    aln = os.path.join(work, 'block.ali')
    with open(aln, 'w') as f:
        f.write('>P1;template\nstructureX:template.pdb:%s:%s:%s:%s:::-1.00:-1.00\n%s.*\n' %
                (pnum[0].strip(), pchain, het[0][22:27].strip(), pchain, tpl))
        f.write('>P1;target\nsequence:target:::::::-1.00:-1.00\n%s.*\n' % trg)
    out = os.path.join(work, 'model.pdb')
    env = dict(os.environ, TESSARIN=program, LIBS_LIB6v1=libs_lib)
    proc = subprocess.run([env['TESSARIN'], 'model', aln, 'target', out,
                           work], env=env, capture_output=True, text=True, timeout=900)
    if proc.returncode != 0:
        return ['%s: tessarin model status %d %s' % (name, proc.returncode, proc.stderr[-500:])]

    model = residue_atoms([l for l in open(out) if l.startswith(('ATOM', 'HETATM'))])
    templ = residue_atoms(plines + het)
    # Template residue j and model residue k of each aligned column.
    pairs, j, k = {}, 0, 0
    for a, b in zip(trg, tpl):
        if a != '-' and b != '-':
            pairs[j] = k
        j += b != '-'
        k += a != '-'
    pairs[len(tpl.replace('-', ''))] = len(trg.replace('-', ''))  # the block residue
    jb, kb = len(templ) - 1, pairs[len(templ) - 1]
    tb, mb = templ[jb][1], model[kb][1]
    faults = []
    # The block residue is written under the template's residue name.
    if model[kb][0] != block or sorted(mb) != sorted(tb):
        return ['%s: block residue %s with atoms %s' % (name, model[kb][0], sorted(mb))]
    atoms = sorted(tb)
    rmsd = rmsd_fitted(np.array([tb[a] for a in atoms]), np.array([mb[a] for a in atoms]))
    bonds = [(a, b) for i, a in enumerate(atoms) for b in atoms[i + 1:]
             if np.linalg.norm(tb[a] - tb[b]) < BOND]
    bond_dev = [abs(np.linalg.norm(mb[a] - mb[b]) - np.linalg.norm(tb[a] - tb[b])) for a, b in bonds]
    contacts = []
    for jr, (rname, ratoms) in enumerate(templ[:jb]):
        if jr not in pairs or model[pairs[jr]][0] != rname:
            continue
        matoms = model[pairs[jr]][1]
        for a in atoms:
            for p, x in ratoms.items():
                d = np.linalg.norm(tb[a] - x)
                if d < CONTACT and p in matoms:
                    dm = np.linalg.norm(mb[a] - matoms[p])
                    contacts.append(('%s-%s%s:%s' % (a, rname, pnum[jr].strip(), p), d, dm))
    worst = max(bond_dev) if bond_dev else 0.0
    print('%-10s block atoms %d: internal RMSD %.3f A; bonds %d, worst %.3f A off; coordination %s' %
          (name, len(atoms), rmsd, len(bonds), worst,
           ', '.join('%s %.2f (template %.2f)' % (c, dm, d) for c, d, dm in contacts) or 'none'))
    if rmsd > 0.05:
        faults.append('%s: internal RMSD %.3f' % (name, rmsd))
    off = [(a, b, e) for (a, b), e in zip(bonds, bond_dev) if e > 0.05]
    if off:
        faults.append('%s: %d of %d bonds off, e.g. %s' % (name, len(off), len(bonds), off[:3]))
    for c, d, dm in contacts:
        if abs(dm - d) > 0.2:
            faults.append('%s: %s %.2f A against %.2f in the template' % (name, c, dm, d))
    if not contacts:
        faults.append('%s: no coordinating atom found in the template' % name)
    return faults


def run_waters(program, libs_lib, data, work):
    """Waters kept from the template ('w'): each stays within 1 A of its
    template position (alpha-lactalbumin 1A4V, the two waters of the
    calcium site of Asp82-Asp87)."""
    work = os.path.join(work, 'waters')
    os.makedirs(work, exist_ok=True)
    out = os.path.join(work, 'model.pdb')
    env = dict(os.environ, TESSARIN=program, LIBS_LIB6v1=libs_lib)
    proc = subprocess.run([env['TESSARIN'], 'model',
                           os.path.join(ROOT, 'tests', 'model_runs', 'calcium_waters.ali'), 'mut', out,
                           os.path.join(data, 'structures')], env=env, capture_output=True, text=True, timeout=900)
    if proc.returncode != 0:
        return ['waters: tessarin model status %d %s' % (proc.returncode, proc.stderr[-500:])]
    template = {int(l[22:26]): xyz(l) for l in open(os.path.join(data, 'structures', '1A4V.pdb'))
                if l.startswith('HETATM') and l[17:20] == 'HOH' and l[21] == 'A'}
    model = [xyz(l) for l in open(out) if l.startswith('HETATM') and l[17:20] == 'HOH']
    if len(model) != 2:
        return ['waters: %d waters in the model, not 2' % len(model)]
    shifts = [float(np.linalg.norm(m - template[n])) for m, n in zip(model, (134, 150))]
    print('%-10s shifts from the template %s A' % ('waters', ', '.join('%.2f' % d for d in shifts)))
    return ['waters: a water %.1f A from its template position' % d for d in shifts if d > 1.0]


def main():
    program, libs_lib, data, work = [os.path.abspath(a) for a in sys.argv[1:5]]
    cases = sys.argv[5:] or list(CASES) + ['waters']
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failures = []
    for name in cases:
        failures += run_waters(program, libs_lib, data, work) if name == 'waters' else \
            run_case(name, program, libs_lib, data, work)
    for f in failures:
        print('FAIL:', f)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
