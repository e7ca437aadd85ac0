#!/usr/bin/python3
"""Writes the loop library (a binary file of protein backbones that the
program memory-maps to find loop candidates) and the statistical potentials
that score loops (lib/loopstat.lib), both from one set of known structures.

Source: the structure database of Debian's promod3-data package
(/usr/share/promod3/loop_data/structure_db.dat; ProMod3, Apache-2.0,
copyright 2013-2020 SIB - Swiss Institute of Bioinformatics and Biozentrum -
University of Basel), 21,119 PDB chains with their backbone (N, CA, C, O
at 0.01 A), sequence and secondary-structure states, read through ProMod3's
Python API (promod3.loop.LoadStructureDB) by this script only: the program
neither links nor calls ProMod3. Only that database is read; no other data
file and no code of the package is used. Left out: every chain listed in
the exclusion file (default lib/tools/loop_exclusions.tsv, a copy of the
shared data's training_exclusions.tsv: every chain related to a protein on
which this project measures model quality), so that no benchmark figure is
measured on a protein the library or the potentials learnt from.

The loop library (--library FILE), version 1, all numbers little-endian:
  header, 32 bytes: the 8 characters "TESLOOPS", uint32 version (1),
    uint32 0x01020304 (byte order), uint32 chains, uint32 residues,
    uint32 coordinate scale (64: a coordinate is an int16 of 1/64 A),
    uint32 0;
  chains, 16 bytes each: uint32 first residue (0-based), uint32 residues,
    8 characters of name (PDB code, blank, chain; blank padded);
  CA coordinates, int16 x, y, z per residue (kept apart from the other
    atoms so that a search by anchor distance reads 6 bytes a residue);
  N and C coordinates, int16 x, y, z of N then of C per residue;
  residue types, one byte per residue: 0-19 for A C D E F G H I K L M N P Q
    R S T V W Y, 20 for any other;
  flags, one byte per residue: bit 0 the residue's C is bonded to the next
    residue's N (C-N below 2.0 A), bits 1-2 the secondary structure
    (0 coil, 1 helix: DSSP H G I, 2 strand: DSSP E B).
The coordinates of a chain are taken about its centre (a chain reaching
farther than 511 A from it is left out); O and CB are not stored: the
program places them from N, CA, C (O in the peptide plane, CB at the ideal
tetrahedral position), as the potentials below do.

The potentials (--potentials FILE, text): counted over the library's
chains, with O and CB placed as the program places them:
  TORSION: -ln P(phi, psi | residue type, next residue proline or not) on
    a 10-degree grid, shrunk toward the residue type's own table (and that
    toward all residues) by pseudo-counts;
  BACKBONE: pairs of N, CA, C, O, CB atoms of residues at least 3 apart,
    -ln (f(type pair, r) / f(r)) on 0.5 A bins over 0-10 A, f(r) the
    distribution of all pairs;
  CBCB: pairs of CB atoms (CA for glycine) of residues at least 3 apart by
    residue-type pair, -ln (f(a, b, r) / f(r)) on 1 A bins over 0-14 A;
  HBOND: main-chain N-H...O=C pairs of residues at least 3 apart with
    H...O below 3.0 A, H placed on the bisector of C(i-1)-N-CA at 1.01 A:
    -ln of the observed distribution over (H...O distance, cos N-H...O,
    cos H...O=C) divided by the share of the bin's volume, clipped at 0
    (a bin no better than chance adds nothing);
  PACKING: -ln (P(n | residue type) / P(n)) of the number n of CB atoms
    within 10 A of a residue's CB, in bins of 2.
Each table is preceded by its keyword line; lines starting with '#' are
comments. docs/files.md describes both formats.

Run (the package must be installed: scripts/make-loop-library.sh does it):
  /usr/bin/python3 lib/tools/make_loop_library.py --library lib/loops.bin
  /usr/bin/python3 lib/tools/make_loop_library.py --from-library lib/loops.bin \
      --every 7 --potentials lib/loopstat.lib
  options: --exclude FILE (the chains to leave out), --chains N (the first
  N kept chains only), --only ID... (these chains only, e.g. '1AKE A'; for
  test fixtures), --from-library FILE (read the chains of a loop library
  written before instead of the database: the same chains, with
  coordinates rounded to 1/64 A and coil for residues of unknown
  secondary structure), --every K (every K-th chain only).
The shipped lib/loopstat.lib is counted over every 7th chain of the loop
library (2,860 chains, 620,000 residues): the tables are then as smooth as
from all of them, and the counting takes minutes instead of an hour.
"""
import argparse
import math
import os
import struct
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
AA = 'ACDEFGHIKLMNPQRSTVWY'
AA_INDEX = {a: k for k, a in enumerate(AA)}
GLY, PRO = AA_INDEX['G'], AA_INDEX['P']
SCALE = 64
VERSION = 1
MAX_EXTENT = 511.0


# ------------------------------------------------------------------ reading

def read_exclusions(path):
    out = set()
    with open(path) as f:
        for line in f:
            cells = line.split()
            if len(cells) >= 2 and cells[0] != 'pdb_id':
                out.add((cells[0].upper(), cells[1]))
    return out


def chains(exclude, only=None, limit=None):
    """(name, sequence, dssp, N, CA, C arrays) of the database's chains that
    are not excluded."""
    from promod3 import loop  # the one use of the package
    db = loop.LoadStructureDB()
    kept = 0
    for k in range(db.GetNumCoords()):
        info = db.GetCoordInfo(k)
        key = (info.id.upper(), info.chain_name)
        if key in exclude:
            continue
        name = '%s %s' % key
        if only is not None and name not in only:
            continue
        bb = db.GetBackboneList(k)
        n = len(bb)
        if n < 3:
            continue
        xyz = np.array([[tuple(bb.GetN(i)), tuple(bb.GetCA(i)), tuple(bb.GetC(i))] for i in range(n)],
                       dtype=np.float64)
        yield name, db.GetSequence(k), db.GetDSSPStates(k), xyz[:, 0], xyz[:, 1], xyz[:, 2]
        kept += 1
        if limit is not None and kept >= limit:
            return


# ------------------------------------------------------------------ geometry

def unit(v):
    return v / np.linalg.norm(v, axis=-1, keepdims=True)


def place_cb(n, ca, c):
    """CB at the ideal tetrahedral position from N, CA, C (1.53 A)."""
    b = unit(ca - n)
    d = unit(ca - c)
    bis = unit(b + d)
    perp = unit(np.cross(n - ca, c - ca))
    return ca + 1.53 * (0.5773 * bis + 0.8165 * perp)


def place_o(ca, c, n_next):
    """O in the peptide plane, 1.23 A from C, opposite the bisector of the
    C-CA and C-N(next) bonds."""
    u = unit(unit(ca - c) + unit(n_next - c))
    return c - 1.23 * u


def place_h(c_prev, n, ca):
    """The amide H on the bisector of C(i-1)-N-CA, 1.01 A from N."""
    u = unit(unit(c_prev - n) + unit(ca - n))
    return n - 1.01 * u


def dihedral(p0, p1, p2, p3):
    b0, b1, b2 = p0 - p1, p2 - p1, p3 - p2
    b1n = unit(b1)
    v = b0 - np.sum(b0 * b1n, axis=-1, keepdims=True) * b1n
    w = b2 - np.sum(b2 * b1n, axis=-1, keepdims=True) * b1n
    x = np.sum(v * w, axis=-1)
    y = np.sum(np.cross(b1n, v) * w, axis=-1)
    return np.degrees(np.arctan2(y, x))


# ------------------------------------------------------------------ library

def library_chains(path):
    """The chains of a loop library file, as chains() gives them."""
    data = open(path, 'rb').read()
    if data[:8] != b'TESLOOPS':
        sys.exit('%s: not a loop library' % path)
    version, _, nchain, nres, scale, _ = struct.unpack('<IIIIII', data[8:32])
    if version != VERSION:
        sys.exit('%s: loop library version %d' % (path, version))
    pos = 32
    table = [struct.unpack('<II8s', data[pos + 16 * k:pos + 16 * k + 16]) for k in range(nchain)]
    pos += 16 * nchain
    ca = np.frombuffer(data, '<i2', nres * 3, pos).reshape(nres, 3) / float(scale)
    pos += 6 * nres
    nc = np.frombuffer(data, '<i2', nres * 6, pos).reshape(nres, 6) / float(scale)
    pos += 12 * nres
    aa = np.frombuffer(data, np.uint8, nres, pos)
    pos += nres
    flags = np.frombuffer(data, np.uint8, nres, pos)
    states = np.array(list('CHE '))
    for first, length, name in table:
        s = slice(first, first + length)
        seq = ''.join(AA[a] if a < 20 else 'X' for a in aa[s])
        dssp = ''.join(states[(flags[s] >> 1) & 3])
        yield name.decode().rstrip(), seq, dssp, nc[s, 0:3], ca[s], nc[s, 3:6]


def write_library(path, records):
    chains_bin, ca_all, nc_all, aa_all, fl_all = [], [], [], [], []
    first = 0
    for name, seq, dssp, n, ca, c in records:
        centre = ca.mean(0)
        if max(np.abs(n - centre).max(), np.abs(ca - centre).max(), np.abs(c - centre).max()) > MAX_EXTENT:
            continue
        length = len(ca)
        chains_bin.append(struct.pack('<II8s', first, length, name.encode()[:8].ljust(8)))
        q = lambda a: np.round((a - centre) * SCALE).astype('<i2')  # noqa: E731
        ca_all.append(q(ca))
        nc_all.append(np.concatenate([q(n), q(c)], axis=1))
        aa_all.append(np.array([AA_INDEX.get(a, 20) for a in seq], dtype=np.uint8))
        bonded = np.zeros(length, dtype=np.uint8)
        bonded[:-1] = np.linalg.norm(n[1:] - c[:-1], axis=1) < 2.0
        ss = np.array([1 if s in 'HGI' else 2 if s in 'EB' else 0 for s in dssp], dtype=np.uint8)
        fl_all.append(bonded | (ss << 1))
        first += length
    tmp = path + '.part'
    with open(tmp, 'wb') as f:
        f.write(b'TESLOOPS' + struct.pack('<IIIIII', VERSION, 0x01020304, len(chains_bin), first, SCALE, 0))
        f.write(b''.join(chains_bin))
        for arrays in (ca_all, nc_all, aa_all, fl_all):
            if arrays:
                f.write(np.concatenate(arrays).tobytes())
    os.replace(tmp, path)
    return len(chains_bin), first


# ------------------------------------------------------------------ potentials

TORSION_BINS = 36
BB_ATOMS = ('N', 'CA', 'C', 'O', 'CB')
BB_BIN, BB_NBIN = 0.5, 20
CB_BIN, CB_NBIN = 1.0, 14
HB_D = (1.5, 3.0, 6)      # H...O distance: from, to, bins
HB_COS = 4                # bins of each cosine over -1..1 (N-H...O: cos of the angle at H)
PACK_RADIUS, PACK_BIN, PACK_NBIN = 10.0, 2, 20
MIN_SEP = 3


class Counts:
    def __init__(self):
        self.tors = np.zeros((20, 2, TORSION_BINS, TORSION_BINS))
        self.bb = np.zeros((5, 5, BB_NBIN))
        self.cb = np.zeros((20, 20, CB_NBIN))
        self.hb = np.zeros((HB_D[2], HB_COS, HB_COS))
        self.pack = np.zeros((20, PACK_NBIN))

    def add(self, seq, n, ca, c):
        length = len(ca)
        aa = np.array([AA_INDEX.get(a, 20) for a in seq])
        bonded = np.linalg.norm(n[1:] - c[:-1], axis=1) < 2.0
        # Torsions of residues bonded on both sides.
        phi = dihedral(c[:-2], n[1:-1], ca[1:-1], c[1:-1])
        psi = dihedral(n[1:-1], ca[1:-1], c[1:-1], n[2:])
        ok = bonded[:-1] & bonded[1:] & (aa[1:-1] < 20)
        nextpro = (aa[2:] == PRO).astype(int)
        ib = lambda a: np.minimum(((a + 180.0) / 10.0).astype(int), TORSION_BINS - 1)  # noqa: E731
        np.add.at(self.tors, (aa[1:-1][ok], nextpro[ok], ib(phi[ok]), ib(psi[ok])), 1)
        # Atoms: N CA C O CB (O of the last residue and of a residue before a
        # break left out; CB of glycine left out of BACKBONE, its CA stands
        # for it in CBCB and PACKING).
        o = np.full_like(ca, np.nan)
        o[:-1] = place_o(ca[:-1], c[:-1], n[1:])
        o[:-1][~bonded] = np.nan
        cb = place_cb(n, ca, c)
        cbx = np.where((aa == GLY)[:, None], ca, cb)
        cb_bb = np.where((aa == GLY)[:, None], np.nan, cb)
        atoms = np.stack([n, ca, c, o, cb_bb], axis=1)          # length x 5 x 3
        idx = np.arange(length)
        sep = np.abs(idx[:, None] - idx[None, :])
        far = sep >= MIN_SEP
        dcb = np.linalg.norm(cbx[:, None] - cbx[None, :], axis=-1)
        # CB-CB by residue pair (each unordered pair once).
        iu, ju = np.nonzero(np.triu(far & (dcb < CB_NBIN * CB_BIN)) & (aa[:, None] < 20) & (aa[None, :] < 20))
        b = (dcb[iu, ju] / CB_BIN).astype(int)
        a1, a2 = np.minimum(aa[iu], aa[ju]), np.maximum(aa[iu], aa[ju])
        np.add.at(self.cb, (a1, a2, b), 1)
        # Backbone atom pairs, residues near enough (CB or CA within 16 A).
        near = np.triu(far & (dcb < 16.0))
        iu, ju = np.nonzero(near)
        if len(iu):
            d = np.linalg.norm(atoms[iu][:, :, None, :] - atoms[ju][:, None, :, :], axis=-1)  # p x 5 x 5
            valid = np.isfinite(d) & (d < BB_NBIN * BB_BIN)
            p, t1, t2 = np.nonzero(valid)
            bins = (d[p, t1, t2] / BB_BIN).astype(int)
            np.add.at(self.bb, (np.minimum(t1, t2), np.maximum(t1, t2), bins), 1)
        # Packing: CB neighbours within 10 A.
        cnt = (dcb < PACK_RADIUS).sum(1) - 1
        good = aa < 20
        np.add.at(self.pack, (aa[good], np.minimum(cnt[good] // PACK_BIN, PACK_NBIN - 1)), 1)
        # Hydrogen bonds: donors with a bonded previous residue (not proline).
        h = np.full_like(ca, np.nan)
        don = np.zeros(length, bool)
        don[1:] = bonded & (aa[1:] != PRO)
        h[1:] = place_h(c[:-1], n[1:], ca[1:])
        h[~don] = np.nan
        dho = np.linalg.norm(h[:, None] - o[None, :], axis=-1)
        with np.errstate(invalid='ignore'):
            cand = far & (dho < HB_D[1]) & (dho >= HB_D[0])
        di, ai = np.nonzero(cand)
        if len(di):
            vnh = unit(h[di] - n[di])
            vho = unit(o[ai] - h[di])
            voc = unit(c[ai] - o[ai])
            cos1 = np.sum(vnh * vho, axis=1)             # N-H...O: 1 when straight
            cos2 = np.sum(-vho * voc, axis=1)            # H...O=C angle at O: -cos
            step = (HB_D[1] - HB_D[0]) / HB_D[2]
            bd = np.minimum(((dho[di, ai] - HB_D[0]) / step).astype(int), HB_D[2] - 1)
            b1 = np.minimum(((cos1 + 1.0) / 2.0 * HB_COS).astype(int), HB_COS - 1)
            b2 = np.minimum(((cos2 + 1.0) / 2.0 * HB_COS).astype(int), HB_COS - 1)
            np.add.at(self.hb, (bd, b1, b2), 1)


def neg_log(p):
    return -np.log(np.maximum(p, 1e-12))


def shrink(counts, prior, strength):
    """Distribution of counts (last axes) shrunk toward prior by strength
    pseudo-counts."""
    total = counts.sum(axis=(-2, -1), keepdims=True) if counts.ndim > 1 else counts.sum()
    return (counts + strength * prior) / (total + strength)


# Energies are capped: beyond it a bin was seen too seldom for its value to
# mean more than "hardly ever".
CAP = 8.0
# A pair bin seen fewer times than this, where the distribution of all pairs
# is as sparse, is an overlap no structure has: it takes the cap.
RARE = 20


def pair_energy(c, ref, total):
    """-ln (f(r) / f_ref(r)) of one pair's counts c, shrunk toward the
    reference; bins that neither the pair nor the reference fill take the
    cap."""
    e = neg_log((c + 50.0 * ref) / (c.sum() + 50.0) / ref)
    e[(c < RARE) & (total < RARE * 100)] = CAP
    return np.minimum(e, CAP)


def potentials(cnt):
    out = {}
    # Torsion: all residues -> residue type -> residue type before proline.
    allp = cnt.tors.sum(axis=(0, 1)) + 1.0
    allp /= allp.sum()
    tors = np.zeros_like(cnt.tors)
    for a in range(20):
        own = cnt.tors[a].sum(0)
        pa = (own + 200.0 * allp) / (own.sum() + 200.0)
        for ctx in range(2):
            tors[a, ctx] = np.minimum(neg_log((cnt.tors[a, ctx] + 100.0 * pa) / (cnt.tors[a, ctx].sum() + 100.0)),
                                      CAP + 4.0)
    out['tors'] = tors
    # Backbone pairs against the distribution of all pairs.
    total = cnt.bb.sum(axis=(0, 1))
    ref = (total + 1.0) / (total + 1.0).sum()
    bb = np.zeros_like(cnt.bb)
    for t1 in range(5):
        for t2 in range(t1, 5):
            bb[t1, t2] = pair_energy(cnt.bb[t1, t2], ref, total)
            bb[t2, t1] = bb[t1, t2]
    out['bb'] = bb
    total = cnt.cb.sum(axis=(0, 1))
    ref = (total + 1.0) / (total + 1.0).sum()
    cb = np.zeros_like(cnt.cb)
    for a in range(20):
        for b in range(a, 20):
            cb[a, b] = pair_energy(cnt.cb[a, b], ref, total)
            cb[b, a] = cb[a, b]
    out['cb'] = cb
    # Hydrogen bonds against the bins' share of volume.
    lo, hi, nd = HB_D
    edges = np.linspace(lo, hi, nd + 1)
    shell = edges[1:] ** 3 - edges[:-1] ** 3
    vol = shell[:, None, None] * np.ones((1, HB_COS, HB_COS))
    vol /= vol.sum()
    obs = (cnt.hb + 1.0) / (cnt.hb.sum() + cnt.hb.size)
    out['hb'] = np.minimum(neg_log(obs / vol), 0.0)
    ref = cnt.pack.sum(0) + 1.0
    ref /= ref.sum()
    pack = np.zeros_like(cnt.pack)
    for a in range(20):
        c = cnt.pack[a]
        pack[a] = neg_log((c + 20.0 * ref) / (c.sum() + 20.0) / ref)
    out['pack'] = pack
    return out


def fmt(values):
    return ' '.join('%.3f' % v for v in values)


def write_potentials(path, pot, nchains, nres, exclusions, command):
    lines = [
        'LOOPSTAT 1',
        '# Statistical potentials of protein backbones for scoring loops, written by',
        '# lib/tools/make_loop_library.py %s' % command,
        '# from %d chains (%d residues) of the structure database of Debian' % (nchains, nres),
        '# promod3-data (Apache-2.0; lib/NOTICE), less the %d chains of' % exclusions,
        '# lib/tools/loop_exclusions.tsv. Energies are -ln of probability ratios.',
        '# TORSION type context: phi rows (-180..180 by 10), psi columns; context 0',
        '# any next residue, 1 next residue proline.',
        'TORSION_BINS %d' % TORSION_BINS,
    ]
    for a in range(20):
        for ctx in range(2):
            lines.append('TORSION %s %d' % (AA[a], ctx))
            for row in pot['tors'][a, ctx]:
                lines.append(fmt(row))
    lines.append('# BACKBONE atom atom: 0.5 A bins from 0 A; atoms N CA C O CB.')
    lines.append('BACKBONE_BINS %d %.2f' % (BB_NBIN, BB_BIN))
    for t1 in range(5):
        for t2 in range(t1, 5):
            lines.append('BACKBONE %s %s %s' % (BB_ATOMS[t1], BB_ATOMS[t2], fmt(pot['bb'][t1, t2])))
    lines.append('# CBCB type type: 1 A bins from 0 A (CA for glycine).')
    lines.append('CBCB_BINS %d %.2f' % (CB_NBIN, CB_BIN))
    for a in range(20):
        for b in range(a, 20):
            lines.append('CBCB %s %s %s' % (AA[a], AA[b], fmt(pot['cb'][a, b])))
    lines.append('# HBOND distance-bin: H...O %.1f-%.1f A in %d bins; per line %d x %d values,'
                 % (HB_D[0], HB_D[1], HB_D[2], HB_COS, HB_COS))
    lines.append('# cos N-H...O bins (-1..1) by rows, cos of H...O=C bins by columns.')
    lines.append('HBOND_BINS %d %.2f %.2f %d' % (HB_D[2], HB_D[0], HB_D[1], HB_COS))
    for d in range(HB_D[2]):
        lines.append('HBOND %d %s' % (d, fmt(pot['hb'][d].ravel())))
    lines.append('# PACKING type: CB atoms within %.0f A of the CB, bins of %d.' % (PACK_RADIUS, PACK_BIN))
    lines.append('PACKING_BINS %d %d %.1f' % (PACK_NBIN, PACK_BIN, PACK_RADIUS))
    for a in range(20):
        lines.append('PACKING %s %s' % (AA[a], fmt(pot['pack'][a])))
    lines.append('END')
    with open(path + '.part', 'w') as f:
        f.write('\n'.join(lines) + '\n')
    os.replace(path + '.part', path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--library')
    ap.add_argument('--potentials')
    ap.add_argument('--exclude', default=os.path.join(HERE, 'loop_exclusions.tsv'))
    ap.add_argument('--chains', type=int)
    ap.add_argument('--only', nargs='+')
    ap.add_argument('--from-library')
    ap.add_argument('--every', type=int, default=1)
    args = ap.parse_args()
    if not args.library and not args.potentials:
        ap.error('name --library FILE, --potentials FILE or both')
    exclude = read_exclusions(args.exclude)
    start = time.time()
    if args.from_library:
        source = library_chains(args.from_library)
    else:
        source = chains(exclude, set(args.only) if args.only else None, args.chains)
    records = [r for k, r in enumerate(source) if k % max(1, args.every) == 0]
    sys.stderr.write('%d chains read in %.0f s\n' % (len(records), time.time() - start))
    if args.library:
        nch, nres = write_library(args.library, records)
        sys.stderr.write('%s: %d chains, %d residues\n' % (args.library, nch, nres))
    if args.potentials:
        cnt = Counts()
        for _, seq, _, n, ca, c in records:
            cnt.add(seq, n, ca, c)
        write_potentials(args.potentials, potentials(cnt), len(records),
                         sum(len(r[4]) for r in records), len(exclude),
                         ' '.join(sys.argv[1:]).replace(os.path.dirname(HERE) + '/', 'lib/'))
        sys.stderr.write('%s written in %.0f s\n' % (args.potentials, time.time() - start))


if __name__ == '__main__':
    main()
