#!/usr/bin/python3
"""Writes the PIR alignments of real globin and lysozyme sequences used by the
alignment tests. Sequences come from the ATOM records of the shared test
structures (sequences/structures_atom.fasta); each sequence is aligned to the
first one of its group (global, BLOSUM62, gap open 10, extension 0.5) and the
pairwise alignments are merged into one by the first sequence.

Run once; the output is checked in:
    /usr/bin/python3 make_alignments.py ../../../../shared/data/sequences/structures_atom.fasta
"""
import sys
from Bio import SeqIO
from Bio.Align import PairwiseAligner, substitution_matrices

seqs = {r.id: str(r.seq) for r in SeqIO.parse(sys.argv[1], "fasta")}

aligner = PairwiseAligner()
aligner.substitution_matrix = substitution_matrices.load("BLOSUM62")
aligner.open_gap_score = -10
aligner.extend_gap_score = -0.5
aligner.mode = "global"


def star(ids):
    anchor = seqs[ids[0]]
    n = len(anchor)
    per = []  # for each other sequence: inserts before anchor residue i, char at i
    for other in ids[1:]:
        aln = aligner.align(anchor, seqs[other])[0]
        a, b = aln[0], aln[1]
        ins = [""] * (n + 1)
        at = ["-"] * n
        i = 0
        for ca, cb in zip(a, b):
            if ca == "-":
                ins[i] += cb
            else:
                at[i] = cb
                i += 1
        per.append((ins, at))
    width = [max(len(p[0][i]) for p in per) for i in range(n + 1)]
    rows = []
    row = ""
    for i in range(n + 1):
        row += "-" * width[i]
        if i < n:
            row += anchor[i]
    rows.append(row)
    for ins, at in per:
        row = ""
        for i in range(n + 1):
            row += ins[i] + "-" * (width[i] - len(ins[i]))
            if i < n:
                row += at[i]
        rows.append(row)
    return rows


def wrap(s):
    lines = [s[k:k + 75] for k in range(0, len(s), 75)]
    lines[-1] += "*"
    return "\n".join(lines)


def write(name, comment, entries):
    rows = star([e[1] for e in entries])
    with open(name, "w") as out:
        out.write(comment + "\n")
        for (code, _, header), row in zip(entries, rows):
            out.write(f">P1;{code}\n{header}\n{wrap(row)}\n")


write("globin.ali", "C; globins: human haemoglobin alpha chains and sperm whale myoglobin",
      [("4hhba", "4HHB:A", "structureX:4HHB:1:A:141:A:deoxyhaemoglobin alpha:human: 1.74: 0.16"),
       ("1hhoa", "1HHO:A", "structureX:1HHO:.:A:.:A:oxyhaemoglobin alpha:human: 2.10:-1.00"),
       ("1a6m", "1A6M:A", "structureX:1A6M:.:A:.:A:oxy-myoglobin:sperm whale: 1.00:-1.00"),
       ("target", "2HHB:A", "sequence:target:::::haemoglobin alpha to model:human:-1.00:-1.00")])
write("lysozyme.ali", "C; c-type lysozymes: hen, turkey and human",
      [("4lzt", "4LZT:A", "structureX:4LZT:1:A:129:A:lysozyme:hen egg-white: 0.95:-1.00"),
       ("135l", "135L:A", "structureX:135L:.:A:.:A:lysozyme:turkey egg-white: 1.30:-1.00"),
       ("1lz1", "1LZ1:A", "sequence:1LZ1:::::lysozyme:human:-1.00:-1.00")])
