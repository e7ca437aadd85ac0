#!/usr/bin/python3
"""Writes the dihedral library (resdih.lib) and the main-chain class files
(mnchdef.lib, mnch.lib, mnch1.lib, mnch2.lib, mnch3.lib).

Statistics come from the real protein structures in ../shared/data/structures
(see its MANIFEST.md): every PDB file there, first model only, ATOM records of
the 20 standard residues, the first alternative location of each atom. A
dihedral is measured only where its atoms exist and consecutive residues are
bonded (C-N below 2.0 angstrom; CA-CA below 4.2 angstrom for ALPHA).

Dihedral definitions (public chemistry, IUPAC-IUB 1970; atom names of the
CHARMM22 naming, ILE CD): ALPHA is the virtual CA torsion CA(i-1) CA(i)
CA(i+1) CA(i+2); PHI C(i-1) N CA C; PSI N CA C N(i+1); OMEGA CA(i-1) C(i-1)
N CA, the peptide bond before the residue, so that the cis peptides, which
in these structures (and in proteins generally) are almost all X-Pro bonds,
count for the proline whose ring makes them possible and not for whatever
residue precedes it; CHI1 to CHI5 along the side chain. A prefix "-" names the atom of
the residue before, "+" of the residue after, "#" of the second residue after.

Dihedral classes (fixed ranges, degrees): ALPHA and every CHI: [0,120],
[120,240] and [-120,0] (gauche+, trans, gauche-); PHI: [-180,-90], [-90,0],
[0,180]; PSI: [-120,50], [50,240]; OMEGA: [90,270] (trans), [-90,90] (cis).
For each residue type and class: the weight is the class's share of the
observations with one pseudo-count per class; the mean is the circular mean
of the observations in the class and the spread their root-mean-square
deviation from it (at least 5 degrees); a class with fewer than 3
observations takes the range's centre and a spread of a sixth of its width.

Main-chain classes: the Ramachandran plane is divided into five regions,
A (right-handed helix: phi < 0, -100 <= psi < 50), B (extended: phi < -90
outside A), P (polyproline II: -90 <= phi < 0 outside A), L (left-handed
helix: phi >= 0, -90 <= psi < 100) and E (phi >= 0 outside L), the same for
every residue type; a cell takes the region of its centre. The class of a
residue is the class of its cell (the binning of the structural-feature
code: cell trunc(phi/10) + 19, 19 - trunc(psi/10)). mnch.lib gives per
residue type and class the circular means and spreads of phi and psi and
their correlation (pooled over all residue types where a type has fewer
than 5 observations in a class; the correlation is kept within +-0.95).
mnch1.lib gives class weights per residue type, (count + 1) / (n + 5);
mnch2.lib by residue type and the type of the residue before (GAP at a chain
start), mnch3.lib by the type of the residue after (GAP at a chain end),
each (count + 5 w1) / (n + 5) with w1 the residue type's own weights.

Run: /usr/bin/python3 lib/tools/make_dihedral_stats.py [STRUCTURES_DIR] (writes
into lib/; the folder defaults to shared/data/structures beside the checkout).
"""
import math
import os
import sys

from structures import bonded, dihedral, read_chains, ref_atom, wrap

HERE = os.path.dirname(os.path.abspath(__file__))
LIB = os.path.dirname(HERE)
# The structures folder; the first argument overrides it.
DATA = os.path.join(os.path.dirname(os.path.dirname(LIB)), "shared", "data", "structures")

ORDER = "A C D E F G H I K L M N P Q R S T V W Y".split()
THREE = dict(A="ALA", C="CYS", D="ASP", E="GLU", F="PHE", G="GLY", H="HIS", I="ILE",
             K="LYS", L="LEU", M="MET", N="ASN", P="PRO", Q="GLN", R="ARG", S="SER",
             T="THR", V="VAL", W="TRP", Y="TYR")
CRM = dict(THREE, H="HSD")
CODE_OF = {v: k for k, v in THREE.items()}

DIHNAMES = ["ALPHA", "PHI", "PSI", "OMEGA", "CHI1", "CHI2", "CHI3", "CHI4", "CHI5"]
MAIN = [("-CA", "CA", "+CA", "#CA"), ("-C", "N", "CA", "C"), ("N", "CA", "C", "+N"),
        ("-CA", "-C", "N", "CA")]
CHI = {
    "A": [], "G": [],
    "C": [("N", "CA", "CB", "SG")],
    "D": [("N", "CA", "CB", "CG"), ("CA", "CB", "CG", "OD1")],
    "E": [("N", "CA", "CB", "CG"), ("CA", "CB", "CG", "CD"), ("CB", "CG", "CD", "OE1")],
    "F": [("N", "CA", "CB", "CG"), ("CA", "CB", "CG", "CD1")],
    "H": [("N", "CA", "CB", "CG"), ("CA", "CB", "CG", "ND1")],
    "I": [("N", "CA", "CB", "CG1"), ("CA", "CB", "CG1", "CD")],
    "K": [("N", "CA", "CB", "CG"), ("CA", "CB", "CG", "CD"), ("CB", "CG", "CD", "CE"),
          ("CG", "CD", "CE", "NZ")],
    "L": [("N", "CA", "CB", "CG"), ("CA", "CB", "CG", "CD1")],
    "M": [("N", "CA", "CB", "CG"), ("CA", "CB", "CG", "SD"), ("CB", "CG", "SD", "CE")],
    "N": [("N", "CA", "CB", "CG"), ("CA", "CB", "CG", "OD1")],
    "P": [("N", "CA", "CB", "CG"), ("CA", "CB", "CG", "CD")],
    "Q": [("N", "CA", "CB", "CG"), ("CA", "CB", "CG", "CD"), ("CB", "CG", "CD", "OE1")],
    "R": [("N", "CA", "CB", "CG"), ("CA", "CB", "CG", "CD"), ("CB", "CG", "CD", "NE"),
          ("CG", "CD", "NE", "CZ"), ("CD", "NE", "CZ", "NH1")],
    "S": [("N", "CA", "CB", "OG")],
    "T": [("N", "CA", "CB", "OG1")],
    "V": [("N", "CA", "CB", "CG1")],
    "W": [("N", "CA", "CB", "CG"), ("CA", "CB", "CG", "CD1")],
    "Y": [("N", "CA", "CB", "CG"), ("CA", "CB", "CG", "CD1")],
}
ROTAMER = [(0, 120), (120, 240), (-120, 0)]
RANGES = {"ALPHA": ROTAMER, "PHI": [(-180, -90), (-90, 0), (0, 180)],
          "PSI": [(-120, 50), (50, 240)], "OMEGA": [(90, 270), (-90, 90)]}
SYMBOLS = "ABPLE"


def read_structures():
    return read_chains(DATA)


def measure(chain, i, refs):
    pts = [ref_atom(chain, i, r) for r in refs]
    if any(p is None for p in pts):
        return None
    return dihedral(*pts)


def circ_mean(angles):
    s = sum(math.sin(math.radians(a)) for a in angles)
    c = sum(math.cos(math.radians(a)) for a in angles)
    return math.degrees(math.atan2(s, c))


def into(a, lo, hi):
    """The angle a (+-360) that lies within [lo, hi], or a itself."""
    for v in (a, a + 360.0, a - 360.0):
        if lo <= v <= hi:
            return v
    return a


def in_range(a, lo, hi):
    return any(lo <= v <= hi for v in (a, a + 360.0, a - 360.0))


def class_stats(values, ranges):
    """Weights, means, spreads of angles over the classes (first range wins)."""
    groups = [[] for _ in ranges]
    for a in values:
        for k, (lo, hi) in enumerate(ranges):
            if in_range(a, lo, hi):
                groups[k].append(a)
                break
    total = sum(len(g) for g in groups) + len(ranges)
    weights = [(len(g) + 1) / total for g in groups]
    means, spreads = [], []
    for g, (lo, hi) in zip(groups, ranges):
        if len(g) < 3:
            means.append((lo + hi) / 2.0)
            spreads.append((hi - lo) / 6.0)
            continue
        m = circ_mean(g)
        dev = [wrap(a - m) for a in g]
        means.append(into(m, lo, hi))
        spreads.append(max(5.0, math.sqrt(sum(d * d for d in dev) / len(dev))))
    return weights, means, spreads


def fixed_weights(ws, decimals=4):
    out = [round(w, decimals) for w in ws]
    out[max(range(len(out)), key=lambda k: out[k])] += round(1.0 - sum(out), decimals)
    return out


def region(phi, psi):
    if phi < 0:
        if -100 <= psi < 50:
            return "A"
        return "B" if phi < -90 else "P"
    return "L" if -90 <= psi < 100 else "E"


def cell_centre_phi(h):
    return 0.0 if h == 19 else ((h - 19) * 10 + 5 if h > 19 else (h - 19) * 10 - 5)


def cell_centre_psi(l):
    return 0.0 if l == 19 else ((19 - l) * 10 + 5 if l < 19 else (19 - l) * 10 - 5)


def cell_of(phi, psi):
    i = int(phi / 10) + 19
    j = 19 - int(psi / 10)
    return min(i, 36), min(j, 36)


def class_of(phi, psi):
    h, l = cell_of(phi, psi)
    return SYMBOLS.index(region(cell_centre_phi(h), cell_centre_psi(l)))


def write_resdih(chains):
    data = {c: {} for c in ORDER}
    for chain in chains:
        for i, (resname, _) in enumerate(chain):
            code = CODE_OF[resname]
            defs = list(MAIN) + CHI[code]
            for d, refs in enumerate(defs):
                v = measure(chain, i, refs)
                if v is not None:
                    data[code].setdefault(d, []).append(v)
    with open(os.path.join(LIB, "resdih.lib"), "w") as out:
        out.write("# Residue dihedral-angle library. Generated by lib/tools/make_dihedral_stats.py\n")
        out.write("# from the structures in shared/data/structures (see the generator).\n")
        out.write("# Per residue: force-field name and number of dihedrals; per dihedral: four\n")
        out.write("# atoms, number of classes m, m weights, m means, m spreads, m (low, high)\n")
        out.write("# ranges, all angles in degrees.\n")
        out.write("# START:\n")
        out.write(" ".join(DIHNAMES) + "\n")
        out.write("%d\n" % len(ORDER))
        for code in ORDER:
            defs = list(MAIN) + CHI[code]
            out.write("%-4s %d\n" % (CRM[code], len(defs)))
            for d, refs in enumerate(defs):
                name = DIHNAMES[d]
                ranges = RANGES.get(name, ROTAMER)
                w, m, s = class_stats(data[code].get(d, []), ranges)
                w = fixed_weights(w)
                words = ["%-4s" % r for r in refs] + [str(len(ranges))]
                words += ["%.4f" % x for x in w] + ["%.1f" % x for x in m] + ["%.1f" % x for x in s]
                words += ["%d %d" % r for r in ranges]
                out.write(" ".join(words) + "\n")


def phipsi_records(chains):
    recs = []
    for chain in chains:
        for i, (resname, _) in enumerate(chain):
            phi = measure(chain, i, MAIN[1])
            psi = measure(chain, i, MAIN[2])
            prev = CODE_OF[chain[i - 1][0]] if bonded(chain, i - 1, i) else "-"
            nxt = CODE_OF[chain[i + 1][0]] if bonded(chain, i, i + 1) else "-"
            if phi is None or psi is None:
                continue
            recs.append((CODE_OF[resname], prev, nxt, phi, psi, class_of(phi, psi)))
    return recs


def phipsi_stats(pairs):
    phis = [p for p, _ in pairs]
    psis = [q for _, q in pairs]
    mp, mq = circ_mean(phis), circ_mean(psis)
    dp = [wrap(p - mp) for p in phis]
    dq = [wrap(q - mq) for q in psis]
    n = len(pairs)
    sp = math.sqrt(sum(x * x for x in dp) / n)
    sq = math.sqrt(sum(x * x for x in dq) / n)
    cov = sum(x * y for x, y in zip(dp, dq)) / n
    corr = cov / (sp * sq) if sp > 0 and sq > 0 else 0.0
    return mp, mq, max(5.0, sp), max(5.0, sq), max(-0.95, min(0.95, corr))


def write_mainchain(chains):
    nc = len(SYMBOLS)
    with open(os.path.join(LIB, "mnchdef.lib"), "w") as out:
        out.write(SYMBOLS + "\n")
        out.write("# Ramachandran-region table. Generated by lib/tools/make_dihedral_stats.py.\n")
        out.write("# A right-handed helix, B extended, P polyproline II, L left-handed helix, E other\n")
        out.write("# positive phi. Per residue: 36 lines, psi from +180 (top) to -180; in each line\n")
        out.write("# columns 3-38 hold phi from -180 to +180.\n")
        for code in ORDER:
            out.write("RESIDUE %s\n" % THREE[code])
            out.write("  phi -180 ... +180\n")
            for l in range(1, 37):
                row = "".join(region(cell_centre_phi(h), cell_centre_psi(l)) for h in range(1, 37))
                out.write("  " + row + "\n")

    recs = phipsi_records(chains)
    pooled = [[(r[3], r[4]) for r in recs if r[5] == k] for k in range(nc)]
    with open(os.path.join(LIB, "mnch.lib"), "w") as out:
        out.write("# Main-chain classes per residue type: mean phi, mean psi, spread of phi,\n")
        out.write("# spread of psi (degrees) and phi-psi correlation of each class (A B P L E).\n")
        out.write("# Generated by lib/tools/make_dihedral_stats.py from shared/data/structures.\n")
        out.write("# START:\n")
        out.write("%d %d\n" % (len(ORDER), nc))
        for code in ORDER:
            stats = []
            for k in range(nc):
                pairs = [(r[3], r[4]) for r in recs if r[0] == code and r[5] == k]
                stats.append(phipsi_stats(pairs if len(pairs) >= 5 else pooled[k]))
            out.write("%s\n" % THREE[code])
            for field in range(5):
                fmt = "%.3f" if field == 4 else "%.1f"
                out.write(" ".join(fmt % s[field] for s in stats) + "\n")

    def counts(select):
        c = [0] * nc
        for r in recs:
            if select(r):
                c[r[5]] += 1
        return c

    prior = {}
    for code in ORDER:
        c = counts(lambda r, code=code: r[0] == code)
        prior[code] = [(x + 1) / (sum(c) + nc) for x in c]

    def header(out, what):
        out.write("# Main-chain class weights (classes A B P L E) %s.\n" % what)
        out.write("# Generated by lib/tools/make_dihedral_stats.py from shared/data/structures.\n")
        out.write("# START:\n%d\n" % nc)

    with open(os.path.join(LIB, "mnch1.lib"), "w") as out:
        header(out, "by residue type")
        for code in ORDER:
            out.write("%s %s\n" % (THREE[code], " ".join("%.4f" % w for w in fixed_weights(prior[code]))))

    for name, idx, what in (("mnch2.lib", 1, "by residue type and the residue before"),
                            ("mnch3.lib", 2, "by residue type and the residue after")):
        with open(os.path.join(LIB, name), "w") as out:
            header(out, what)
            for code in ORDER:
                for other in ORDER + ["-"]:
                    c = counts(lambda r, code=code, other=other: r[0] == code and r[idx] == other)
                    n = sum(c)
                    w = [(x + 5 * p) / (n + 5) for x, p in zip(c, prior[code])]
                    oname = "GAP" if other == "-" else THREE[other]
                    out.write("%s %s %s\n" % (THREE[code], oname, " ".join("%.4f" % x for x in fixed_weights(w))))


def main():
    global DATA
    if len(sys.argv) > 1:
        DATA = sys.argv[1]
    chains = read_structures()
    write_resdih(chains)
    write_mainchain(chains)


if __name__ == "__main__":
    main()
