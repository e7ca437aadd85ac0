#!/usr/bin/python3
"""A sequence search writes the same log whatever the number of threads.

The first 3,000 UniProt sequences of the shared data are searched with a
real query of 360 residues in each way the search ranks: by shuffles (every
shuffled score in the log), by the window z-scores alone (the identities of
every chain), in the list's order, locally and globally in a band. The run
with TESSARIN_THREADS = 1 (one thread), 3, and unset (every core) must write
the same log, byte for byte apart from the run's times; a value that is not
a number of threads gives message 650 and then the same results.

usage: search_threads_test.py PROGRAM LIBS_LIB DATA_DIR WORK
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fasta import read_fasta  # noqa: E402
from run_script_test import first_difference, mask  # noqa: E402

CHAINS = 3000
SCRIPT = """SET OUTPUT_CONTROL = 1 1 1 1 0
SET METRIC_FILE = '${LIB}/blosum62.sim', GAP_PENALTIES_UV = -11 -1, SIGNIF_CUTOFF = 1.0E9 0.0
SET FILE = 'q.ali', ALIGN_CODES = 'q', CHAIN_LIST_FILE = 'db.list', SEQUENCE_DATABASE = 'db.seq'
SET CHAINS_LISTED = 30, LOCAL_ALIGNMENT = ON, DIAGONAL = 99999
SEQUENCE_SEARCH LENGTH_SIGNIFICANCE = ON, RANDOMIZATIONS = 10, RANDOMIZE_CUTOFF = 3.0, OUTPUT = 'VERY_LONG'
SEQUENCE_SEARCH LENGTH_SIGNIFICANCE = ON, RANDOMIZATIONS = 0, OUTPUT = ''
SEQUENCE_SEARCH LENGTH_SIGNIFICANCE = OFF, RANDOMIZATIONS = 0
SEQUENCE_SEARCH LOCAL_ALIGNMENT = OFF, DIAGONAL = 100, LENGTH_SIGNIFICANCE = ON, RANDOMIZATIONS = 6
"""


def write_pir(f, code, seq):
    f.write('>P1;%s\nsequence:%s:::::::0.00: 0.00\n' % (code, code))
    for k in range(0, len(seq), 75):
        f.write(seq[k:k + 75] + '\n')
    f.write('*\n')


def main():
    program, libs_lib, data, work = [os.path.abspath(a) for a in sys.argv[1:5]]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    seqdir = os.path.join(data, 'sequences')
    db = read_fasta(os.path.join(seqdir, 'uniprot_20000_mmseqs2_example_DB.fasta'))[:CHAINS]
    with open(os.path.join(work, 'db.seq'), 'w') as f:
        for i, (_, s) in enumerate(db):
            write_pir(f, 'S%05d' % (i + 1), s)
    with open(os.path.join(work, 'db.list'), 'w') as f:
        f.write(''.join('S%05d\n' % (i + 1) for i in range(len(db))))
    queries = read_fasta(os.path.join(seqdir, 'uniprot_500_mmseqs2_example_QUERY.fasta'))
    query = next(s for _, s in queries if len(s) == 360)
    with open(os.path.join(work, 'q.ali'), 'w') as f:
        write_pir(f, 'q', query)
    with open(os.path.join(work, 'script.top'), 'w') as f:
        f.write(SCRIPT)

    def run(threads):
        env = dict(os.environ, LIBS_LIB6v1=libs_lib)
        env.pop('TESSARIN_THREADS', None)
        if threads is not None:
            env['TESSARIN_THREADS'] = threads
        p = subprocess.run([program, 'script.top'], cwd=work, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=600)
        if p.returncode != 0:
            sys.exit('run with TESSARIN_THREADS=%s ended with status %d:\n%s' % (
                threads, p.returncode, p.stdout.decode('latin-1')[-3000:]))
        return mask(p.stdout.decode('latin-1'), [])

    failures = []
    one = run('1')
    if one.count('RELATED_SEQUENCES') != 4 or 'randomization score' not in one:
        failures.append('the one-thread run lacks its tables')
    for threads in ('3', None):
        diff = first_difference(one, run(threads))
        if diff:
            failures.append('TESSARIN_THREADS=%s differs from one thread at %s' % (threads, diff))
    bad = run('two').split('\n')
    warned = [ln for ln in bad if '_650' in ln]
    if len(warned) != 4 or 'two' not in warned[0]:
        failures.append('TESSARIN_THREADS=two: message 650 not written once per search: %r' % warned)
    diff = first_difference(one, '\n'.join(ln for ln in bad if '_650' not in ln))
    if diff:
        failures.append('TESSARIN_THREADS=two differs from one thread at %s' % diff)
    if failures:
        print('FAILED\n' + '\n'.join(failures))
        return 1
    print('ok')
    return 0


if __name__ == '__main__':
    sys.exit(main())
