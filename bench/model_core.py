#!/usr/bin/python3
"""The modelling run at high identity, beside ProMod3 and the template limit.

For each pair of ../shared/data above 50 % identity (needle identity of
MANIFEST.md): the model from the needle alignment (as bench/model_quality.py
builds it) over several random seeds of the refinement, ProMod3's model from
the same alignment and template, and the template limit (TM-align's TM-score
of the template against the native, normalised by the native). Scores:
TM-score and GDT-TS (TMscore), chi1 agreement within 40 degrees over all
residues of the native with a chi1 and over the conserved residues (aligned
with an identical template residue), and the mean CA shift of conserved
residues from their template position after a fit on all of them ("core
shift"; the template's own shift from the native on the same residues is
printed beside it, and the chi1 agreement of the template's own side chains
on the conserved residues, tchi1c).

Hold-out: a pair whose family the shipped feature tables learnt from is
modelled with tables written without that family
(lib/tools/make_feature_tables.py --hold-out FAMILY), cached under the work
directory.

usage: /usr/bin/python3 bench/model_core.py [--keep DIR] [--seeds N] [--ours] [--jobs J] [PAIR ...]
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model_quality as mq  # noqa: E402

ROOT = mq.ROOT
DATA = mq.DATA

# name: (target file, chain, template file, chain, family)
PAIRS = {
    '1DWR-from-1A6M': ('1DWR.pdb', 'A', '1A6M.pdb', 'A', 'globin'),
    '135L-from-4LZT': ('135L.pdb', 'A', '4LZT.pdb', 'A', 'lysozyme_c'),
    '1LFM_A-from-1HRC': ('1LFM_A.pdb', 'A', '1HRC.pdb', 'A', 'cytochrome_c'),
    '1KTE-from-1JHB': ('1KTE.pdb', 'A', '1JHB.pdb', 'A', 'thioredoxin_fold'),
    '1TRN_A-from-2TGA': ('1TRN_A.pdb', 'A', '2TGA.pdb', 'A', 'trypsin_like'),
    '1PPO-from-1PPN': ('1PPO.pdb', 'A', '1PPN.pdb', 'A', 'papain_like'),
    '1HJ8_A-from-2TGA': ('1HJ8_A.pdb', 'A', '2TGA.pdb', 'A', 'trypsin_like'),
    '1LZ1-from-4LZT': ('1LZ1.pdb', 'A', '4LZT.pdb', 'A', 'lysozyme_c'),
    '1U74_D-from-1HRC': ('1U74_D.pdb', 'D', '1HRC.pdb', 'A', 'cytochrome_c'),
    '1PKR-from-3KIV': ('1PKR_kringle.pdb', 'E', '3KIV_kringle.pdb', 'I', 'kringle'),
    '1FXY_A-from-2TGA': ('1FXY_A.pdb', 'A', '2TGA.pdb', 'A', 'trypsin_like'),
}
# Families the shipped tables leave out already.
SHIPPED_HOLD_OUT = {'globin', 'papain_like'}
SEEDS = (-2093, -1117, -3301)
NAN = float('nan')


def tables(family, work):
    """A library-key file whose feature tables never saw the family."""
    libs = os.path.join(ROOT, 'build', 'lib', 'libs.lib')
    if family in SHIPPED_HOLD_OUT:
        return libs
    out = os.path.join(work, 'qfx', family)
    keys = os.path.join(out, 'libs.lib')
    if not os.path.exists(keys):
        subprocess.run(['/usr/bin/python3', os.path.join(ROOT, 'lib', 'tools', 'make_feature_tables.py'),
                        '--hold-out', family, '--out', out, os.path.dirname(DATA)],
                       check=True, capture_output=True)
        with open(os.path.join(ROOT, 'build', 'lib', 'qfx.lib')) as f:
            listing = f.read().replace(os.path.join(ROOT, 'lib', 'qfx'), os.path.join(out, 'qfx'))
        with open(os.path.join(out, 'qfx.lib'), 'w') as f:
            f.write(listing)
        with open(libs) as f, open(keys + '.tmp', 'w') as g:
            for line in f:
                if line.startswith('QFX_INI '):
                    line = 'QFX_INI %s\n' % os.path.join(out, 'qfx.ini')
                elif line.startswith('QFX_LIB '):
                    line = 'QFX_LIB %s\n' % os.path.join(out, 'qfx.lib')
                g.write(line)
        os.rename(keys + '.tmp', keys)
    return keys


def ca_table(lines):
    """{residue key: CA xyz} and the keys in order."""
    out, order = {}, []
    for l in lines:
        if l.startswith('ATOM') and l[12:16] == ' CA ':
            out[l[22:27]] = np.array([float(l[30:38]), float(l[38:46]), float(l[46:54])])
            order.append(l[22:27])
    return out, order


def fitted_shift(p, q):
    """Mean distance of q's points from p's after the least-squares fit of q on p."""
    pc, qc = p - p.mean(0), q - q.mean(0)
    u, _, vt = np.linalg.svd(qc.T @ pc)
    d = np.sign(np.linalg.det(vt.T @ u.T))
    r = vt.T @ np.diag([1, 1, d]) @ u.T
    return float(np.linalg.norm(qc @ r.T - pc, axis=1).mean())


def conserved(atrg, atpl):
    """(target index, template index) of the columns with identical residues."""
    out, i, j = [], 0, 0
    for a, b in zip(atrg, atpl):
        if a != '-' and b != '-' and a == b:
            out.append((i, j))
        i += a != '-'
        j += b != '-'
    return out


def chi1_subset(model, native, keep):
    """chi1 agreement (within 40 degrees) over the native residues of index in keep."""
    by_number = {number: (name, atoms) for number, name, atoms in mq.residues(model)}
    good = total = 0
    for k, (_, name, an) in enumerate(mq.residues(native), 1):
        if k - 1 not in keep:
            continue
        names = ('N', 'CA', 'CB', mq.CHI1_GAMMA.get(name))
        if names[3] is None or not all(n in an for n in names):
            continue
        total += 1
        mname, am = by_number.get(k, (None, {}))
        if mname == name and all(n in am for n in names):
            diff = abs(mq.dihedral(*(am[n] for n in names)) - mq.dihedral(*(an[n] for n in names)))
            good += min(diff, 360.0 - diff) <= 40.0
    return good / total if total else NAN


def template_limit(template, native):
    out = subprocess.run(['TMalign', template, native], capture_output=True, text=True).stdout
    tm = re.findall(r'TM-score=\s*([0-9.]+) \(if normalized by length of Chain_2', out)
    return float(tm[0]) if tm else NAN


def score(model, native, template_lines, pairs):
    tm, gdt, _ = mq.tmscore(model, native)
    keep = {i for i, _ in pairs}
    chi_all = mq.chi1_agreement(model, native)
    chi_cons = chi1_subset(model, native, keep)
    # Model residue k is the target's k-th residue (a model may leave out
    # residues, so its atoms are paired by number, not by position).
    m_ca, _ = ca_table(open(model))
    m_ca = {int(key[:4]): xyz for key, xyz in m_ca.items()}
    t_ca, t_order = ca_table(template_lines)
    p = [(i + 1, t_order[j]) for i, j in pairs if i + 1 in m_ca and j < len(t_order)]
    shift = fitted_shift(np.array([t_ca[b] for _, b in p]), np.array([m_ca[a] for a, _ in p]))
    return tm, gdt, chi_all, chi_cons, shift


def renumbered(lines):
    """The atom lines with their residues numbered 1, 2, ... in file order
    (no insertion codes), as both programs number the model: TMscore pairs
    residues by number."""
    keys, out = {}, []
    for l in lines:
        keys.setdefault(l[22:27], len(keys) + 1)
        out.append(l[:22] + '%4d ' % keys[l[22:27]] + l[27:])
    return out


def run_pair(name, work, seeds, peer):
    tfile, tchain, pfile, pchain, family = PAIRS[name]
    work = os.path.join(work, name)
    os.makedirs(work, exist_ok=True)
    tlines, tseq, _ = mq.chain_atoms(os.path.join(DATA, tfile), tchain)
    plines, pseq, pnum = mq.chain_atoms(os.path.join(DATA, pfile), pchain)
    native, template = os.path.join(work, 'native.pdb'), os.path.join(work, 'template.pdb')
    mq.write_chain(renumbered(tlines), native)
    mq.write_chain(plines, template)
    atrg, atpl = mq.needle(tseq, pseq, work)
    pairs = conserved(atrg, atpl)
    pir = os.path.join(work, 'aln.pir')
    with open(pir, 'w') as f:
        f.write('>P1;template\nstructureX:template.pdb:%s:%s:%s:%s:template::-1.00:-1.00\n%s*\n' %
                (pnum[0], pchain, pnum[-1], pchain, atpl))
        f.write('>P1;target\nsequence:target:::::target::-1.00:-1.00\n%s*\n' % atrg)
    env = dict(os.environ, LIBS_LIB6v1=tables(family, os.path.dirname(work)))
    rows = []
    for seed in seeds:
        out = os.path.join(work, 'ours_%d.pdb' % -seed)
        wall, _, proc = mq.timed(mq.MODEL + ['--seed', str(seed), pir, 'target', out, work], env=env)
        ok = proc.returncode == 0 and os.path.exists(out)
        rows.append(score(out, native, plines, pairs) + (wall,) if ok else (NAN,) * 6)
    ours = tuple(np.mean([r[k] for r in rows]) for k in range(6))
    spread = (min(r[0] for r in rows), max(r[0] for r in rows))
    theirs = (NAN,) * 6
    if peer:
        fasta = os.path.join(work, 'aln.fasta')
        with open(fasta, 'w') as f:
            f.write('>target\n%s\n>template\n%s\n' % (atrg, atpl))
        pm = os.path.join(work, 'promod.pdb')
        penv = dict(os.environ, PATH='/usr/bin:' + os.environ.get('PATH', ''))
        wall, _, proc = mq.timed(['promod', 'build-model', '-f', fasta, '-p', template, '-o', pm],
                                 env=penv, cwd=work)
        if proc.returncode == 0 and os.path.exists(pm):
            theirs = score(pm, native, plines, pairs) + (wall,)
    identity = 100.0 * len(pairs) / min(len(tseq), len(pseq))
    limit = template_limit(template, native)
    t_ca, t_order = ca_table(plines)
    n_ca, n_order = ca_table(tlines)
    tshift = fitted_shift(np.array([t_ca[t_order[j]] for _, j in pairs]),
                          np.array([n_ca[n_order[i]] for i, _ in pairs]))
    # The template's own chi1 on the conserved residues: its side chains
    # copied onto the target's numbering.
    copied = os.path.join(work, 'template_on_target.pdb')
    renum = {key: '%4d ' % (i + 1) for i, j in pairs for key in [t_order[j]]}
    mq.write_chain([l[:22] + renum[l[22:27]] + l[27:] for l in plines if l[22:27] in renum], copied)
    tchi = chi1_subset(copied, native, {i for i, _ in pairs})
    return name, identity, limit, tshift, tchi, ours, spread, theirs


def main():
    args = sys.argv[1:]
    keep, nseeds, peer, jobs = None, 3, True, 1
    while args and args[0].startswith('--'):
        flag = args.pop(0)
        if flag == '--keep':
            keep = args.pop(0)
        elif flag == '--seeds':
            nseeds = int(args.pop(0))
        elif flag == '--jobs':
            jobs = int(args.pop(0))
        elif flag == '--ours':
            peer = False
    names = args or list(PAIRS)
    work = keep or tempfile.mkdtemp(prefix='mc_')
    os.makedirs(work, exist_ok=True)
    # The hold-out tables first, one family at a time.
    for family in dict.fromkeys(PAIRS[n][4] for n in names):
        tables(family, work)
    print('%-18s %5s %6s %6s %6s | %-8s %7s %7s %6s %6s %6s %6s %7s' %
          ('pair', 'id%', 'limit', 'tshift', 'tchi1c', 'program', 'TM', 'GDT-TS', 'chi1', 'chi1c',
           'shift', 'TMmin', 'wall s'))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(run_pair, n, work, SEEDS[:nseeds], peer) for n in names]
        for fut in futures:
            name, identity, limit, tshift, tchi, ours, spread, theirs = fut.result()
            row = '%-18s %5.1f %6.4f %6.3f %6.3f | %-8s %7.4f %7.4f %6.3f %6.3f %6.3f %6s %7.2f'
            print(row % (name, identity, limit, tshift, tchi, 'tessarin', ours[0], ours[1], ours[2],
                         ours[3], ours[4], '%.4f' % spread[0], ours[5]), flush=True)
            if peer:
                print(row % (name, identity, limit, tshift, tchi, 'promod3', theirs[0], theirs[1],
                             theirs[2], theirs[3], theirs[4], '', theirs[5]), flush=True)
    if not keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
