#!/usr/bin/python3
"""Writes lib/modprm.lib, the standard-deviation models of template distances.

A template distance restraint says: the distance of two model atoms is the
distance of their equivalent atoms in the template, give or take sigma. The
models here give sigma from what is known when the restraint is made, and are
fitted to how far real target distances stray from real template distances.

Source: the homologous structure pairs of ../shared/data (real PDB entries,
wwPDB, CC0; see its MANIFEST.md): the groups of sequences/groups/*.fasta, each
member a chain of a file of structures/. For every ordered pair (template t,
target n) of members of one group whose sequence identity is below 0.99:
  - the two ATOM-record sequences are aligned globally (BLOSUM62, gap opening
    10, extension 0.5, the setting under which the MANIFEST's identities were
    measured; Biopython's PairwiseAligner);
  - identity s = identical aligned residues / the shorter length (a fraction,
    0 to 1, as the program's fractional identity of two entries);
  - for each pair of aligned residue pairs, the distance d between two atoms
    in the template and the distance of the equivalent atoms in the target;
    the error is their difference;
  - predictors, as the program forms them: s; a = mean relative accessibility
    (percent) of the two template residues, side chain with CA (the residue
    value of accessibility type 8), from the per-atom solvent accessible
    areas of freesasa (Lee-Richards, probe 1.4 A) over the reference side-chain
    surface areas of the system's accessibility table; d; g = mean distance
    of the two alignment positions to the nearest gap (igap).
Atom pairs: main chain (CA-CA up to 15 A, N-O up to 15 A) and side chain (CB
and same-named side-chain atoms of identical residue types, up to 10 A).
The data are binned by s (0.05), a (10 %), d (1 A) and g (integer, up to 20);
each model is a weighted least-squares fit of the bins' spreads (weight: the
bin's count, bins of 20 or more errors).

Held out: the globin and papain_like groups take no part in the fit; their
pairs are the check written into the file (and their targets can be scored
by a modelling benchmark without having taught the models). All other groups
are used.

The spread of a bin is the root-mean-square of the errors within four robust
standard deviations (1.4826 x the median absolute error) of zero; the few
errors beyond (misaligned residues, moved domains) are left to the
multi-template mixture and the optimiser. The fit is constrained over the
predictor ranges: the spread stays at 0.1 A or more, never grows with the
identity and never shrinks with the exposure.

Models (one line each in modprm.lib; the program's DISTANCE_SD_TYPE k takes
model k; types 1 and 2 use the predictors (s, a/100, d/10), types 3 to 6
(min(g, 20)/10, s, a/100, d/10), and the program adds 0.6 max(0, 4 - g) for
the gap; the fits of types 1 and 2 use positions at least 4 from a gap, those
of types 3 to 6 subtract the gap term from the spread):
  1 main chain, quadratic   2 side chain, quadratic
  3 main chain, linear      4 side chain, linear
  5 main chain, quadratic   6 side chain, quadratic
Every model is checked to stay above 0.05 A over s 0..1, a 0..150 %, d 0..30 A
and g 0..20 (the generator stops otherwise).

Run: /usr/bin/python3 lib/tools/make_modprm.py [DATA_DIR]
MODPRM_CACHE=FILE.npz keeps the collected errors for a faster second run.
Needs the Debian packages python3-biopython, python3-numpy, python3-scipy and
freesasa.
"""
import itertools
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from Bio import Align
from Bio.Align import substitution_matrices

HERE = os.path.dirname(os.path.abspath(__file__))
LIB = os.path.dirname(HERE)
DATA = sys.argv[1] if len(sys.argv) > 1 else os.path.join(LIB, "..", "..", "shared", "data")
HELD_OUT = {"globin", "papain_like"}

# Reference side-chain surface areas (A^2, side chain with CA) of the
# system's accessibility table, by three-letter name.
REFERENCE = {
    "ALA": 70.81, "ARG": 205.23, "ASN": 106.90, "ASP": 103.28, "CYS": 98.30, "GLN": 142.78,
    "GLU": 136.63, "GLY": 33.14, "HIS": 148.25, "ILE": 139.76, "LEU": 142.52, "LYS": 166.28,
    "MET": 159.23, "PHE": 164.49, "PRO": 120.12, "SER": 79.63, "THR": 104.24, "TRP": 209.56,
    "TYR": 177.11, "VAL": 115.87,
}
MAIN = {"N", "C", "O"}


def read_groups():
    groups = {}
    gdir = os.path.join(DATA, "sequences", "groups")
    for name in sorted(os.listdir(gdir)):
        if not name.endswith(".fasta"):
            continue
        members = []
        seq = None
        for line in open(os.path.join(gdir, name)):
            line = line.strip()
            if line.startswith(">"):
                if seq is not None:
                    members[-1] = (members[-1][0], seq)
                members.append((line[1:].split()[0], None))
                seq = ""
            else:
                seq += line
        if members:
            members[-1] = (members[-1][0], seq)
        groups[name[:-6]] = members
    return groups


THREE_TO_ONE = {
    "ALA": "A", "ARG": "R", "ASN": "N", "ASP": "D", "CYS": "C", "GLN": "Q", "GLU": "E",
    "GLY": "G", "HIS": "H", "ILE": "I", "LEU": "L", "LYS": "K", "MET": "M", "PHE": "F",
    "PRO": "P", "SER": "S", "THR": "T", "TRP": "W", "TYR": "Y", "VAL": "V", "MSE": "M",
}


class Chain:
    """The residues of one chain of the first model (ATOM records, and MSE):
    names, one-letter codes, atom positions (first alternate location, no
    hydrogens) and the relative side-chain accessibility of each residue."""

    def __init__(self, ident):
        stem, chain = ident.split(":")
        chain = " " if chain == "_" else chain
        self.names, self.codes, self.atoms = [], [], []
        records = []
        key = None
        for line in open(os.path.join(DATA, "structures", stem + ".pdb")):
            if line.startswith("ENDMDL"):
                break
            if not (line.startswith("ATOM") or (line.startswith("HETATM") and line[17:20] == "MSE")):
                continue
            if line[21] != chain or line[16] not in " A1" or line[17:20] not in THREE_TO_ONE:
                continue
            name = line[12:16].strip()
            element = line[76:78].strip() or name[0]
            if element == "H" or name.startswith("H") and line[12] == " ":
                continue
            if line[22:27] != key:
                key = line[22:27]
                self.names.append("MET" if line[17:20] == "MSE" else line[17:20])
                self.codes.append(THREE_TO_ONE[line[17:20]])
                self.atoms.append({})
            if name not in self.atoms[-1]:
                self.atoms[-1][name] = np.array([float(line[30:38]), float(line[38:46]),
                                                 float(line[46:54])])
                records.append("ATOM  " + line[6:16] + " " + line[17:20] + " A" + line[22:54] +
                               "  1.00  0.00\n")
        self._all_atoms = list(self.atoms)
        keep = [k for k, a in enumerate(self.atoms) if "CA" in a]
        self.names = [self.names[k] for k in keep]
        self.codes = [self.codes[k] for k in keep]
        self.atoms = [self.atoms[k] for k in keep]
        self.sequence = "".join(self.codes)
        self.access = self.accessibility(records)

    def accessibility(self, records):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "chain.pdb")
            with open(path, "w") as f:
                f.write("".join(records) + "END\n")
            out = subprocess.run(["freesasa", "--format=pdb", "--lee-richards", "--probe-radius=1.4",
                                  path], capture_output=True, text=True, check=True).stdout
        sums = {}
        for line in out.splitlines():
            if line.startswith("ATOM") and line[12:16].strip() not in MAIN:
                sums[line[22:27]] = sums.get(line[22:27], 0.0) + float(line[60:66])
        keys = []
        for line in records:
            if not keys or keys[-1] != line[22:27]:
                keys.append(line[22:27])
        by_key = dict(zip(keys, range(len(keys))))
        values = [0.0] * len(self.names)
        residues = [k for k in keys]  # one per residue read, CA-less ones included
        for k, key in enumerate(residues):
            pass
        # Residues are in file order; those without CA were dropped above.
        with_ca = [key for key, a in zip(keys, self._all_atoms) if "CA" in a]
        for k, (key, name) in enumerate(zip(with_ca, self.names)):
            ref = REFERENCE.get(name, 0.0)
            values[k] = 100.0 * sums.get(key, 0.0) / ref if ref > 1e-6 else 0.0
        return values


def aligner():
    a = Align.PairwiseAligner()
    a.mode = "global"
    a.substitution_matrix = substitution_matrices.load("BLOSUM62")
    a.open_gap_score = -10.0
    a.extend_gap_score = -0.5
    return a


def columns(aln, la, lb):
    """The alignment as (residue of a or -1, residue of b or -1) per position."""
    cols = []
    ia = ib = 0
    (sa, sb) = aln.aligned
    for (a0, a1), (b0, b1) in zip(sa, sb):
        while ia < a0:
            cols.append((ia, -1)); ia += 1
        while ib < b0:
            cols.append((-1, ib)); ib += 1
        for k in range(a1 - a0):
            cols.append((a0 + k, b0 + k))
        ia, ib = a1, b1
    while ia < la:
        cols.append((ia, -1)); ia += 1
    while ib < lb:
        cols.append((-1, ib)); ib += 1
    return cols


def gap_distances(cols):
    """igap of every position: the smaller run, forward and backward, of
    positions where both entries have a residue, up to the first position
    where exactly one has."""
    n = len(cols)
    both = [a >= 0 and b >= 0 for a, b in cols]
    one = [(a >= 0) != (b >= 0) for a, b in cols]
    g = []
    for p in range(n):
        fw = 0
        for q in range(p, n):
            if one[q]:
                break
            fw += both[q]
        bw = 0
        for q in range(p, -1, -1):
            if one[q]:
                break
            bw += both[q]
        g.append(min(fw, bw))
    return g


def pair_data(tmpl, targ, cols):
    """Errors and predictors of the atom pairs: rows (kind, d, a, g, error),
    kind 0 main chain, 1 side chain."""
    gaps = gap_distances(cols)
    aligned = [(p, t, n) for p, (t, n) in enumerate(cols) if t >= 0 and n >= 0]
    # Equivalent atoms of the aligned residues: (position index, kind, name,
    # template position, target position); side-chain atoms are CB, and the
    # same-named atoms of identical residue types.
    atoms = []
    for k, (p, t, n) in enumerate(aligned):
        A, N = tmpl.atoms[t], targ.atoms[n]
        for name in A:
            if name not in N:
                continue
            if name in ("CA", "N", "O"):
                kind = 0
            elif name not in MAIN and (name == "CB" or tmpl.names[t] == targ.names[n]):
                kind = 1
            else:
                continue
            atoms.append((k, kind, name, A[name], N[name]))
    if not atoms:
        return np.zeros((0, 5))
    res = np.array([a[0] for a in atoms])
    kind = np.array([a[1] for a in atoms])
    name = np.array([a[2] for a in atoms])
    xt = np.array([a[3] for a in atoms])
    xn = np.array([a[4] for a in atoms])
    acc = np.array([tmpl.access[t] for _, t, _ in aligned])
    gap = np.array([gaps[p] for p, _, _ in aligned], dtype=float)
    i, j = np.triu_indices(len(atoms), 1)
    keep = res[i] != res[j]
    i, j = i[keep], j[keep]
    dt = np.linalg.norm(xt[i] - xt[j], axis=1)
    dn = np.linalg.norm(xn[i] - xn[j], axis=1)
    ni, nj = name[i], name[j]
    main = (((ni == "CA") & (nj == "CA")) | ((ni == "N") & (nj == "O")) |
            ((ni == "O") & (nj == "N"))) & (dt <= 15.0)
    side = (kind[i] == 1) & (kind[j] == 1) & (dt <= 10.0)
    sel = main | side
    i, j = i[sel], j[sel]
    rows = np.stack([np.where(main[sel], 0.0, 1.0), dt[sel],
                     0.5 * (acc[res[i]] + acc[res[j]]), 0.5 * (gap[res[i]] + gap[res[j]]),
                     dn[sel] - dt[sel]], axis=1)
    return rows


def collect(groups, chains, held_out):
    al = aligner()
    data = []
    for gname, members in groups.items():
        if (gname in HELD_OUT) != held_out:
            continue
        for (ia, _), (ib, _) in itertools.permutations(members, 2):
            t, n = chains[ia], chains[ib]
            aln = al.align(t.sequence, n.sequence)[0]
            cols = columns(aln, len(t.sequence), len(n.sequence))
            same = sum(1 for a, b in cols if a >= 0 and b >= 0 and t.codes[a] == n.codes[b])
            s = same / max(1, min(len(t.sequence), len(n.sequence)))
            if s >= 0.99:
                continue
            rows = pair_data(t, n, cols)
            data.append(np.column_stack([rows[:, 0], np.full(len(rows), s), rows[:, 2], rows[:, 1],
                                         rows[:, 3], rows[:, 4]]))
    return np.concatenate(data) if data else np.zeros((0, 6))


def predictors(s, a, d, g, with_gap):
    x = [s, 0.01 * a, 0.1 * d]
    return ([0.1 * np.minimum(g, 20.0)] + x) if with_gap else x


def terms(x, degree):
    """The monomials in the program's order: 1, x_i, x_i x_j (i <= j)."""
    out = [np.ones_like(x[0])]
    out += list(x)
    if degree >= 2:
        for i in range(len(x)):
            for j in range(i, len(x)):
                out.append(x[i] * x[j])
    return np.array(out)


def trimmed_rms(err):
    """The spread of the core of the errors: the root-mean-square of those
    within four robust standard deviations (1.4826 x the median absolute
    error) of zero. Errors beyond are misaligned residues and moved parts,
    which the multi-template mixture and the optimiser deal with; left in,
    a few of them would widen every restraint of the bin."""
    robust = 1.4826 * float(np.median(np.abs(err)))
    core = err[np.abs(err) <= 4.0 * robust] if robust > 0 else err
    return math.sqrt(float(np.mean(core ** 2))) if len(core) else 0.0


def dterms(x, v, degree):
    """The derivatives of the monomials by predictor v."""
    one, zero = np.ones_like(x[0]), np.zeros_like(x[0])
    out = [zero] + [one if i == v else zero for i in range(len(x))]
    if degree >= 2:
        for i in range(len(x)):
            for j in range(i, len(x)):
                out.append((x[j] if i == v else zero) + (x[i] if j == v else zero))
    return np.array(out)


def binned(rows, with_gap):
    """Spread of every bin with 20 or more errors: predictors at the bin
    means, the target spread, the count."""
    s, a, d, g, err = rows[:, 1], rows[:, 2], rows[:, 3], rows[:, 4], rows[:, 5]
    keys = np.stack([np.floor(s / 0.05), np.floor(a / 10.0), np.floor(d),
                     np.minimum(np.floor(g), 20.0) if with_gap else np.zeros_like(g)], axis=1)
    order = np.lexsort(keys.T[::-1])
    keys, s, a, d, g, err = keys[order], s[order], a[order], d[order], g[order], err[order]
    edges = np.flatnonzero(np.any(np.diff(keys, axis=0) != 0, axis=1)) + 1
    out = []
    for lo, hi in zip(np.r_[0, edges], np.r_[edges, len(err)]):
        if hi - lo < 20:
            continue
        spread = trimmed_rms(err[lo:hi])
        gm = float(np.mean(g[lo:hi]))
        target = spread - (0.6 * max(0.0, 4.0 - gm) if with_gap else 0.0)
        out.append((float(np.mean(s[lo:hi])), float(np.mean(a[lo:hi])), float(np.mean(d[lo:hi])),
                    gm, target, hi - lo))
    return np.array(out)


def box(with_gap, n):
    """Points spread over the predictor ranges: s 0..1, a 0..150 %, d 0..30 A,
    g 0..20."""
    axes = [np.linspace(0, 1, n), np.linspace(0, 150, n), np.linspace(0, 30, n),
            np.linspace(0, 20, n) if with_gap else [4.0]]
    return np.array(list(itertools.product(*axes)))


def fit(rows, with_gap, degree):
    """Weighted least squares of the bins' spreads, kept at 0.1 A or more
    over the predictor ranges."""
    from scipy.optimize import minimize
    b = binned(rows, with_gap)
    x = predictors(b[:, 0], b[:, 1], b[:, 2], b[:, 3], with_gap)
    t = terms(x, degree).T
    w = b[:, 5] / np.sum(b[:, 5])
    start, *_ = np.linalg.lstsq(t * np.sqrt(w)[:, None], b[:, 4] * np.sqrt(w), rcond=None)
    # The spread never falls below 0.1 A, never grows with identity and never
    # shrinks with exposure, over the predictor ranges: linear constraints
    # on the coefficients at grid points (rows of `g`, with their bounds).
    s_index = 1 if with_gap else 0
    def rows_at(points):
        x = predictors(points[:, 0], points[:, 1], points[:, 2], points[:, 3], with_gap)
        return np.vstack([terms(x, degree).T, -dterms(x, s_index, degree).T,
                          dterms(x, s_index + 1, degree).T])
    def bounds_at(points):
        n = len(points)
        return np.r_[np.full(n, 0.1), np.zeros(2 * n)]
    fine_points = box(with_gap, 12)
    fine, fine_bound = rows_at(fine_points), bounds_at(fine_points)
    coarse = box(with_gap, 5)
    g, bound = rows_at(coarse), bounds_at(coarse)
    coef = start
    # The coarse grid first, then every fine-grid condition the fit still
    # breaks, until none is broken.
    for _ in range(12):
        result = minimize(lambda c: float(np.sum(w * (t @ c - b[:, 4]) ** 2)), coef,
                          jac=lambda c: 2.0 * t.T @ (w * (t @ c - b[:, 4])),
                          constraints=[{"type": "ineq", "fun": lambda c, g=g, h=bound: g @ c - h,
                                        "jac": lambda c, g=g: g}],
                          method="SLSQP", options={"maxiter": 2000, "ftol": 1e-12})
        coef = result.x
        broken = fine @ coef < fine_bound - 1e-3
        if not broken.any():
            break
        g, bound = np.vstack([g, fine[broken]]), np.r_[bound, fine_bound[broken]]
    return coef, b


def evaluate(coef, s, a, d, g, with_gap, degree):
    x = predictors(np.asarray(s, float), np.asarray(a, float), np.asarray(d, float),
                   np.asarray(g, float), with_gap)
    value = coef @ terms(x, degree)
    if with_gap:
        value = value + 0.6 * np.maximum(0.0, 4.0 - np.asarray(g, float))
    return value


def check_positive(coef, with_gap, degree, label):
    grid = box(with_gap, 16)
    low = float(np.min(evaluate(coef, grid[:, 0], grid[:, 1], grid[:, 2], grid[:, 3], with_gap, degree)))
    if low < 0.05:
        sys.exit("model %s falls to %.3f A inside the predictor ranges" % (label, low))
    return low


def check(coef, rows, with_gap, degree):
    """Weighted RMS difference between the model and the bins' spreads."""
    b = binned(rows, with_gap)
    if len(b) == 0:
        return float("nan")
    pred = evaluate(coef, b[:, 0], b[:, 1], b[:, 2], b[:, 3], with_gap, degree)
    spread = b[:, 4] + (0.6 * np.maximum(0.0, 4.0 - b[:, 3]) if with_gap else 0.0)
    return math.sqrt(float(np.sum(b[:, 5] * (pred - spread) ** 2) / np.sum(b[:, 5])))


MODELS = [
    # (kind: 0 main chain, 1 side chain; with gap predictor; degree; text)
    (0, False, 2, "main chain, quadratic in (s, a/100, d/10)"),
    (1, False, 2, "side chain, quadratic in (s, a/100, d/10)"),
    (0, True, 1, "main chain, linear in (min(g,20)/10, s, a/100, d/10)"),
    (1, True, 1, "side chain, linear in (min(g,20)/10, s, a/100, d/10)"),
    (0, True, 2, "main chain, quadratic in (min(g,20)/10, s, a/100, d/10)"),
    (1, True, 2, "side chain, quadratic in (min(g,20)/10, s, a/100, d/10)"),
]


def main():
    groups = read_groups()
    cache = os.environ.get("MODPRM_CACHE")
    if cache and os.path.exists(cache):
        saved = np.load(cache)
        train, test = saved["train"], saved["test"]
    else:
        chains = {}
        for members in groups.values():
            for ident, _ in members:
                chains[ident] = Chain(ident)
        train = collect(groups, chains, held_out=False)
        test = collect(groups, chains, held_out=True)
        if cache:
            np.savez(cache, train=train, test=test)
    lines = []
    report = []
    for number, (kind, with_gap, degree, text) in enumerate(MODELS, 1):
        rows = train[train[:, 0] == kind]
        if not with_gap:
            rows = rows[rows[:, 4] >= 4.0]
        coef, _ = fit(rows, with_gap, degree)
        low = check_positive(coef, with_gap, degree, str(number))
        held = test[test[:, 0] == kind]
        if not with_gap:
            held = held[held[:, 4] >= 4.0]
        report.append("# %d %s: %d errors; bin spreads fitted to %.2f A (held-out groups %.2f A); "
                      "lowest value %.2f A" % (number, text, len(rows), check(coef, rows, with_gap, degree),
                                               check(coef, held, with_gap, degree), low))
        p = 4 if with_gap else 3
        lines.append("%d %d %s" % (p, len(coef), " ".join("%.5f" % (c + 0.0) for c in np.round(coef, 5))))
    with open(os.path.join(LIB, "modprm.lib"), "w") as out:
        out.write("# Standard-deviation models of template distances, one model a line:\n")
        out.write("# number of predictors, number of coefficients, the coefficients (the\n")
        out.write("# constant, the linear terms, then the products x_i x_j, i <= j).\n")
        out.write("# Predictors of models 1 and 2: (s, a/100, d/10); of models 3 to 6:\n")
        out.write("# (min(g,20)/10, s, a/100, d/10). s is the sequence identity as a FRACTION\n")
        out.write("# (0 to 1), a the relative side-chain accessibility in percent, d the\n")
        out.write("# template distance in angstrom, g the distance to the nearest gap.\n")
        out.write("# Fitted by lib/tools/make_modprm.py to the structure pairs of the shared\n")
        out.write("# data set (see the generator for the source and the method):\n")
        for r in report:
            out.write(r + "\n")
        for line in lines:
            out.write(line + "\n")
    print("\n".join(report))


if __name__ == "__main__":
    main()
