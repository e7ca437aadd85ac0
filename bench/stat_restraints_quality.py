#!/usr/bin/python3
"""How well the statistical restraints foretell the native conformation.

For ordered pairs (template, target) of the groups that the feature tables
were not built from (globin, papain_like; see lib/tools/make_feature_tables.py)
the target's native structure stands for the model: the program derives
CHI1_DIHEDRAL, CHI2_DIHEDRAL and PHI-PSI_BINORMAL restraints from the
template through the feature tables, and again from the dihedral library
alone (BASIS_PDF_ONLY), and each restraint's heaviest component is compared
with the native angles:

  chi1, chi2: the heaviest class mean within 40 degrees of the native angle;
  phi-psi:    the heaviest component's phi and psi means both within 40
              degrees of the native angles.

The figure is the share of restraints that pass. The alignment of each pair
is the global sequence alignment of the ATOM-record sequences (BLOSUM62, gap
opening 10, extension 0.5; Biopython's PairwiseAligner, Debian
python3-biopython).

usage: stat_restraints_quality.py TESSARIN LIBS_LIB [DATA_DIR]
"""
import math
import os
import subprocess
import sys
import tempfile

from Bio import Align
from Bio.Align import substitution_matrices

ONE = {"ALA": "A", "ARG": "R", "ASN": "N", "ASP": "D", "CYS": "C", "GLN": "Q", "GLU": "E",
       "GLY": "G", "HIS": "H", "ILE": "I", "LEU": "L", "LYS": "K", "MET": "M", "PHE": "F",
       "PRO": "P", "SER": "S", "THR": "T", "TRP": "W", "TYR": "Y", "VAL": "V"}
PAIRS = [("4HHB:A", "4HHB:B"), ("4HHB:B", "4HHB:A"), ("1A6M:A", "4HHB:A"), ("4HHB:B", "1A6M:A"),
         ("1DWR:A", "1A6M:A"), ("1PPN:A", "1PPO:A"), ("1PPO:A", "1PPN:A"), ("1PPN:A", "1THE:A")]
TOL = math.radians(40.0)


def write_chain(data, ident, path):
    """ATOM records of one chain (first model, first alternative location,
    standard residues only); returns the one-letter sequence."""
    stem, chain = ident.split(":")
    seq, last = [], None
    with open(os.path.join(data, "structures", stem + ".pdb")) as f, open(path, "w") as out:
        for line in f:
            if line.startswith("ENDMDL"):
                break
            if not line.startswith("ATOM") or line[21] != chain or line[16] not in " A":
                continue
            if line[17:20] not in ONE:
                continue
            out.write(line[:16] + " " + line[17:])
            if line[22:27] != last:
                last = line[22:27]
                seq.append(ONE[line[17:20]])
        out.write("END\n")
    return "".join(seq)


def align(a, b):
    aligner = Align.PairwiseAligner()
    aligner.substitution_matrix = substitution_matrices.load("BLOSUM62")
    aligner.open_gap_score, aligner.extend_gap_score = -10.0, -0.5
    aligner.mode = "global"
    aln = aligner.align(a, b)[0]
    return aln[0], aln[1]


def atoms(path):
    out = []
    for line in open(path):
        if line.startswith("ATOM") and not line[12:16].strip().startswith("H"):
            out.append((float(line[30:38]), float(line[38:46]), float(line[46:54])))
    return out


def dihedral(p):
    b1 = [p[1][k] - p[0][k] for k in range(3)]
    b2 = [p[2][k] - p[1][k] for k in range(3)]
    b3 = [p[3][k] - p[2][k] for k in range(3)]

    def cross(u, v):
        return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]

    def dot(u, v):
        return sum(u[k] * v[k] for k in range(3))

    n1, n2 = cross(b1, b2), cross(b2, b3)
    y = math.sqrt(dot(b2, b2)) * dot(b1, n2)
    return math.atan2(y, dot(n1, n2))


def near(a, b):
    return abs(math.remainder(a - b, 2 * math.pi)) < TOL


def score(rsr, xyz):
    ok = total = 0
    for line in open(rsr):
        w = line.split()
        if not w or w[0] != "R":
            continue
        form, mod, natoms = int(w[1]), int(w[2]), int(w[5])
        at = [int(x) for x in w[8:8 + natoms]]
        p = [float(x) for x in w[8 + natoms:]]
        if form == 3:
            ok += near(dihedral([xyz[a - 1] for a in at]), p[0])
        elif form == 4:
            k = max(range(mod), key=lambda i: p[i])
            ok += near(dihedral([xyz[a - 1] for a in at]), p[mod + k])
        elif form == 9:
            k = max(range(mod), key=lambda i: p[i])
            phi = dihedral([xyz[a - 1] for a in at[:4]])
            psi = dihedral([xyz[a - 1] for a in at[4:]])
            ok += near(phi, p[mod + 2 * k]) and near(psi, p[mod + 2 * k + 1])
        else:
            continue
        total += 1
    return ok, total


SCRIPT = """SET OUTPUT_CONTROL = 1 0 0 0 0, STOP_ON_ERROR = 99, SPLINE_ON_SITE = OFF
READ_MODEL FILE = 'target.pdb'
READ_ALIGNMENT FILE = 'pair.ali', ALIGN_CODES = 'tmpl' 'target', ATOM_FILES = 'tmpl.pdb' 'target.pdb'
MAKE_RESTRAINTS RESTRAINT_TYPE = '{type}', BASIS_PDF_ONLY = {basis}, RELATIVE_WEIGHT_CUT = 0.0
WRITE_RESTRAINTS FILE = 'out.rsr'
"""


def run(tessarin, libs, work, kind, basis):
    with open(os.path.join(work, "run.top"), "w") as f:
        f.write(SCRIPT.format(type=kind, basis=basis))
    subprocess.run([tessarin, "run.top"], cwd=work, env=dict(os.environ, LIBS_LIB6v1=libs),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return score(os.path.join(work, "out.rsr"), atoms(os.path.join(work, "target.pdb")))


def main():
    tessarin, libs = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    data = sys.argv[3] if len(sys.argv) > 3 else os.path.join(os.path.dirname(__file__), "..", "..", "shared", "data")
    kinds = ["CHI1_DIHEDRAL", "CHI2_DIHEDRAL", "PHI-PSI_BINORMAL"]
    totals = {(k, b): [0, 0] for k in kinds for b in ("OFF", "ON")}
    print("%-16s %-16s %5s  %s" % ("template", "target", "id%", "  ".join("%-21s" % k for k in kinds)))
    for tmpl, targ in PAIRS:
        with tempfile.TemporaryDirectory() as work:
            st = write_chain(data, tmpl, os.path.join(work, "tmpl.pdb"))
            sn = write_chain(data, targ, os.path.join(work, "target.pdb"))
            at, an = align(st, sn)
            same = sum(1 for x, y in zip(at, an) if x == y and x != "-")
            with open(os.path.join(work, "pair.ali"), "w") as f:
                f.write(">P1;tmpl\nstructureX:tmpl:.:%s:.:%s::::\n%s*\n" % (tmpl[-1], tmpl[-1], at))
                f.write(">P1;target\nsequence:target::::::::\n%s*\n" % an)
            cells = []
            for k in kinds:
                row = []
                for b in ("OFF", "ON"):
                    ok, n = run(tessarin, libs, work, k, b)
                    totals[(k, b)][0] += ok
                    totals[(k, b)][1] += n
                    row.append(100.0 * ok / max(n, 1))
                cells.append("%5.1f (lib %5.1f)    " % tuple(row))
            print("%-16s %-16s %5.1f  %s" % (tmpl, targ, 100.0 * same / min(len(st), len(sn)), "".join(cells)))
    print("%-39s %s" % ("all pairs", "".join("%5.1f (lib %5.1f)    " % (
        100.0 * totals[(k, "OFF")][0] / max(totals[(k, "OFF")][1], 1),
        100.0 * totals[(k, "ON")][0] / max(totals[(k, "ON")][1], 1)) for k in kinds)))


if __name__ == "__main__":
    main()
