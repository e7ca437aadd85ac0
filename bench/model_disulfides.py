#!/usr/bin/python3
"""The native's disulfides that models keep, run against run.

usage: /usr/bin/python3 bench/model_disulfides.py REFERENCE RUN [RUN ...]

Each argument is a folder that bench/model_quality.py --full --keep DIR
wrote: one folder per case with the native (native.pdb, renumbered 1, 2,
...) and our models (ours_SEED.pdb, numbered as the target's residues). A
disulfide of the native is a pair of cysteines whose SG atoms lie at most
2.5 A apart; a model keeps it when its two SG atoms lie at most 2.5 A apart
too. For every case with a native disulfide the table gives, per run, how
many of the native's disulfides each seed's model keeps (the seeds side by
side); the summary counts, per run, the disulfides kept and those lost that
the REFERENCE run's model of the same seed kept. Run the reference with
--no-realign (the alignment as given) and the runs with the default
realignment to see whether a realignment loses a disulfide the given
alignment kept.
"""
import glob
import math
import os
import re
import sys

BOND = 2.5


def cysteine_sg(path):
    """{residue number: SG xyz} of the cysteines of the first model."""
    out = {}
    with open(path) as f:
        for line in f:
            if line.startswith('ENDMDL'):
                break
            if line.startswith('ATOM') and line[17:20] == 'CYS' and line[12:16].strip() == 'SG' \
                    and line[16] in ' A':
                out.setdefault(int(line[22:26]), tuple(float(line[c:c + 8]) for c in (30, 38, 46)))
    return out


def bonded(sg):
    keys = sorted(sg)
    return [(a, b) for i, a in enumerate(keys) for b in keys[i + 1:] if math.dist(sg[a], sg[b]) <= BOND]


def kept(model, bridges):
    sg = cysteine_sg(model)
    return {p for p in bridges if p[0] in sg and p[1] in sg and math.dist(sg[p[0]], sg[p[1]]) <= BOND}


def seeds(case_dir):
    names = (os.path.basename(p) for p in glob.glob(os.path.join(case_dir, 'ours_*.pdb')))
    return sorted(m.group(1) for m in map(re.compile(r'ours_(-?\d+)\.pdb$').match, names) if m)


def main():
    runs = sys.argv[1:]
    if len(runs) < 2 or runs[0] in ('-h', '--help'):
        print(__doc__)
        sys.exit(0 if runs[:1] in (['-h'], ['--help']) else 2)
    cases = sorted(c for c in os.listdir(runs[0]) if os.path.exists(os.path.join(runs[0], c, 'native.pdb')))
    print('%-22s %6s  %s' % ('case', 'native', '  '.join('%-14s' % os.path.basename(r.rstrip('/'))
                                                          for r in runs)))
    total = 0
    kept_sum = [0] * len(runs)
    lost = [[] for _ in runs]
    for case in cases:
        bridges = bonded(cysteine_sg(os.path.join(runs[0], case, 'native.pdb')))
        if not bridges:
            continue
        per_run = []
        for run in runs:
            d = os.path.join(run, case)
            per_run.append({s: kept(os.path.join(d, 'ours_%s.pdb' % s), bridges) for s in seeds(d)})
        total += len(bridges) * len(per_run[0])
        cells = []
        for k, models in enumerate(per_run):
            kept_sum[k] += sum(len(v) for v in models.values())
            for s, v in models.items():
                for p in sorted(per_run[0].get(s, set()) - v):
                    lost[k].append('%s seed %s Cys%d-Cys%d' % (case, s, p[0], p[1]))
            cells.append('%-14s' % ' '.join(str(len(models[s])) for s in sorted(models)))
        print('%-22s %6d  %s' % (case, len(bridges), '  '.join(cells)))
    print('# native disulfides times seeds: %d' % total)
    for k, run in enumerate(runs):
        print('# %s: %d kept; lost where the reference kept them: %d%s' % (
            run, kept_sum[k], len(lost[k]), (' (' + ', '.join(lost[k]) + ')') if lost[k] else ''))


if __name__ == '__main__':
    main()
