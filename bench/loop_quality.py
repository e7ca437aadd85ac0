#!/usr/bin/python3
"""Loop quality beside ProMod3: insertions and the residues beside indels.

For each pair of bench/model_quality.py whose needle alignment has gaps, our
model (tessarin model --no-realign) and ProMod3's are built from the same
alignment and template (as model_quality.py builds them; the target is not
realigned, so that both programs have the same loops to build). Each model is superposed on the
native by the CA atoms of the aligned core (target residues aligned to a
template residue, less the indel neighbours), and the CA error of every
loop residue is measured:
  - ins: an insertion residue (aligned to no template residue) between two
    aligned residues;
  - tail: an unaligned residue before the first or after the last aligned one;
  - nbr: an aligned residue next to an insertion, or on either side of a
    deletion (template residues the target lacks).
Per pair and class: the number of residues, their mean CA error and how many
lie within 4 A of the native, ours against ProMod3's; with --residues, the
error of every loop residue.

usage: /usr/bin/python3 bench/loop_quality.py [--keep DIR] [--low] [--residues] [PAIR ...]
By default the pairs of PAIRS and CHECK_PAIRS that have gaps; --low adds
LOW_PAIRS. With --keep DIR the models stay in DIR/PAIR and ProMod3's model
found there is used again (only ours is rebuilt).
"""
import os
import subprocess
import sys
import tempfile
import shutil

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model_quality as mq  # noqa: E402

CLASSES = ('ins', 'tail', 'nbr')


def classify(atrg, atpl):
    """The class of each target residue (1-based numbers): 'core', or one of
    CLASSES."""
    return mq.loop_classes(atrg, atpl)


def ca_by_order(path):
    """CA coordinates of the residues of the first model, numbered 1, 2, ... in
    file order."""
    out = {}
    for k, (_, _, atoms) in enumerate(mq.residues(path), 1):
        if 'CA' in atoms:
            out[k] = numpy.array(atoms['CA'])
    return out


def superposed_errors(model, native, cls):
    """CA error of every residue after the least-squares fit on the core."""
    m, n = ca_by_order(model), ca_by_order(native)
    core = [k for k, c in cls.items() if c == 'core' and k in m and k in n]
    a = numpy.array([m[k] for k in core])
    b = numpy.array([n[k] for k in core])
    ca, cb = a.mean(0), b.mean(0)
    u, _, vt = numpy.linalg.svd((a - ca).T @ (b - cb))
    d = numpy.sign(numpy.linalg.det(u @ vt))
    rot = u @ numpy.diag([1.0, 1.0, d]) @ vt
    return {k: float(numpy.linalg.norm((m[k] - ca) @ rot + cb - n[k]))
            for k in cls if k in m and k in n}


def build(name, work, keep_peer):
    """Builds our model and ProMod3's (unless kept) of one pair; the
    alignment and the two models' paths."""
    tfile, tchain, pfile, pchain = {**mq.PAIRS, **mq.CHECK_PAIRS, **mq.LOW_PAIRS}[name]
    tlines, tseq, _ = mq.chain_atoms(os.path.join(mq.DATA, tfile), tchain)
    plines, pseq, pnum = mq.chain_atoms(os.path.join(mq.DATA, pfile), pchain)
    native = os.path.join(work, 'native.pdb')
    template = os.path.join(work, 'template.pdb')
    mq.write_chain(tlines, native)
    mq.write_chain(plines, template)
    atrg, atpl = mq.needle(tseq, pseq, work)
    pir = mq.write_pir(work, pnum, pchain, atrg, atpl)
    ours = os.path.join(work, 'ours.pdb')
    t_ours, _, proc = mq.timed(mq.MODEL + ['--no-realign', pir, 'target', ours, work])
    if proc.returncode != 0:
        sys.stderr.write(proc.stdout[-2000:] + proc.stderr[-2000:])
    theirs = os.path.join(work, 'promod.pdb')
    t_pm = float('nan')
    if not (keep_peer and os.path.exists(theirs)):
        fasta = os.path.join(work, 'aln.fasta')
        with open(fasta, 'w') as f:
            f.write('>target\n%s\n>template\n%s\n' % (atrg, atpl))
        env = dict(os.environ, PATH='/usr/bin:' + os.environ.get('PATH', ''))
        t_pm, _, _ = mq.timed(['promod', 'build-model', '-f', fasta, '-p', template, '-o', theirs],
                              env=env, cwd=work)
    return atrg, atpl, native, ours, theirs, t_ours, t_pm


def summary(errors, cls, which):
    ks = [k for k in errors if cls[k] == which]
    if not ks:
        return 0, float('nan'), 0
    return len(ks), sum(errors[k] for k in ks) / len(ks), sum(errors[k] <= 4.0 for k in ks)


def main():
    args = sys.argv[1:]
    keep, low, per_residue = None, False, False
    while args[:1] in (['--keep'], ['--low'], ['--residues']):
        if args[0] == '--keep':
            keep, args = args[1], args[2:]
        else:
            low, per_residue = low or args[0] == '--low', per_residue or args[0] == '--residues'
            args = args[1:]
    names = args or (list(mq.PAIRS) + list(mq.CHECK_PAIRS) + (list(mq.LOW_PAIRS) if low else []))
    print('%-22s %-5s %4s %10s %10s %7s %7s %8s %8s' % ('pair', 'class', 'n', 'ours A', 'promod3 A',
                                                     'ours<4', 'pm3<4', 'ours s', 'pm3 s'))
    totals = {c: [0, 0.0, 0.0, 0, 0] for c in CLASSES}
    for name in names:
        work = os.path.join(keep, name) if keep else tempfile.mkdtemp(prefix='lq_')
        os.makedirs(work, exist_ok=True)
        tfile, tchain, pfile, pchain = {**mq.PAIRS, **mq.CHECK_PAIRS, **mq.LOW_PAIRS}[name]
        _, tseq, _ = mq.chain_atoms(os.path.join(mq.DATA, tfile), tchain)
        _, pseq, _ = mq.chain_atoms(os.path.join(mq.DATA, pfile), pchain)
        atrg, atpl = mq.needle(tseq, pseq, work)
        if '-' not in atrg.strip('-') and '-' not in atpl:
            if not keep:
                shutil.rmtree(work, ignore_errors=True)
            continue
        atrg, atpl, native, ours, theirs, t_o, t_p = build(name, work, keep is not None)
        cls = classify(atrg, atpl)
        e_o = superposed_errors(ours, native, cls) if os.path.exists(ours) else {}
        e_p = superposed_errors(theirs, native, cls) if os.path.exists(theirs) else {}
        for c in CLASSES:
            n_o, m_o, g_o = summary(e_o, cls, c)
            n_p, m_p, g_p = summary(e_p, cls, c)
            if max(n_o, n_p) == 0:
                continue
            print('%-22s %-5s %4d %10.2f %10.2f %7d %7d %8.1f %8.1f' % (name, c, n_o, m_o, m_p, g_o, g_p,
                                                                       t_o, t_p), flush=True)
            if n_o == n_p:
                t = totals[c]
                t[0] += n_o
                t[1] += m_o * n_o
                t[2] += m_p * n_p
                t[3] += g_o
                t[4] += g_p
        if per_residue:
            for k in sorted(cls):
                if cls[k] in CLASSES:
                    print('    %4d %-4s %s %8.2f %8.2f' % (k, cls[k], tseq[k - 1], e_o.get(k, float('nan')),
                                                         e_p.get(k, float('nan'))))
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    for c in CLASSES:
        n, so, sp, go, gp = totals[c]
        if n:
            print('%-22s %-5s %4d %10.2f %10.2f %7d %7d' % ('all', c, n, so / n, sp / n, go, gp))


if __name__ == '__main__':
    main()
