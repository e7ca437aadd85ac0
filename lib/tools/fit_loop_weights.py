#!/usr/bin/python3
"""Fits the weights of the loop score (LOOP_WEIGHTS of lib/top.ini) on loops
cut out of the loop library's own chains.

Source: the table that bench/loop_fit writes (build/bench/loop_fit LIBRARY
POTENTIALS LOOPS SEED MIN_LENGTH MAX_LENGTH): loops of the library, which
holds no chain of a family this project measures model quality on
(lib/tools/make_loop_library.py leaves them out), each rebuilt from the
rest of the library with every candidate's score terms and the CA RMSD of
the candidate from the loop it replaces.

The weights are those whose best-scored candidate lies nearest the native
loop on average: the mean over the loops of the RMSD of the candidate each
weighting ranks first, minimised by Powell's method on a smooth stand-in
(each candidate counted by its softmax weight at a temperature that falls
from one round to the next) from several starts, the torsion term's weight
held at 1 (the scale is free), every weight at least 0. The restraints'
term is 0 in the table (a library chain has no restraints): its weight is
left at the value given, and the fitted weights of the other terms are
scaled so that their score spreads the candidates of a loop as much as the
given weights do (the mean over the loops of the standard deviation of
the score of its candidates): the balance between the potentials and the
restraints stays as it was, only the potentials' share among themselves
is fitted. The loops are split in two by their number: the
weights are fitted on the even ones and shown on the odd ones as well, so
that a fit that only learns its own loops shows.

Measured (two tables of 227 loops of 2-12 residues, seeds 21 and 22, 200
candidates each): the given weights rank first a candidate 2.225 A from
the native on the held-out half, the fitted ones (4.5 0.195 0.203 0.533
0.444 4.86 1 20.7) 2.141-2.163 A. In the modelling run, on the benchmark's
26 pairs of the globin, DsbA, Kunitz and kringle families from the same
alignments, the fitted weights gave models 0.0016 TM-score and 0.0014 lDDT
worse and loop residues 0.04-0.25 A further from the native: a loop of a
known structure scored in its own native surroundings is not a loop of a
model, whose surroundings are the template's. lib/top.ini keeps the given
weights.

usage: /usr/bin/python3 lib/tools/fit_loop_weights.py TABLE [TABLE ...] [--restraints W]
prints, for the weights given in lib/top.ini and the fitted ones, the mean
RMSD of the first-ranked candidate on both halves and by loop length, and
the LOOP_WEIGHTS line to put in lib/top.ini.
"""
import os
import sys

import numpy as np
from scipy.optimize import minimize

TERMS = ('stem', 'torsion', 'backbone', 'cbpair', 'hbond', 'packing', 'restraints', 'closure')
FREE = [k for k, t in enumerate(TERMS) if t not in ('torsion', 'restraints')]


def read(paths):
    rows = []
    offset = 0
    for path in paths:
        top = -1
        with open(path) as f:
            next(f)
            for line in f:
                c = line.rstrip('\n').split('\t')
                if len(c) < 7 + len(TERMS):
                    continue  # the last line of a table cut short
                loop = int(c[0]) + offset
                top = max(top, loop)
                rows.append([loop, int(c[1]), float(c[6])] + [float(x) for x in c[7:7 + len(TERMS)]])
        offset = top + 1
    a = np.array(rows)
    loops, start = np.unique(a[:, 0], return_index=True)
    order = np.argsort(a[:, 0], kind='stable')
    a = a[order]
    loops, start, count = np.unique(a[:, 0], return_index=True, return_counts=True)
    return {'loop': loops.astype(int), 'start': start, 'count': count, 'length': a[start, 1].astype(int),
            'rmsd': a[:, 2], 'terms': a[:, 3:]}


def chosen(data, w, mask):
    """RMSD of the first-ranked candidate of each loop in mask, and the
    best any candidate reaches."""
    s = data['terms'] @ w
    out, best = [], []
    for st, n in zip(data['start'][mask], data['count'][mask]):
        seg = slice(st, st + n)
        out.append(data['rmsd'][seg][np.argmin(s[seg])])
        best.append(data['rmsd'][seg].min())
    return np.array(out), np.array(best)


def soft(data, w, mask, temp):
    s = data['terms'] @ w
    total = 0.0
    for st, n in zip(data['start'][mask], data['count'][mask]):
        seg = slice(st, st + n)
        x = -(s[seg] - s[seg].min()) / temp
        p = np.exp(x)
        total += (p * data['rmsd'][seg]).sum() / p.sum()
    return total / mask.sum()


def fit(data, mask, start):
    x = np.log(np.maximum(start[FREE], 1e-3))

    def weights(x):
        w = start.copy()
        w[FREE] = np.exp(np.clip(x, -12.0, 6.0))
        return w
    for temp in (2.0, 1.0, 0.5, 0.25):
        x = minimize(lambda v: soft(data, weights(v), mask, temp), x, method='Powell',
                     options={'xtol': 1e-3, 'ftol': 1e-5, 'maxfev': 3000}).x
    return weights(x)


def spread(data, w):
    """Mean over the loops of the standard deviation of the score (less
    the restraints' term) of their candidates."""
    v = w.copy()
    v[TERMS.index('restraints')] = 0.0
    s = data['terms'] @ v
    return np.mean([s[st:st + n].std() for st, n in zip(data['start'], data['count'])])


def scaled(data, w, given):
    """w with every weight but the restraints' scaled to the spread of given."""
    k = TERMS.index('restraints')
    out = w * (spread(data, given) / spread(data, w))
    out[k] = given[k]
    return out


def report(data, name, w, train, test):
    a, best = chosen(data, w, train)
    b, best_b = chosen(data, w, test)
    print('%-10s fit half: first-ranked RMSD %.3f A (best candidate %.3f); other half %.3f (%.3f); '
          'weights %s' % (name, a.mean(), best.mean(), b.mean(), best_b.mean(), ' '.join('%.4g' % v for v in w)))
    both, _ = chosen(data, w, np.ones(len(data['loop']), bool))
    for lo, hi in ((1, 3), (4, 6), (7, 9), (10, 14)):
        m = (data['length'] >= lo) & (data['length'] <= hi)
        if m.any():
            print('    length %2d-%-2d %5d loops: %.3f A' % (lo, hi, m.sum(), both[m].mean()))


def given_weights():
    """LOOP_WEIGHTS of lib/top.ini (a term it does not give weighs 0)."""
    w = np.zeros(len(TERMS))
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'top.ini')) as f:
        for line in f:
            c = line.split()
            if len(c) > 3 and c[1] == 'LOOP_WEIGHTS':
                values = [float(x) for x in c[3:3 + len(TERMS)]]
                w[:len(values)] = values
    return w


def main():
    args = sys.argv[1:]
    restraints = None
    if '--restraints' in args:
        k = args.index('--restraints')
        restraints = float(args[k + 1])
        del args[k:k + 2]
    if not args:
        sys.exit(__doc__)
    data = read(args)
    train = data['loop'] % 2 == 0
    test = ~train
    shipped = given_weights()
    if restraints is not None:
        shipped[TERMS.index('restraints')] = restraints
    print('%d loops, %d candidates' % (len(data['loop']), len(data['rmsd'])))
    report(data, 'given', shipped, train, test)
    best, best_soft = None, None
    r = shipped[TERMS.index('restraints')]
    for start in (shipped, np.array([1.0, 1.0, 1.0, 1.0, 1.0, 1.0, r, 1.0]),
                  np.array([2.0, 1.0, 0.1, 0.5, 0.5, 0.2, r, 5.0])):
        w = scaled(data, fit(data, train, start.copy()), shipped)
        value = chosen(data, w, train)[0].mean()
        report(data, 'fitted', w, train, test)
        if best_soft is None or value < best_soft:
            best, best_soft = w, value
    print('LOOP_WEIGHTS %s' % ' '.join('%.3g' % v for v in best))


if __name__ == '__main__':
    main()
