#!/usr/bin/python3
"""Writes the force-field library: the residue topology library
(topology.lib), the topology submodel library (submodels.lib) and the
parameter library (parameters.lib).

Sources
- Atoms, atom types, partial charges, bonds and the planar impropers of the
  20 standard amino acids: the CHARMM22 all-atom residue topology as shipped
  by Debian's gromacs-data package, /usr/share/gromacs/top/charmm27.ff/
  aminoacids.rtp (histidine as HSD, cysteine HG1 as its thiol hydrogen). The
  disulfide patch DISU takes its charges from the CYS2 entry there.
- The terminal patches from the same package: NTER from aminoacids.n.tdb
  [ NH3+ ], GLYP from [ GLY-NH3+ ], PROP from [ PRO-NH2+ ], CTER from
  aminoacids.c.tdb [ COO- ] (atom types and charges; the added hydrogens are
  named HT1, HT2, HT3, the carboxylate oxygens OT1 and OT2, as the model-file
  reader names the terminal oxygens). GLY and PRO take GLYP and PROP as their
  default first patch (PATC lines); every other residue NTER.
- Masses: the [ atomtypes ] of charmm27.ff/ffnonbonded.itp.
- Parameters: charmm27.ff/ffbonded.itp and ffnonbonded.itp, converted to the
  units of the parameter format: lengths nm to A (x 10), energies kJ/mol to
  kcal/mol (/ 4.184), and the force constants of bonds, angles, Urey-Bradley
  terms and impropers halved (the force field writes k/2 (x - x0)^2, the
  parameter format k (x - x0)^2); dihedral force constants are not halved.
  Non-bonded rows give the well depth as a negative number and Rmin/2 =
  10 x sigma x 2^(1/6) / 2, with the 1-4 values from the type's own
  [ pairtypes ] line where the force field has one, otherwise the ordinary
  values. Only rows that some feature of a residue or patch needs are
  written: for every chain context (each pair of consecutive residues with
  and without their terminal patches, and a disulfide) the bonds, the angles
  and dihedrals derived from the bonds (the library asks for AUTO ANGLES
  DIHEDRALS) and the impropers are typed and looked up, exact rows before
  rows with the wildcard X, as the force field looks them up.
- Chirality impropers (CA of every residue but GLY, CB of ILE and THR), which
  the force field does not carry: their parameter rows are measured in the
  structures below: the equilibrium value is the median improper dihedral,
  the force constant k = (0.5431846 / s)^2 from its spread s in radians
  (1.4826 x the median absolute deviation; the inverse of the standard
  deviation a restraint derives from a force constant), at most 300.
- Internal coordinates (IC lines): every heavy atom is reached from the
  backbone by a chain of IC lines that each place their fourth atom from
  three atoms placed before them. Bond lengths, angles and dihedrals of lines
  between heavy atoms are medians of the values measured in the X-ray
  structures of ../shared/data/structures with a resolution of 2.0 A or
  better (first model, first alternative location; residues bonded through
  C-N below 2.0 A); ARG's CZ-NH1 and CZ-NH2 take the mean of the two (the
  names tell the two apart only by convention). A dihedral is the median of the values within 30 degrees
  of its most populated 10-degree bin (bins smoothed over +-10 degrees), so
  that dihedrals with several conformations (side-chain chi angles, omega)
  build the most common one; the side-chain lines of a residue are taken in
  order over the residues whose earlier side-chain dihedrals lie within 30
  degrees of the values chosen, so that each side chain is built in one
  consistent rotamer (and the ring of PRO closes). The main-chain dihedrals
  are not the most common ones (helical): a chain built from its sequence
  alone is to be extended, so phi and psi are those of the antiparallel
  beta-sheet, -139 and +135 degrees (IUPAC-IUB Commission on Biochemical
  Nomenclature, Abbreviations and symbols for the description of the
  conformation of polypeptide chains, Biochemistry 9, 3471 (1970)), but for
  the phi of PRO, which its ring fixes (measured). The dihedral that places
  O continues the psi line (psi + 180). The backbone of every residue also
  carries the line #CA +CA CA -CA (virtual CA geometry), which builds the
  CA-only submodel: its values are measured on a chain built from the
  residue's own main-chain lines, so that it is extended too. Hydrogens: bond lengths and angles are
  the equilibrium values of the parameter rows; dihedrals are ideal: 180 for
  a hydrogen anti to the reference atom or in a planar group, +-120 for the
  other hydrogens of an sp3 centre, and for the single hydrogen of a centre
  with three heavy neighbours the bisector opposite them.
- Submodels (submodels.lib): 1 all atoms, 2 heavy atoms and polar hydrogens
  (hydrogens bonded to N, O or S), 3 heavy atoms, 4 main chain and CB (N CA C
  O CB and the terminal oxygens), 5 main chain (N CA C O, terminal oxygens),
  6 N CA C, 7 CA only; their atom counts per residue stay within the sizing
  rules of the same submodel numbers.

Run: /usr/bin/python3 lib/tools/make_force_field.py [STRUCTURES_DIR] (writes
into lib/; needs the Debian package gromacs-data).
"""
import math
import os
import sys

from make_radii import TYPES as RADIUS_TYPES
from structures import angle, dihedral, read_chains, ref_atom, wrap

FF = "/usr/share/gromacs/top/charmm27.ff"
HERE = os.path.dirname(os.path.abspath(__file__))
LIB = os.path.dirname(HERE)
DATA = os.path.join(os.path.dirname(os.path.dirname(LIB)), "shared", "data", "structures")
MAX_RESOLUTION = 2.0
KCAL = 4.184

ORDER = "A C D E F G H I K L M N P Q R S T V W Y".split()
THREE = dict(A="ALA", C="CYS", D="ASP", E="GLU", F="PHE", G="GLY", H="HIS", I="ILE",
             K="LYS", L="LEU", M="MET", N="ASN", P="PRO", Q="GLN", R="ARG", S="SER",
             T="THR", V="VAL", W="TRP", Y="TYR")
CRM = dict(THREE, H="HSD")
CODE_OF = {v: k for k, v in THREE.items()}
SUBMODELS = 7

# Main-chain dihedrals of a chain built from its sequence alone: the
# antiparallel beta-sheet (IUPAC-IUB 1970).
EXTENDED_PHI, EXTENDED_PSI = -139.0, 135.0

# --------------------------------------------------------------------------
# Internal-coordinate lines. Each line places its last atom (a "*" before the
# third atom marks an improper-type line, whose third atom is the centre).
# Lines of hydrogens follow those of the heavy atoms.

BACKBONE = ["-C N CA C", "N CA C +N", "+N CA *C O", "N CA C O", "CA C +N +CA", "#CA +CA CA -CA"]
SIDE = {
    "A": ["N C *CA CB"],
    "C": ["N C *CA CB", "N CA CB SG"],
    "D": ["N C *CA CB", "N CA CB CG", "CA CB CG OD1", "OD1 CB *CG OD2"],
    "E": ["N C *CA CB", "N CA CB CG", "CA CB CG CD", "CB CG CD OE1", "OE1 CG *CD OE2"],
    "F": ["N C *CA CB", "N CA CB CG", "CA CB CG CD1", "CD1 CB *CG CD2", "CB CG CD1 CE1",
          "CB CG CD2 CE2", "CG CD1 CE1 CZ"],
    "G": [],
    "H": ["N C *CA CB", "N CA CB CG", "CA CB CG ND1", "ND1 CB *CG CD2", "CB CG ND1 CE1",
          "CB CG CD2 NE2"],
    "I": ["N C *CA CB", "N CA CB CG1", "CG1 CA *CB CG2", "CA CB CG1 CD"],
    "K": ["N C *CA CB", "N CA CB CG", "CA CB CG CD", "CB CG CD CE", "CG CD CE NZ"],
    "L": ["N C *CA CB", "N CA CB CG", "CA CB CG CD1", "CD1 CB *CG CD2"],
    "M": ["N C *CA CB", "N CA CB CG", "CA CB CG SD", "CB CG SD CE"],
    "N": ["N C *CA CB", "N CA CB CG", "CA CB CG OD1", "OD1 CB *CG ND2"],
    "P": ["N C *CA CB", "N CA CB CG", "CA CB CG CD"],
    "Q": ["N C *CA CB", "N CA CB CG", "CA CB CG CD", "CB CG CD OE1", "OE1 CG *CD NE2"],
    "R": ["N C *CA CB", "N CA CB CG", "CA CB CG CD", "CB CG CD NE", "CG CD NE CZ",
          "CD NE CZ NH1", "NH1 NE *CZ NH2"],
    "S": ["N C *CA CB", "N CA CB OG"],
    "T": ["N C *CA CB", "N CA CB OG1", "OG1 CA *CB CG2"],
    "V": ["N C *CA CB", "N CA CB CG1", "CG1 CA *CB CG2"],
    "W": ["N C *CA CB", "N CA CB CG", "CA CB CG CD1", "CD1 CB *CG CD2", "CB CG CD1 NE1",
          "CB CG CD2 CE2", "CB CG CD2 CE3", "CG CD2 CE3 CZ3", "CD2 CE3 CZ3 CH2",
          "CG CD2 CE2 CZ2"],
    "Y": ["N C *CA CB", "N CA CB CG", "CA CB CG CD1", "CD1 CB *CG CD2", "CB CG CD1 CE1",
          "CB CG CD2 CE2", "CG CD1 CE1 CZ", "CE1 CE2 *CZ OH"],
}
# Hydrogen lines: (line, kind) where kind says how the dihedral is made:
# "anti" 180, "plus" +120, "minus" -120, "cis" 0, "bisect" opposite the two
# other heavy neighbours of the centre (from the heavy-atom geometry).
def methyl(ref, parent, centre, hs):
    return [("%s %s %s %s" % (ref, parent, centre, hs[0]), "anti"),
            ("%s %s *%s %s" % (hs[0], parent, centre, hs[1]), "plus"),
            ("%s %s *%s %s" % (hs[0], parent, centre, hs[2]), "minus")]


def methylene(other, parent, centre, hs):
    return [("%s %s *%s %s" % (other, parent, centre, hs[0]), "plus"),
            ("%s %s *%s %s" % (other, parent, centre, hs[1]), "minus")]


def planar(a, b, centre, h):
    return [("%s %s *%s %s" % (a, b, centre, h), "anti")]


HYDROGENS = {
    "A": methyl("N", "CA", "CB", ["HB1", "HB2", "HB3"]),
    "C": methylene("SG", "CA", "CB", ["HB1", "HB2"]) + [("CA CB SG HG1", "anti")],
    "D": methylene("CG", "CA", "CB", ["HB1", "HB2"]),
    "E": methylene("CG", "CA", "CB", ["HB1", "HB2"]) + methylene("CD", "CB", "CG", ["HG1", "HG2"]),
    "F": methylene("CG", "CA", "CB", ["HB1", "HB2"]) + planar("CE1", "CG", "CD1", "HD1")
    + planar("CE2", "CG", "CD2", "HD2") + planar("CZ", "CD1", "CE1", "HE1")
    + planar("CZ", "CD2", "CE2", "HE2") + planar("CE2", "CE1", "CZ", "HZ"),
    "G": [("N C *CA HA1", "plus"), ("N C *CA HA2", "minus")],
    "H": methylene("CG", "CA", "CB", ["HB1", "HB2"]) + planar("CE1", "CG", "ND1", "HD1")
    + planar("NE2", "ND1", "CE1", "HE1") + planar("NE2", "CG", "CD2", "HD2"),
    "I": [("CG1 CA *CB HB", "bisect")] + methyl("CA", "CB", "CG2", ["HG21", "HG22", "HG23"])
    + methylene("CD", "CB", "CG1", ["HG11", "HG12"]) + methyl("CB", "CG1", "CD", ["HD1", "HD2", "HD3"]),
    "K": methylene("CG", "CA", "CB", ["HB1", "HB2"]) + methylene("CD", "CB", "CG", ["HG1", "HG2"])
    + methylene("CE", "CG", "CD", ["HD1", "HD2"]) + methylene("NZ", "CD", "CE", ["HE1", "HE2"])
    + methyl("CD", "CE", "NZ", ["HZ1", "HZ2", "HZ3"]),
    "L": methylene("CG", "CA", "CB", ["HB1", "HB2"]) + [("CD1 CB *CG HG", "bisect")]
    + methyl("CB", "CG", "CD1", ["HD11", "HD12", "HD13"])
    + methyl("CB", "CG", "CD2", ["HD21", "HD22", "HD23"]),
    "M": methylene("CG", "CA", "CB", ["HB1", "HB2"]) + methylene("SD", "CB", "CG", ["HG1", "HG2"])
    + methyl("CG", "SD", "CE", ["HE1", "HE2", "HE3"]),
    "N": methylene("CG", "CA", "CB", ["HB1", "HB2"])
    + [("OD1 CG ND2 HD21", "anti"), ("HD21 CG *ND2 HD22", "anti")],
    "P": methylene("CG", "CA", "CB", ["HB1", "HB2"]) + methylene("CD", "CB", "CG", ["HG1", "HG2"])
    + methylene("N", "CG", "CD", ["HD1", "HD2"]),
    "Q": methylene("CG", "CA", "CB", ["HB1", "HB2"]) + methylene("CD", "CB", "CG", ["HG1", "HG2"])
    + [("OE1 CD NE2 HE21", "anti"), ("HE21 CD *NE2 HE22", "anti")],
    "R": methylene("CG", "CA", "CB", ["HB1", "HB2"]) + methylene("CD", "CB", "CG", ["HG1", "HG2"])
    + methylene("NE", "CG", "CD", ["HD1", "HD2"]) + planar("CZ", "CD", "NE", "HE")
    + [("NE CZ NH1 HH11", "cis"), ("HH11 CZ *NH1 HH12", "anti"),
       ("NE CZ NH2 HH21", "cis"), ("HH21 CZ *NH2 HH22", "anti")],
    "S": methylene("OG", "CA", "CB", ["HB1", "HB2"]) + [("CA CB OG HG1", "anti")],
    "T": [("OG1 CA *CB HB", "bisect"), ("CA CB OG1 HG1", "anti")]
    + methyl("CA", "CB", "CG2", ["HG21", "HG22", "HG23"]),
    "V": [("CG1 CA *CB HB", "bisect")] + methyl("CA", "CB", "CG1", ["HG11", "HG12", "HG13"])
    + methyl("CA", "CB", "CG2", ["HG21", "HG22", "HG23"]),
    "W": methylene("CG", "CA", "CB", ["HB1", "HB2"]) + planar("NE1", "CG", "CD1", "HD1")
    + planar("CE2", "CD1", "NE1", "HE1") + planar("CZ3", "CD2", "CE3", "HE3")
    + planar("CH2", "CE3", "CZ3", "HZ3") + planar("CZ2", "CZ3", "CH2", "HH2")
    + planar("CH2", "CE2", "CZ2", "HZ2"),
    "Y": methylene("CG", "CA", "CB", ["HB1", "HB2"]) + planar("CE1", "CG", "CD1", "HD1")
    + planar("CE2", "CG", "CD2", "HD2") + planar("CZ", "CD1", "CE1", "HE1")
    + planar("CZ", "CD2", "CE2", "HE2") + [("CE1 CZ OH HH", "anti")],
}
BACKBONE_H = [("-C CA *N HN", "anti"), ("N C *CA HA", "bisect")]

# Chirality impropers: (centre, three neighbours) as IMPR lines.
CHIRAL = {c: ["CA N C CB"] for c in ORDER if c != "G"}
CHIRAL["I"].append("CB CA CG2 CG1")
CHIRAL["T"].append("CB CA OG1 CG2")

# Patches: IC lines and their kinds (heavy lines are measured).
PATCH_IC = {
    "NTER": methyl("C", "CA", "N", ["HT1", "HT2", "HT3"]),
    "GLYP": methyl("C", "CA", "N", ["HT1", "HT2", "HT3"]),
    "PROP": [("CD CA *N HT1", "plus"), ("CD CA *N HT2", "minus")],
    "CTER": [("N CA C OT1", "copy:N CA C O"), ("OT1 CA *C OT2", "anti")],
    "DISU": [("1CA 1CB 1SG 2SG", "ss"), ("1CB 1SG 2SG 2CB", "ss"), ("1SG 2SG 2CB 2CA", "ss")],
}


# --------------------------------------------------------------------------
# The force field files.

def strip(line):
    return line.split(";")[0].strip()


def itp_lines(name):
    """The lines of a force-field file without comments, outside the
    #ifdef HEAVY_H branches (the heavy-hydrogen variant is not used)."""
    skipping = False
    with open(os.path.join(FF, name)) as f:
        for raw in f:
            line = strip(raw)
            if line.startswith("#ifdef"):
                skipping = "HEAVY_H" in line
                continue
            if line.startswith("#else"):
                skipping = not skipping
                continue
            if line.startswith("#endif"):
                skipping = False
                continue
            if line and not skipping and not line.startswith("#"):
                yield line


def read_rtp():
    entries, cur, sect = {}, None, None
    with open(os.path.join(FF, "aminoacids.rtp")) as f:
        for raw in f:
            line = strip(raw)
            if not line:
                continue
            if line.startswith("["):
                name = line.strip("[] ")
                if name in ("atoms", "bonds", "impropers", "cmap", "dihedrals", "angles",
                            "bondedtypes"):
                    sect = name
                else:
                    cur = entries.setdefault(name, {"atoms": [], "bonds": [], "impropers": []})
                    sect = None
                continue
            if cur is None or sect not in ("atoms", "bonds", "impropers"):
                continue
            w = line.split()
            if sect == "atoms":
                cur["atoms"].append((w[0], w[1], float(w[2])))
            elif sect == "bonds":
                cur["bonds"].append((w[0], w[1]))
            else:
                cur["impropers"].append(tuple(w[:4]))
    return entries


def read_tdb(name):
    """Blocks of a terminal database: {block: {replace: [...], add: [...], delete: [...]}}."""
    blocks, cur, sect = {}, None, None
    with open(os.path.join(FF, name)) as f:
        lines = [strip(l) for l in f]
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if not line:
            continue
        if line.startswith("["):
            key = line.strip("[] ").lower()
            if key in ("replace", "add", "delete", "impropers"):
                sect = key
            else:
                cur = blocks.setdefault(line.strip("[] "), {"replace": [], "add": [], "delete": [],
                                                            "impropers": []})
                sect = None
            continue
        w = line.split()
        if sect == "replace":
            # old [new] type mass charge
            old, typ, charge = w[0], w[-3], float(w[-1])
            new = w[1] if len(w) == 5 else w[0]
            cur["replace"].append((old, new, typ, charge))
        elif sect == "add":
            spec = lines[i].split()
            i += 1
            cur["add"].append((int(w[0]), spec[0], float(spec[2])))
        elif sect == "delete":
            cur["delete"].append(w[0])
        elif sect == "impropers":
            cur["impropers"].append(tuple(w[:4]))
    return blocks


def read_nonbonded():
    atomtypes, pairs, section = {}, {}, None
    for line in itp_lines("ffnonbonded.itp"):
        if line.startswith("["):
            section = line.strip("[] ")
            continue
        w = line.split()
        if section == "atomtypes" and len(w) >= 7 and w[0] not in atomtypes:
            atomtypes[w[0]] = (float(w[2]), float(w[5]), float(w[6]))
        elif section == "pairtypes" and len(w) >= 5 and w[0] == w[1]:
            pairs[w[0]] = (float(w[3]), float(w[4]))
    return atomtypes, pairs


def read_bonded():
    bonds, angles, dihedrals, impropers = {}, {}, [], []
    section = None
    for line in itp_lines("ffbonded.itp"):
        if line.startswith("["):
            section = line.strip("[] ")
            continue
        w = line.split()
        if section == "bondtypes":
            key = tuple(w[:2])
            if key not in bonds and key[::-1] not in bonds:
                bonds[key] = (float(w[3]) * 10.0, float(w[4]) / KCAL / 100.0 / 2.0)
        elif section == "angletypes":
            key = tuple(w[:3])
            if key not in angles and key[::-1] not in angles:
                angles[key] = (float(w[4]), float(w[5]) / KCAL / 2.0,
                               float(w[6]) * 10.0, float(w[7]) / KCAL / 100.0 / 2.0)
        elif section == "dihedraltypes" and w[4] == "9":
            dihedrals.append((tuple(w[:4]), float(w[5]), float(w[6]) / KCAL, int(w[7])))
        elif section == "dihedraltypes" and w[4] == "2":
            impropers.append((tuple(w[:4]), float(w[5]), float(w[6]) / KCAL / 2.0))
    return bonds, angles, dihedrals, impropers


# --------------------------------------------------------------------------
# Structures.

def read_structures():
    """The chains of the high-resolution X-ray structures, heavy atoms only,
    each residue as (one-letter code, atoms)."""
    return [[(CODE_OF[name], atoms) for name, atoms in chain]
            for chain in read_chains(DATA, MAX_RESOLUTION, heavy_only=True)]


def ic_values(pts, improper):
    """The five values of an IC line from the coordinates of its four atoms."""
    a, b, c, d = pts
    if improper:
        return (math.dist(a, c), angle(a, c, b), dihedral(a, b, c, d), angle(b, c, d),
                math.dist(c, d))
    return (math.dist(a, b), angle(a, b, c), dihedral(a, b, c, d), angle(b, c, d),
            math.dist(c, d))


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else 0.5 * (v[n // 2 - 1] + v[n // 2])


WINDOW = 30.0  # degrees around a mode


def mode_median(angles):
    """Median of the angles within 30 degrees of the most populated
    10-degree bin (bins smoothed over +-10 degrees)."""
    bins = [0] * 36
    for a in angles:
        bins[int((wrap(a) + 180.0) // 10) % 36] += 1
    smooth = [sum(bins[(k + d) % 36] for d in range(-1, 2)) for k in range(36)]
    peak = -180.0 + 10.0 * max(range(36), key=lambda k: smooth[k]) + 5.0
    near = [wrap(a - peak) for a in angles if abs(wrap(a - peak)) <= WINDOW]
    return wrap(peak + median(near))


def measure_lines(chains, code, lines, conditioned=()):
    """Median values of the heavy-atom IC lines of a residue type. The lines
    in `conditioned` are taken in order over the residues whose earlier
    conditioned dihedrals lie within 30 degrees of their chosen values, so
    that a side chain is built in one consistent rotamer (the ring of PRO in
    one pucker)."""
    instances = []  # per residue: {line: values}
    for chain in chains:
        for i, (c, _) in enumerate(chain):
            if c != code:
                continue
            found = {}
            for l in lines:
                refs = l.split()
                pts = [ref_atom(chain, i, r) for r in refs]
                if all(p is not None for p in pts):
                    found[l] = ic_values(pts, refs[2].startswith("*"))
            instances.append(found)
    out = {}
    chosen = {}  # conditioned line: its dihedral
    for l in lines:
        vals = [inst[l] for inst in instances if l in inst]
        if l in conditioned:
            agree = [inst[l] for inst in instances if l in inst and all(
                k in inst and abs(wrap(inst[k][2] - d)) <= WINDOW for k, d in chosen.items())]
            if len(agree) >= 3:
                vals = agree
        if len(vals) < 3:
            sys.exit("too few measurements of %s %s: %d" % (code, l, len(vals)))
        cols = list(zip(*vals))
        out[l] = (median(cols[0]), median(cols[1]), mode_median(cols[2]), median(cols[3]),
                  median(cols[4]))
        if l in conditioned:
            chosen[l] = out[l][2]
    return out


def measure_disulfides(chains):
    vals = {l: [] for l, _ in PATCH_IC["DISU"]}
    cys = []
    for chain in chains:
        for c, atoms in chain:
            if c == "C" and all(n in atoms for n in ("CA", "CB", "SG")):
                cys.append(atoms)
    for i in range(len(cys)):
        for j in range(len(cys)):
            if i == j or math.dist(cys[i]["SG"], cys[j]["SG"]) > 2.5:
                continue
            res = {"1": cys[i], "2": cys[j]}
            for l in vals:
                pts = [res[r[0]][r[1:]] for r in l.split()]
                vals[l].append(ic_values(pts, False))
    out = {}
    for l, v in vals.items():
        cols = list(zip(*v))
        out[l] = (median(cols[0]), median(cols[1]), mode_median(cols[2]), median(cols[3]),
                  median(cols[4]))
    return out, len(vals[PATCH_IC["DISU"][0][0]])


# --------------------------------------------------------------------------
# Library entries.

class Entry:
    def __init__(self, name, patch):
        self.name, self.patch = name, patch
        self.atoms = []       # (name, type, charge)
        self.bonds = []       # (ref, ref)
        self.impropers = []   # (ref, ref, ref, ref)
        self.ics = []         # (refs, values)
        self.dele = []        # deleted atom names
        self.first = self.last = None  # PATC (residue entries)

    def charge(self):
        return round(sum(q for _, _, q in self.atoms), 4)

    def type_of(self, name):
        for n, t, _ in self.atoms:
            if n == name:
                return t
        return None


def residue_entries(rtp):
    entries = {}
    for code in ORDER:
        src = rtp[CRM[code]]
        e = Entry(CRM[code], False)
        e.atoms = list(src["atoms"])
        e.bonds = list(src["bonds"])
        e.impropers = list(src["impropers"]) + [tuple(l.split()) for l in CHIRAL.get(code, [])]
        e.first = {"G": "GLYP", "P": "PROP"}.get(code, "NTER")
        e.last = "CTER"
        entries[code] = e
    return entries


def patch_entries(rtp):
    ntdb, ctdb = read_tdb("aminoacids.n.tdb"), read_tdb("aminoacids.c.tdb")
    out = {}
    for name, block, hname in (("NTER", "NH3+", "HT"), ("GLYP", "GLY-NH3+", "HT"),
                               ("PROP", "PRO-NH2+", "HT")):
        b = ntdb[block]
        e = Entry(name, True)
        for old, new, typ, q in b["replace"]:
            e.atoms.append((new, typ, q))
        # The added hydrogens sit on N, after it.
        n, typ, q = b["add"][0]
        hs = [(hname + str(k + 1), typ, q) for k in range(n)]
        e.atoms[1:1] = hs
        e.bonds = [(h, "N") for h, _, _ in hs]
        e.dele = list(b["delete"])
        out[name] = e
    b = ctdb["COO-"]
    e = Entry("CTER", True)
    for old, new, typ, q in b["replace"]:
        e.atoms.append((new, typ, q))
    e.bonds = [("C", "OT1"), ("C", "OT2")]
    e.impropers = [tuple(b["impropers"][0])]
    e.dele = ["O"]
    out["CTER"] = e
    # The disulfide: CB and SG of both cysteines retyped as in CYS2, the SG
    # bond added, the thiol hydrogens deleted.
    cys2 = {n: (t, q) for n, t, q in rtp["CYS2"]["atoms"]}
    e = Entry("DISU", True)
    for prefix, names in (("1", ("CB", "SG")), ("2", ("SG", "CB"))):
        for n in names:
            e.atoms.append((prefix + n, cys2[n][0], cys2[n][1]))
    e.bonds = [("1SG", "2SG")]
    e.dele = ["1HG1", "2HG1"]
    out["DISU"] = e
    return out


# --------------------------------------------------------------------------
# Internal-coordinate values.

def bond_b0(params, t1, t2):
    bonds = params[0]
    v = bonds.get((t1, t2)) or bonds.get((t2, t1))
    if v is None:
        sys.exit("no bond parameter for %s %s" % (t1, t2))
    return v[0]


def angle_t0(params, t1, t2, t3):
    angles = params[1]
    v = angles.get((t1, t2, t3)) or angles.get((t3, t2, t1))
    if v is None:
        sys.exit("no angle parameter for %s %s %s" % (t1, t2, t3))
    return v[0]


def heavy(name):
    return not name.lstrip("0123456789-+#*").startswith("H")


def bare(ref):
    return ref.lstrip("0123456789").lstrip("-+#*")


def neighbours(entry_bonds, atom):
    out = []
    for a, b in entry_bonds:
        if bare(a) == atom and not a.startswith(("-", "+")):
            out.append(b)
        elif bare(b) == atom and not b.startswith(("-", "+")):
            out.append(a)
    return out


def measurable(name):
    """An atom the structures give: a heavy atom of a standard residue."""
    return heavy(name) and name not in ("OT1", "OT2")


def ideal_values(chains, code, entry, line, kind, params, types):
    """The five values of an IC line that places a hydrogen or a terminal
    oxygen: what involves only atoms of the structures is measured, the rest
    comes from the parameters; the dihedral follows the line's kind."""
    refs = line.split()
    improper = refs[2].startswith("*")
    i, j, k, l = (bare(r) for r in refs)
    ty = lambda n: types[n]
    if all(measurable(n) for n in (i, j, k)):
        b1, t1 = measure_pair(chains, code, refs, improper)
    else:
        b1 = bond_b0(params, ty(i), ty(k) if improper else ty(j))
        t1 = angle_t0(params, ty(i), ty(k), ty(j)) if improper else angle_t0(params, ty(i), ty(j), ty(k))
    t2 = angle_t0(params, ty(j), ty(k), ty(l))
    b2 = bond_b0(params, ty(k), ty(l))
    if kind in ("anti", "plus", "minus", "cis"):
        dih = {"anti": 180.0, "plus": 120.0, "minus": -120.0, "cis": 0.0}[kind]
    elif kind == "bisect":
        # Opposite the bisector of the centre's other two heavy neighbours.
        others = [n for n in neighbours(entry.bonds, k) if heavy(n) and bare(n) not in (i, j)]
        phi = measure_dihedral(chains, code, [refs[0], refs[1], refs[2], others[0]])
        dih = wrap(phi / 2.0 + 180.0)
    elif kind.startswith("copy:"):
        dih = measure_dihedral(chains, code, kind[5:].split())
    else:
        sys.exit("unknown kind of IC line: " + kind)
    return (b1, t1, dih, t2, b2)


def samples_of(chains, code, refs):
    out = []
    for chain in chains:
        for n, (c, _) in enumerate(chain):
            if code is not None and c != code:
                continue
            pts = [ref_atom(chain, n, r) for r in refs]
            if all(p is not None for p in pts):
                out.append(pts)
    if len(out) < 3:
        sys.exit("too few measurements of %s %s" % (code, " ".join(refs)))
    return out


def measure_pair(chains, code, refs, improper):
    """Median first bond and first angle of an IC line (heavy atoms I, J, K)."""
    pts = samples_of(chains, code, refs[:3])
    if improper:
        return (median([math.dist(p[0], p[2]) for p in pts]),
                median([angle(p[0], p[2], p[1]) for p in pts]))
    return median([math.dist(p[0], p[1]) for p in pts]), median([angle(*p) for p in pts])


def measure_dihedral(chains, code, refs):
    return mode_median([dihedral(*p) for p in samples_of(chains, code, refs)])


# --------------------------------------------------------------------------
# Model topologies of small chains, to find every type tuple that generation
# produces.

def resolve(ref, ri, reslist, seg):
    """(residue index, atom name) of a reference, or None outside the segment."""
    digits = ""
    while ref and ref[0].isdigit():
        digits += ref[0]
        ref = ref[1:]
    base = reslist[int(digits) - 1] if digits else ri
    shift = {"-": -1, "+": 1, "#": 2, "*": 0}.get(ref[:1], None)
    name = ref[1:] if shift is not None else ref
    r = base + (shift or 0)
    if r not in seg:
        return None
    return (r, name)


def model_features(segments, entries, patches, ss=None):
    """Type tuples of bonds, angles, dihedrals and impropers of a model made
    of segments (lists of residue codes), each with its default patches, and
    the DISU patch between the residues ss (global indices) when given. The
    impropers come with their origin (residue code or patch, atom names)."""
    types, bonds, imprs = {}, [], []
    ri = 0
    segs = []
    for seg in segments:
        idx = list(range(ri, ri + len(seg)))
        segs.append((idx, seg))
        ri += len(seg)
    seg_of = {}
    for idx, seg in segs:
        for r in idx:
            seg_of[r] = set(idx)
    for idx, seg in segs:
        for r, code in zip(idx, seg):
            e = entries[code]
            for n, t, _ in e.atoms:
                types[(r, n)] = t
            for a, b in e.bonds:
                ka, kb = resolve(a, r, [r], seg_of[r]), resolve(b, r, [r], seg_of[r])
                if ka and kb:
                    bonds.append((ka, kb))
            for imp in e.impropers:
                ks = [resolve(x, r, [r], seg_of[r]) for x in imp]
                if all(ks):
                    imprs.append((tuple(ks), (code, " ".join(imp))))

    def apply(p, reslist):
        e = patches[p]
        within = set().union(*(seg_of[r] for r in reslist))
        for n, t, _ in e.atoms:
            types[resolve(n, reslist[0], reslist, within)] = t
        for a, b in e.bonds:
            bonds.append((resolve(a, reslist[0], reslist, within), resolve(b, reslist[0], reslist, within)))
        for imp in e.impropers:
            imprs.append((tuple(resolve(x, reslist[0], reslist, within) for x in imp),
                          (p, " ".join(imp))))
        for d in e.dele:
            k = resolve(d, reslist[0], reslist, within)
            if k in types:
                del types[k]

    for idx, seg in segs:
        apply(entries[seg[0]].first, [idx[0]])
        apply(entries[seg[-1]].last, [idx[-1]])
    if ss:
        apply("DISU", list(ss))
    bonds = [b for b in bonds if b[0] in types and b[1] in types]
    imprs = [i for i in imprs if all(k in types for k in i[0])]
    nb = {}
    for a, b in bonds:
        nb.setdefault(a, []).append(b)
        nb.setdefault(b, []).append(a)
    angles = set()
    for j, ns in nb.items():
        for x in range(len(ns)):
            for y in range(x + 1, len(ns)):
                angles.add((ns[x], j, ns[y]))
    dihs = set()
    for b1, b2 in bonds:
        for a in nb[b1]:
            for d in nb[b2]:
                if a != d and a != b2 and d != b1:
                    dihs.add((a, b1, b2, d))
    ty = lambda keys: tuple(types[k] for k in keys)
    return ({ty(b) for b in bonds}, {ty(a) for a in angles}, {ty(d) for d in dihs},
            {(ty(i), origin) for i, origin in imprs})


def all_tuples(entries, patches):
    found = [set(), set(), set(), set()]

    def collect(segments, ss=None):
        for k, s in enumerate(model_features(segments, entries, patches, ss)):
            found[k] |= s

    for x in ORDER:
        collect([[x]])
        for y in ORDER:
            collect([[x, y]])
            collect([[x, y, "A"]])
            collect([["A", x, y]])
            collect([["A", x, y, "A"]])
    collect([["C"], ["C"]], (0, 1))
    collect([["A", "C", "A"], ["A", "C", "A"]], (1, 4))
    return found


def canonical(t):
    return min(t, t[::-1])


# --------------------------------------------------------------------------
# Parameter rows.

def wild_match(row, key):
    return all(r == "X" or r == k for r, k in zip(row, key))


def matches(row, key, test):
    return test(row, key) or test(row, key[::-1])


def exact(row, key):
    return tuple(row) == tuple(key)


def select_parameters(tuples, params, chirality):
    bonds, angles, dihedrals, impropers = params
    need_b, need_a, need_d, need_i = tuples
    out_b = [(k, v) for k, v in bonds.items() if canonical(k) in {canonical(t) for t in need_b}]
    missing = {canonical(t) for t in need_b} - {canonical(k) for k, _ in out_b}
    out_a = [(k, v) for k, v in angles.items() if canonical(k) in {canonical(t) for t in need_a}]
    missing |= {canonical(t) for t in need_a} - {canonical(k) for k, _ in out_a}
    used_d = set()
    for t in need_d:
        rows = [n for n, d in enumerate(dihedrals) if matches(d[0], t, exact)]
        if not rows:
            rows = [n for n, d in enumerate(dihedrals) if matches(d[0], t, wild_match)]
            patterns = {dihedrals[n][0] for n in rows}
            if len(patterns) > 1:
                sys.exit("dihedral %s matches several wildcard rows: %s" % (t, patterns))
        if not rows:
            missing.add(t)
        used_d.update(rows)
    out_d = [dihedrals[n] for n in sorted(used_d, key=lambda n: (("X" in dihedrals[n][0]), n))]
    used_i = set()
    chiral_rows = []
    for t, origin in sorted(need_i):
        if origin in chirality:
            for n, d in enumerate(impropers):
                if matches(d[0], t, wild_match):
                    sys.exit("chirality improper %s collides with %s" % (t, d[0]))
            chiral_rows.append((t, origin))
            continue
        rows = [n for n, d in enumerate(impropers) if matches(d[0], t, exact)]
        if not rows:
            rows = [n for n, d in enumerate(impropers) if matches(d[0], t, wild_match)]
        if not rows:
            missing.add(t)
        else:
            used_i.add(rows[0])
    if missing:
        sys.exit("no parameters for: %s" % sorted(missing))
    out_i = [impropers[n] for n in sorted(used_i, key=lambda n: (("X" in impropers[n][0]), n))]
    return out_b, out_a, out_d, out_i, chiral_rows


def chirality_rows(chiral_rows, chains):
    """One row per type tuple: median and spread of the measured impropers of
    every residue whose chirality improper has those types."""
    measured = {}
    for chain in chains:
        for i, (c, atoms) in enumerate(chain):
            for l in CHIRAL.get(c, []):
                names = l.split()
                if all(n in atoms for n in names):
                    measured.setdefault((c, l), []).append(dihedral(*[atoms[n] for n in names]))
    by_type = {}
    for t, (code, line) in chiral_rows:
        by_type.setdefault(t, set()).add((code, line))
    rows = []
    for t in sorted(by_type):
        vals = [v for key in sorted(by_type[t]) for v in measured.get(key, [])]
        if len(vals) < 3:
            sys.exit("too few chirality measurements for %s" % (t,))
        m = mode_median(vals)
        # A robust spread (1.4826 x the median absolute deviation), so that
        # the few residues whose branch atoms the files name the other way
        # round do not widen it.
        spread = 1.4826 * median([abs(wrap(v - m)) for v in vals])
        k = min(300.0, (0.5431846 / math.radians(max(spread, 1.0))) ** 2)
        rows.append((t, m, k))
    return rows


# --------------------------------------------------------------------------
# Writers.

def f(value, width, decimals):
    return "%*.*f" % (width, decimals, value)


def write_topology(entries, patches, order_names, masses, types):
    lines = [
        "* Residue topology library of TESSARIN, in the layout its topology writer uses.",
        "* Generated by lib/tools/make_force_field.py: atoms, types, charges, bonds and",
        "* impropers of the CHARMM22 all-atom topology (Debian gromacs-data, charmm27.ff);",
        "* internal coordinates measured in shared/data/structures (see the generator).",
    ]
    for j, t in enumerate(types, start=1):
        if t in masses:
            lines.append("MASS  %4d %-4s %s" % (j, t, f(masses[t], 9, 3)))
    lines += ["DECL -CA", "DECL -C", "DECL -O", "DECL +N", "DECL +HN", "DECL +CA",
              "DEFA FIRS NTER LAST CTER", "AUTO ANGLES DIHE", ""]

    def feature_lines(key, groups, n):
        per_line = 12 // n
        for s in range(0, len(groups), per_line):
            refs = [r for g in groups[s:s + per_line] for r in g]
            lines.append(key + " " + "".join(r + " " for r in refs))

    for name in order_names:
        e = entries.get(name) or patches[name]
        lines.append("%-4s %-4s   %s" % ("PRES" if e.patch else "RESI", e.name, f(e.charge(), 9, 5)))
        for n, t, q in e.atoms:
            lines.append("ATOM %-4s %-4s %s" % (n, t, f(q, 10, 5)))
        if e.patch:
            for d in e.dele:
                lines.append("DELE ATOM %-4s" % d)
        feature_lines("BOND", e.bonds, 2)
        feature_lines("IMPR", e.impropers, 4)
        for refs, v in e.ics:
            lines.append("IC " + "".join("%-5s " % r for r in refs) + "".join(f(x, 10, 4) for x in v))
        if not e.patch:
            lines.append("PATC FIRS %-4s LAST %-4s" % (e.first, e.last))
        lines.append(" ")
    with open(os.path.join(LIB, "topology.lib"), "w") as out:
        out.write("\n".join(lines) + "\n")


def submodel_words(e, name, typ):
    """The words of one atom of an entry in submodels 1 to 7."""
    bare_name = bare(name)
    is_h = bare_name.startswith("H")
    polar = is_h and e.polar.get(name, False)
    main = bare_name in ("N", "CA", "C", "O", "OT1", "OT2")
    words = [typ,
             typ if (not is_h or polar) else "####",
             typ if not is_h else "####",
             typ if main or bare_name == "CB" else "####",
             typ if main else "####",
             typ if bare_name in ("N", "CA", "C") else "####",
             typ if bare_name == "CA" else "####"]
    return words


def write_submodels(entries, patches, order_names):
    lines = [
        "# Topology submodels. Generated by lib/tools/make_force_field.py.",
        "# After a RESI or PRES line (name in columns 6-9), one ATOM line per atom of",
        "# the entry, in the order of the topology library; word m is the atom's word",
        "# in submodel m, #### where the submodel omits the atom. Submodels:",
        "#   1 all atoms, 2 heavy atoms and polar hydrogens, 3 heavy atoms,",
        "#   4 N CA C O CB, 5 N CA C O, 6 N CA C, 7 CA (terminal oxygens with O).",
    ]
    for name in order_names:
        e = entries.get(name) or patches[name]
        lines.append("%-4s %-4s" % ("PRES" if e.patch else "RESI", e.name))
        lines.append("# " + " ".join(n for n, _, _ in e.atoms))
        for n, t, _ in e.atoms:
            lines.append("ATOM" + "".join(" %-4s" % w for w in submodel_words(e, n, t)))
    with open(os.path.join(LIB, "submodels.lib"), "w") as out:
        out.write("\n".join(l.rstrip() for l in lines) + "\n")


def write_parameters(rows, chiral, atomtypes, pairs, types):
    out_b, out_a, out_d, out_i = rows
    lines = [
        "* Parameter library of TESSARIN. Generated by lib/tools/make_force_field.py from",
        "* the CHARMM27 force field (Debian gromacs-data, charmm27.ff/ffbonded.itp and",
        "* ffnonbonded.itp), converted to A, kcal/mol and k (x - x0)^2; the chirality",
        "* impropers are measured in shared/data/structures (see the generator).",
        "",
        "BONDS",
        "!  types      kb          b0",
    ]
    for (a, b), (b0, kb) in out_b:
        lines.append("%-4s %-4s %s %s" % (a, b, f(kb, 10, 3), f(b0, 9, 4)))
    lines += ["", "ANGLES", "!  types           ktheta    theta0       kub       s0"]
    for (a, b, c), (t0, kt, ub0, kub) in out_a:
        line = "%-4s %-4s %-4s %s %s" % (a, b, c, f(kt, 9, 3), f(t0, 9, 3))
        if kub > 0.0:
            line += " %s %s" % (f(kub, 9, 3), f(ub0, 9, 5))
        lines.append(line)
    lines += ["", "DIHEDRALS", "!  types                 kchi     n    delta"]
    for (a, b, c, d), phase, k, mult in out_d:
        lines.append("%-4s %-4s %-4s %-4s %s %2d %s" % (a, b, c, d, f(k, 9, 4), mult, f(phase, 8, 2)))
    lines += ["", "IMPROPER", "!  types                 kpsi     n      psi0"]
    for (a, b, c, d), q0, kq in out_i:
        lines.append("%-4s %-4s %-4s %-4s %s  0 %s" % (a, b, c, d, f(kq, 9, 4), f(q0, 8, 2)))
    lines.append("! chirality impropers, measured")
    for (a, b, c, d), m, k in chiral:
        lines.append("%-4s %-4s %-4s %-4s %s  0 %s" % (a, b, c, d, f(k, 9, 4), f(m, 8, 2)))
    lines += ["", "NONBONDED NBXMOD 5 ATOM CDIEL SHIFT VATOM VDISTANCE VSWITCH -",
              "CUTNB 14.0 CTOFNB 12.0 CTONNB 10.0 EPS 1.0 E14FAC 1.0 WMIN 1.5",
              "!  type       eps     Rmin/2          eps14  Rmin14/2"]
    for t in types:
        mass, sigma, eps = atomtypes[t]
        sigma14, eps14 = pairs.get(t, (sigma, eps))
        half = lambda s: 10.0 * s * 2 ** (1 / 6) / 2.0
        lines.append("%-4s  0.0 %s %s  0.0 %s %s" % (t, f(-eps / KCAL, 9, 5), f(half(sigma), 8, 4),
                                                    f(-eps14 / KCAL, 9, 5), f(half(sigma14), 8, 4)))
    lines += ["", "END"]
    with open(os.path.join(LIB, "parameters.lib"), "w") as out:
        out.write("\n".join(lines) + "\n")
    return len(out_b), len(out_a), len(out_d), len(out_i) + len(chiral)


# --------------------------------------------------------------------------

def with_dihedral(values, dih):
    b1, t1, _, t2, b2 = values
    return (b1, t1, dih, t2, b2)


def place(a, b, c, length, theta, phi):
    """The point d with |cd| = length, angle b-c-d theta and dihedral a-b-c-d
    phi (degrees)."""
    bc = [c[k] - b[k] for k in range(3)]
    n = math.sqrt(sum(v * v for v in bc))
    e = [v / n for v in bc]
    ab = [b[k] - a[k] for k in range(3)]
    nn = [ab[1] * e[2] - ab[2] * e[1], ab[2] * e[0] - ab[0] * e[2], ab[0] * e[1] - ab[1] * e[0]]
    n = math.sqrt(sum(v * v for v in nn))
    nn = [v / n for v in nn]
    m = [nn[1] * e[2] - nn[2] * e[1], nn[2] * e[0] - nn[0] * e[2], nn[0] * e[1] - nn[1] * e[0]]
    t, p = math.radians(theta), math.radians(phi)
    d = [-length * math.cos(t), length * math.sin(t) * math.cos(p),
         length * math.sin(t) * math.sin(p)]
    return tuple(c[k] + d[0] * e[k] + d[1] * m[k] + d[2] * nn[k] for k in range(3))


def extend_main_chain(code, lines):
    """The main-chain lines of an extended chain: phi and psi of the beta
    sheet (PRO keeps its phi), O in the plane of psi, and the virtual CA line
    measured on four residues built from these lines."""
    if code != "P":
        lines["-C N CA C"] = with_dihedral(lines["-C N CA C"], EXTENDED_PHI)
    lines["N CA C +N"] = with_dihedral(lines["N CA C +N"], EXTENDED_PSI)
    lines["N CA C O"] = with_dihedral(lines["N CA C O"], wrap(EXTENDED_PSI + 180.0))
    c_n, ca_c_n = lines["N CA C +N"][4], lines["N CA C +N"][3]
    n_ca, c_n_ca, omega = lines["CA C +N +CA"][4], lines["CA C +N +CA"][3], lines["CA C +N +CA"][2]
    ca_c, n_ca_c, phi = lines["-C N CA C"][4], lines["-C N CA C"][3], lines["-C N CA C"][2]
    n, ca = (0.0, 0.0, 0.0), (n_ca, 0.0, 0.0)
    c = place((0.0, 1.0, 0.0), n, ca, ca_c, n_ca_c, 0.0)
    cas = [ca]
    for _ in range(3):
        n = place(n, ca, c, c_n, ca_c_n, EXTENDED_PSI)
        ca = place(ca, c, n, n_ca, c_n_ca, omega)
        c = place(c, n, ca, ca_c, n_ca_c, phi)
        cas.append(ca)
    # #CA +CA CA -CA of the second residue.
    lines["#CA +CA CA -CA"] = ic_values([cas[3], cas[2], cas[1], cas[0]], False)


def fill_ics(entries, patches, chains, params):
    for code in ORDER:
        e = entries[code]
        types = {n: t for n, t, _ in e.atoms}
        heavy_lines = BACKBONE + SIDE[code]
        measured = measure_lines(chains, code, heavy_lines, SIDE[code])
        extend_main_chain(code, measured)
        if code == "R":
            # NH1 and NH2 differ only by the naming convention: one length.
            nh1, nh2 = measured["CD NE CZ NH1"], measured["NH1 NE *CZ NH2"]
            cz_nh = 0.5 * (nh1[4] + nh2[4])
            measured["CD NE CZ NH1"] = nh1[:4] + (cz_nh,)
            measured["NH1 NE *CZ NH2"] = (cz_nh,) + nh2[1:4] + (cz_nh,)
        for l in heavy_lines:
            e.ics.append((l.split(), measured[l]))
        # GLY has no HA (its HA1 and HA2 are side-chain lines), PRO no HN.
        hs = {"G": BACKBONE_H[:1], "P": BACKBONE_H[1:]}.get(code, BACKBONE_H)
        for line, kind in hs + HYDROGENS[code]:
            e.ics.append((line.split(), ideal_values(chains, code, e, line, kind, params, types)))
        e.polar = polar_hydrogens(e)
    disu, npairs = measure_disulfides(chains)
    for name, p in patches.items():
        base = {"GLYP": "G", "PROP": "P"}.get(name, "A")
        types = {n: t for n, t, _ in entries[base].atoms}
        types.update({bare(n): t for n, t, _ in p.atoms})
        code = {"GLYP": "G", "PROP": "P"}.get(name)
        for line, kind in PATCH_IC[name]:
            if kind == "ss":
                p.ics.append((line.split(), disu[line]))
            else:
                p.ics.append((line.split(), ideal_values(chains, code, entries[base], line, kind,
                                                         params, types)))
        p.polar = polar_hydrogens(p, entries[base])
    return npairs


def polar_hydrogens(e, base=None):
    """Hydrogens bonded to N, O or S."""
    bonds = list(e.bonds) + (list(base.bonds) if base else [])
    out = {}
    for n, _, _ in e.atoms:
        if bare(n).startswith("H"):
            partners = [bare(b) for a, b in bonds if a == n] + [bare(a) for a, b in bonds if b == n]
            out[n] = any(p[0] in "NOS" for p in partners)
    return out


def main():
    global DATA
    if len(sys.argv) > 1:
        DATA = sys.argv[1]
    rtp = read_rtp()
    bonds, angles, dihedrals, impropers = read_bonded()
    atomtypes, pairs = read_nonbonded()
    params = (bonds, angles, dihedrals, impropers)
    chains = read_structures()
    entries = residue_entries(rtp)
    patches = patch_entries(rtp)
    npairs = fill_ics(entries, patches, chains, params)
    tuples = all_tuples(entries, patches)
    chirality = {(c, l) for c in CHIRAL for l in CHIRAL[c]}
    out_b, out_a, out_d, out_i, chiral = select_parameters(tuples, params, chirality)
    chiral_rows = chirality_rows(chiral, chains)
    types = list(RADIUS_TYPES)
    masses = {t: atomtypes[t][0] for t in types}
    order_names = [CRM[c] for c in ORDER] + ["NTER", "CTER", "DISU", "GLYP", "PROP"]
    by_name = {CRM[c]: entries[c] for c in ORDER}
    write_topology(by_name, patches, order_names, masses, types)
    write_submodels(by_name, patches, order_names)
    counts = write_parameters((out_b, out_a, out_d, out_i), chiral_rows, atomtypes, pairs, types)
    print("residues and patches: %d; disulfides measured: %d" % (len(order_names), npairs))
    print("parameter rows: %d bonds, %d angles, %d dihedrals, %d impropers" % counts)


if __name__ == "__main__":
    main()
