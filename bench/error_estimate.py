#!/usr/bin/python3
"""How well the estimated CA error that tessarin model writes in a model's
B column tracks the model's true error.

Reads the models that bench/model_quality.py kept (--keep DIR: DIR/CASE/
ours_SEED.pdb beside DIR/CASE/native.pdb, numbered alike). For each model:
the CA error of each residue after TMscore's superposition on the native,
against the B value of its CA atom (Spearman rank correlation over the
model's residues), and the model's mean estimate (its REMARK line) against
its TM-score. Printed: a line per case (mean over its models), then the
mean and median correlation per model, the share of models where it is
below 0.2, the rank correlation across cases of the mean estimate with the
TM-score (negative where a higher estimate goes with a worse model), and
the true errors of the residues binned by their estimate.

usage: /usr/bin/python3 bench/error_estimate.py KEEP_DIR
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

import numpy
from scipy.stats import spearmanr


def ca_errors(model, native):
    """{residue number: CA distance} after TMscore's superposition of model on native."""
    with tempfile.TemporaryDirectory() as work:
        out = subprocess.run(['TMscore', model, native, '-o', os.path.join(work, 'sup')],
                             capture_output=True, text=True).stdout
        tm = re.search(r'TM-score\s*=\s*([0-9.]+)', out)
        chains = {'A': {}, 'B': {}}
        with open(os.path.join(work, 'sup.pdb')) as f:
            for line in f:
                if line.startswith('ATOM') and line[21] in chains:
                    chains[line[21]][int(line[22:26])] = numpy.array(
                        [float(line[30:38]), float(line[38:46]), float(line[46:54])])
    a, b = chains['A'], chains['B']
    return {n: float(numpy.linalg.norm(a[n] - b[n])) for n in a if n in b}, float(tm.group(1)) if tm else numpy.nan


def estimates(model):
    """({residue number: B of its CA}, the mean estimate of the REMARK line or None)."""
    per_residue, mean = {}, None
    with open(model) as f:
        for line in f:
            if line.startswith('REMARK') and 'ESTIMATED MEAN CA ERROR' in line:
                mean = float(line.split(':')[1])
            elif line.startswith('ATOM') and line[12:16] == ' CA ':
                per_residue[int(line[22:26])] = float(line[60:66])
    return per_residue, mean


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rhos, case_means, case_tms, pairs = [], [], [], []
    print('%-22s %6s %8s %8s %8s' % ('case', 'models', 'rho', 'mean est', 'TM'))
    for case in sorted(glob.glob(os.path.join(sys.argv[1], '*', ''))):
        native = os.path.join(case, 'native.pdb')
        models = sorted(glob.glob(os.path.join(case, 'ours_*[0-9].pdb')))
        if not models or not os.path.exists(native):
            continue
        case_rho, means, tms = [], [], []
        for model in models:
            errors, tm = ca_errors(model, native)
            est, mean = estimates(model)
            common = sorted(set(errors) & set(est))
            if mean is None or len(common) < 5:
                continue
            e = [errors[n] for n in common]
            b = [est[n] for n in common]
            pairs += zip(b, e)
            if len(set(b)) > 1:
                case_rho.append(spearmanr(b, e).correlation)
            means.append(mean)
            tms.append(tm)
        if not means:
            print('%-22s no estimate' % os.path.basename(case.rstrip('/')))
            continue
        rhos += case_rho
        case_means.append(numpy.mean(means))
        case_tms.append(numpy.mean(tms))
        print('%-22s %6d %8.3f %8.2f %8.4f' % (os.path.basename(case.rstrip('/')), len(means),
                                              numpy.mean(case_rho) if case_rho else numpy.nan,
                                              case_means[-1], case_tms[-1]))
    if not rhos:
        sys.exit('error_estimate.py: no model with an estimate in %s' % sys.argv[1])
    print('per model: Spearman of the B column with the CA error, mean %.3f, median %.3f, below 0.2 in %d of %d'
          % (numpy.mean(rhos), numpy.median(rhos), sum(r < 0.2 for r in rhos), len(rhos)))
    print('across cases: Spearman of the mean estimate with the TM-score %.3f (%d cases)'
          % (spearmanr(case_means, case_tms).correlation, len(case_means)))
    b, e = numpy.array(pairs).T
    edges = numpy.quantile(b, numpy.linspace(0, 1, 6))
    for lo, hi in zip(edges[:-1], edges[1:]):
        m = (b >= lo) & (b <= hi)
        print('estimate %5.2f-%5.2f A: true error median %.2f A, within 2 A %.2f, residues %d'
              % (lo, hi, numpy.median(e[m]), numpy.mean(e[m] <= 2.0), m.sum()))


if __name__ == '__main__':
    main()
