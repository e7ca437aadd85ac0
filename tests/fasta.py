"""FASTA reading shared by the Python checks and benchmarks."""


def read_fasta(path, titles=False):
    """The entries of a FASTA file as [name, sequence] pairs, in file order;
    with titles, the whole title line stands for the name."""
    seqs = []
    for line in open(path):
        line = line.strip()
        if line.startswith('>'):
            seqs.append([line[1:] if titles else line[1:].split()[0], ''])
        elif line and seqs:
            seqs[-1][1] += line
    return seqs
