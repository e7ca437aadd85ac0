#!/usr/bin/python3
"""What users of modelling tools ask for most, on real data of ../shared/data:

  two-templates  horse myoglobin 1DWR from sperm-whale myoglobin 1A6M and
                 haemoglobin 4HHB chain B (aligned by clustalo; 4HHB B
                 superposed on 1A6M by its aligned CA atoms), beside the
                 model from each template alone;
  two-chains     the haemoglobin alpha-beta pair of 2HHB from 1HHO (chains A
                 and B, one chain break in the alignment): the residues and
                 chain breaks kept, the inter-chain CA contacts of the
                 template within 8 A kept in the model;
  heme           1DWR from 1A6M with the heme of the template as a block
                 residue ('.' in both sequences);
  timing         the two-chain model (287 residues) timed whole and up to
                 the end of the restraint derivation.

Scores: TMscore (Debian tm-align) against the native structure.
usage: /usr/bin/python3 bench/model_showcases.py [--keep DIR] [CASE ...]
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model_quality as mq  # noqa: E402

ROOT = mq.ROOT
DATA = mq.DATA


def model(aln, target, out, work, script=None):
    env = dict(os.environ)
    if script:
        env['MODEL_SCRIPT'] = script
    wall, peak, proc = mq.timed(mq.MODEL + [aln, target, out, work], env=env)
    if proc.returncode != 0:
        sys.stderr.write(proc.stderr[-2000:])
    return wall, peak


def pir(code, header, seq):
    return '>P1;%s\n%s\n%s*\n' % (code, header, seq)


def read_fasta(path):
    seqs, name = {}, None
    for line in open(path):
        line = line.strip()
        if line.startswith('>'):
            name = line[1:].split()[0]
            seqs[name] = ''
        elif name:
            seqs[name] += line
    return seqs


def ca_by_residue(lines):
    out = {}
    for l in lines:
        if l[12:16] == ' CA ':
            out[l[22:27]] = np.array([float(l[30:38]), float(l[38:46]), float(l[46:54])])
    return out


def superpose(moving, fixed, aln_moving, aln_fixed):
    """moving's atom lines fitted on fixed by the CA atoms of aligned columns."""
    ca_m, ca_f = ca_by_residue(moving), ca_by_residue(fixed)
    keys_m = list(dict.fromkeys(l[22:27] for l in moving))
    keys_f = list(dict.fromkeys(l[22:27] for l in fixed))
    im = jf = 0
    p, q = [], []
    for a, b in zip(aln_moving, aln_fixed):
        if a != '-' and b != '-':
            q.append(ca_m[keys_m[im]])
            p.append(ca_f[keys_f[jf]])
        im += a != '-'
        jf += b != '-'
    p, q = np.array(p), np.array(q)
    pc, qc = p.mean(0), q.mean(0)
    u, _, vt = np.linalg.svd((q - qc).T @ (p - pc))
    d = np.sign(np.linalg.det(vt.T @ u.T))
    r = vt.T @ np.diag([1, 1, d]) @ u.T
    out = []
    for l in moving:
        x = np.array([float(l[30:38]), float(l[38:46]), float(l[46:54])])
        y = r @ (x - qc) + pc
        out.append(l[:30] + '%8.3f%8.3f%8.3f' % tuple(y) + l[54:])
    return out


def two_template_inputs(work):
    """The inputs of the two-template case in work: the native (native.pdb),
    the templates 1A6M_A.pdb and 4HHB_B.pdb (superposed on 1A6M_A), the
    clustalo alignment of the three sequences ({name: aligned sequence}) and
    the PIR alignments {name: text} of 1DWR with each template and with both."""
    t_lines, t_seq, _ = mq.chain_atoms(os.path.join(DATA, '1DWR.pdb'), 'A')
    a_lines, a_seq, a_num = mq.chain_atoms(os.path.join(DATA, '1A6M.pdb'), 'A')
    b_lines, b_seq, b_num = mq.chain_atoms(os.path.join(DATA, '4HHB.pdb'), 'B')
    mq.write_chain(t_lines, os.path.join(work, 'native.pdb'))
    with open(os.path.join(work, 'in.fa'), 'w') as f:
        f.write('>1A6M_A\n%s\n>4HHB_B\n%s\n>1DWR\n%s\n' % (a_seq, b_seq, t_seq))
    subprocess.run(['clustalo', '-i', 'in.fa', '-o', 'aln.fa', '--force',
                    '--output-order=input-order'], cwd=work, check=True, capture_output=True)
    s = read_fasta(os.path.join(work, 'aln.fa'))
    mq.write_chain(a_lines, os.path.join(work, '1A6M_A.pdb'))
    mq.write_chain(superpose(b_lines, a_lines, s['4HHB_B'], s['1A6M_A']),
                   os.path.join(work, '4HHB_B.pdb'))
    ha = 'structureX:1A6M_A:%s:A:%s:A:myoglobin:sperm whale:1.00:-1.00' % (a_num[0], a_num[-1])
    hb = 'structureX:4HHB_B:%s:B:%s:B:haemoglobin:human:1.74:-1.00' % (b_num[0], b_num[-1])
    ht = 'sequence:1DWR:::::myoglobin:horse:-1.00:-1.00'
    alignments = {
        '1A6M': pir('1A6M_A', ha, s['1A6M_A']) + pir('1DWR', ht, s['1DWR']),
        '4HHB_B': pir('4HHB_B', hb, s['4HHB_B']) + pir('1DWR', ht, s['1DWR']),
        '1A6M+4HHB_B': pir('1A6M_A', ha, s['1A6M_A']) + pir('4HHB_B', hb, s['4HHB_B']) +
                       pir('1DWR', ht, s['1DWR']),
    }
    return s, alignments


def two_templates(work):
    _, alignments = two_template_inputs(work)
    for name, text in alignments.items():
        aln = os.path.join(work, name + '.ali')
        with open(aln, 'w') as f:
            f.write(text)
        out = os.path.join(work, 'model_' + name + '.pdb')
        wall, peak = model(aln, '1DWR', out, work)
        tm, gdt, rmsd = mq.tmscore(out, os.path.join(work, 'native.pdb'))
        print('two-templates  %-12s TM %.4f  GDT-TS %.4f  RMSD %.3f  %.2f s' % (name, tm, gdt, rmsd, wall))


def numbered_through(path, out):
    """A copy of an atom file with one chain A and its residues numbered 1, 2,
    ... in file order, so that TMscore pairs a multi-chain model with its
    native residue by residue whatever their chain ids and numbers."""
    keys, lines = {}, []
    for l in open(path):
        if not l.startswith('ATOM'):
            continue
        key = l[21:27]
        keys.setdefault(key, len(keys) + 1)
        lines.append(l[:21] + 'A%4d ' % keys[key] + l[27:])
    with open(out, 'w') as f:
        f.writelines(lines + ['END\n'])
    return out


def contacts(lines, cut=8.0):
    """Pairs of residues of chains A and B whose CA atoms lie within cut."""
    ca = [(l[21], l[22:27], np.array([float(l[30:38]), float(l[38:46]), float(l[46:54])]))
          for l in lines if l[12:16] == ' CA ']
    a = [(i, x) for i, (c, _, x) in enumerate(ca) if c == 'A']
    b = [(i, x) for i, (c, _, x) in enumerate(ca) if c == 'B']
    return {(i, j) for i, x in a for j, y in b if np.linalg.norm(x - y) < cut}, len(ca)


def two_chains(work, timing=False):
    la, sa, na = mq.chain_atoms(os.path.join(DATA, '1HHO.pdb'), 'A')
    lb, sb, nb = mq.chain_atoms(os.path.join(DATA, '1HHO.pdb'), 'B')
    ta, tsa, _ = mq.chain_atoms(os.path.join(DATA, '2HHB.pdb'), 'A')
    tb, tsb, _ = mq.chain_atoms(os.path.join(DATA, '2HHB.pdb'), 'B')
    with open(os.path.join(work, '1HHO_AB.pdb'), 'w') as f:
        f.writelines(la + ['TER\n'] + lb + ['END\n'])
    native = os.path.join(work, 'native2.pdb')
    with open(native, 'w') as f:
        f.writelines(ta + ['TER\n'] + tb + ['END\n'])
    aln = os.path.join(work, 'hb.ali')
    # Both sequences are identical; the alignment is the identity with one break.
    with open(aln, 'w') as f:
        f.write(pir('1HHO_AB', 'structureX:1HHO_AB:%s:A:%s:B:haemoglobin:human:2.10:-1.00' %
                    (na[0], nb[-1]), sa + '/' + sb))
        f.write(pir('2HHB', 'sequence:2HHB:1:A:146:B:haemoglobin:human:-1.00:-1.00', tsa + '/' + tsb))
    out = os.path.join(work, '2HHB.pdb')
    wall, peak = model(aln, '2HHB', out, work)
    if timing:
        script = os.path.join(work, 'restraints_only.top')
        with open(os.path.join(ROOT, 'lib', 'model.top')) as f:
            text = f.read()
        with open(script, 'w') as f:
            # the script up to the optimisation, then its subroutines (after STOP)
            f.write(text[:text.index('# Optimisation by the library schedule')])
            f.write('WRITE_MODEL FILE = MODEL_FILE\n')
            f.write(text[text.index('\nSTOP\n') + 1:])
        wall_r, _ = model(aln, '2HHB', os.path.join(work, 'r.pdb'), work, script)
        if not os.path.exists(os.path.join(work, 'r.pdb')):
            sys.exit('the script up to the restraints wrote no model')
        print('timing         287 residues: %.2f s per model (restraints and set-up %.2f s, '
              'optimisation %.2f s), peak %.1f MB' % (wall, wall_r, wall - wall_r, peak))
        return
    model_lines = [l for l in open(out) if l.startswith('ATOM')]
    tm, gdt, rmsd = mq.tmscore(numbered_through(out, out + '.through'),
                               numbered_through(native, native + '.through'))
    templ = [l for l in open(os.path.join(work, '1HHO_AB.pdb')) if l.startswith('ATOM')]
    # The model's residues in order map one to one on the template's.
    ca_t = [l for l in templ if l[12:16] == ' CA ']
    ca_m = [l for l in model_lines if l[12:16] == ' CA ']
    pairs_t, _ = contacts(ca_t)
    relabelled = [('A' if i < len(sa) else 'B') for i in range(len(ca_m))]
    ca_m2 = [l[:21] + c + l[22:] for l, c in zip(ca_m, relabelled)]
    pairs_m, _ = contacts(ca_m2)
    chains = sorted({l[21] for l in model_lines})
    firsts = [l[21] + l[22:27].strip() for l in model_lines if l[12:16] == ' CA ']
    firsts = [firsts[0], firsts[len(sa) - 1], firsts[len(sa)], firsts[-1]]
    print('two-chains     residues %d (template %d), chain ids %s (residues %s-%s, %s-%s), TM %.4f '
          'GDT-TS %.4f, inter-chain CA contacts kept %d of %d (model has %d)' %
          ((len(ca_m), len(ca_t), chains) + tuple(firsts) +
           (tm, gdt, len(pairs_t & pairs_m), len(pairs_t), len(pairs_m))))


def heme_inputs(data, work):
    """The template 1A6M_H.pdb (chain A of 1A6M with its haem) and the
    alignment heme.ali of 1DWR with it, the haem a block residue ('.') in
    both; the alignment's path and the haem's atom records."""
    t_lines, t_seq, _ = mq.chain_atoms(os.path.join(data, '1DWR.pdb'), 'A')
    a_lines, a_seq, a_num = mq.chain_atoms(os.path.join(data, '1A6M.pdb'), 'A')
    mq.write_chain(t_lines, os.path.join(work, 'native.pdb'))
    hem = [l[:16] + ' ' + l[17:] for l in open(os.path.join(data, '1A6M.pdb'))
           if l.startswith('HETATM') and l[17:20] == 'HEM' and l[21] == 'A' and l[16] in ' A']
    with open(os.path.join(work, '1A6M_H.pdb'), 'w') as f:
        f.writelines(a_lines + hem + ['END\n'])
    trg, tpl = mq.needle(t_seq, a_seq, work)
    aln = os.path.join(work, 'heme.ali')
    with open(aln, 'w') as f:
        f.write(pir('1A6M_H', 'structureX:1A6M_H:%s:A:%s:A:myoglobin:sperm whale:1.00:-1.00' %
                    (a_num[0], hem[0][22:26].strip()), tpl + '.'))
        f.write(pir('1DWR', 'sequence:1DWR:::::myoglobin:horse:-1.00:-1.00', trg + '.'))
    return aln, hem


def heme(work):
    aln, hem = heme_inputs(DATA, work)
    out = os.path.join(work, 'heme.pdb')
    model(aln, '1DWR', out, work)
    block = [l for l in open(out) if l.startswith('HETATM') and l[17:20] == 'HEM']
    tm, gdt, _ = mq.tmscore(out, os.path.join(work, 'native.pdb'))
    print('heme           block residue atoms in the model %d (template heme %d), TM %.4f GDT-TS %.4f' %
          (len(block), len(hem), tm, gdt))


def main():
    args = sys.argv[1:]
    keep = None
    if args[:1] == ['--keep']:
        keep, args = args[1], args[2:]
    cases = args or ['two-templates', 'two-chains', 'heme', 'timing']
    work = keep or tempfile.mkdtemp(prefix='ms_')
    os.makedirs(work, exist_ok=True)
    for case in cases:
        if case == 'two-templates':
            two_templates(work)
        elif case == 'two-chains':
            two_chains(work)
        elif case == 'heme':
            heme(work)
        elif case == 'timing':
            two_chains(work, timing=True)


if __name__ == '__main__':
    main()
