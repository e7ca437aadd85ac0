#!/usr/bin/python3
"""SEQUENCE_SEARCH side by side with ssearch36 (Debian fasta3) on the shared
UniProt database of 20,000 sequences: speed, scores, ranking, families found,
and the false-positive rate of the shuffle z-scores.

Both programs use BLOSUM62 (ssearch36 reads the very file the program's
matrix was made from) and the same gaps: ssearch36 -f -11 -g -1 and
GAP_PENALTIES_UV = -11 -1 (a gap of length L costs 11 + L), local alignment
over the whole matrix (LOCAL_ALIGNMENT = ON, DIAGONAL = 99999).

1. Speed: cells per second of the search kernel (bench/search_bench, one
   core, processor seconds, scores of every database sequence) against
   ssearch36 -T 1's own scan time and its whole process's processor seconds
   (start-up and database reading included). With --repeat N every query is
   measured N times (the kernel one round each time) and the medians are
   reported.
2. Scores: the kernel's score of every database sequence against the query
   equals ssearch36's Smith-Waterman score.
3. Ranking: the 50 chains SEQUENCE_SEARCH lists (ranked by the shuffle
   z-score SIGNI, RANDOMIZATIONS = 10, with the window z-scores limiting the
   shuffles to chains whose SIGNI3 is above 3) against ssearch36's 50 best by
   E-value; also the 50 best by score. Families found: the protein names
   (the UniProt description without OS=...) among the 50, and, for the
   structure queries, the members of the query's family.
4. False positives: shuffled queries (unrelated to every chain) against the
   first 2,000 chains, every chain shuffled RANDOMIZATIONS = 20 times; the
   fraction of chains whose SIGNI passes the selection cutoff
   SIGNIF_CUTOFF(1) = 4.0 (and 3.0, 5.0), beside the tail of a normal and of
   an extreme-value (Gumbel) distribution at that z.

With --whole only the whole processes are timed (wall clock, runs of the two
programs alternated, medians of --repeat runs, 5 by default): SEQUENCE_SEARCH
of the 360-residue query of the query file against the 20,000 sequences
(the database read from its PIR file included), ranked with
LENGTH_SIGNIFICANCE = ON and RANDOMIZATIONS = 10, and the same with no
shuffles, on one core (TESSARIN_THREADS = 1) and on every core (the
default), beside ssearch36 -T 1 and ssearch36 with its default threads on
the same query and database (FASTA). With --threads 1,2,4,6 the searches
run with those thread counts instead (TESSARIN_THREADS = N beside
ssearch36 -T N; "default" for the defaults). Each row also gives the
processor seconds (user and system) of both processes. With --before DIR
the tessarin of another build (an earlier version) runs too, alternated
with the others, in a column of its own.

With --side-by-side the ranked search (LENGTH_SIGNIFICANCE = ON,
RANDOMIZATIONS = 10, RANDOMIZE_CUTOFF = 3.0, 50 chains listed) runs beside
ssearch36 on queries of about 100, 150, 340, 500 and 1,000 residues (--lengths;
the query file's sequence nearest each length), with each thread count of
--threads (default 1,8: TESSARIN_THREADS = N beside ssearch36 -T N), the
two programs alternated, --repeat runs each (5 by default): medians of the
wall and processor seconds and of the peak memory of each, and the median
of the ratios of the runs paired in turn. Then the hits: the chains
ssearch36 finds below an E-value of 0.001, against the chains the search
lists (among its 50, and among as many first places as ssearch36 has such
hits); with --before DIR, also whether the other build writes the same
table (and whether any of the runs' tables differ from the first).

usage: search_bench.py [--build DIR] [--data DIR] [--work DIR]
                       [--queries N] [--fpr-queries N] [--fpr-chains N]
                       [--repeat N] [--speed-only] [--whole] [--threads LIST]
                       [--before DIR] [--side-by-side] [--lengths LIST]
"""
import argparse
import math
import os
import random
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../tests'))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fasta import read_fasta  # noqa: E402
from bench_timing import measured  # noqa: E402

# The BLOSUM62 file lib/blosum62.sim was made from: ssearch36 reads it too,
# so that both programs score X alike (ssearch36's built-in copy differs there).
MATRIX = '/usr/share/ncbi/data/BLOSUM62'
SIGNIFICANT_E = 1e-3
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

# Structure chains of the shared data and words naming their family in the
# UniProt descriptions.
FAMILY_QUERIES = [
    ('4HHB:A', 'globin', r'globin'),
    ('4LZT:A', 'lysozyme C', r'lysozyme|lactalbumin'),
    ('2TGA:A', 'trypsin-like', r'trypsin|chymotrypsin|elastase|serine protease|kallikrein|granzyme|coagulation factor|plasminogen'),
    ('1HRC:A', 'cytochrome c', r'cytochrome c\b'),
    ('2TRX:A', 'thioredoxin fold', r'thioredoxin|glutaredoxin'),
    ('1PPN:A', 'papain-like', r'papain|cathepsin|cysteine protease|cysteine proteinase'),
    ('1JAS:A', 'E2 enzymes', r'ubiquitin-conjugating|ubiquitin conjugating|E2 '),
    ('1XNB:A', 'GH11 xylanase', r'xylanase'),
]


def description(title):
    """The protein name of a UniProt title: after the id, before OS=."""
    words = title.split(' ', 1)
    text = words[1] if len(words) > 1 else ''
    return text.split(' OS=')[0].strip()


def write_pir(f, code, seq):
    f.write('>P1;%s\nsequence:%s:::::::0.00: 0.00\n' % (code, code))
    for k in range(0, len(seq), 75):
        f.write(seq[k:k + 75] + '\n')
    f.write('*\n')


def run(cmd, **kw):
    t0 = time.perf_counter()
    p = subprocess.run(cmd, capture_output=True, text=True, **kw)
    return p, time.perf_counter() - t0


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def table_rows(log):
    """The tables of the searches of a log: a list (one per search) of rows
    (rank, code, score, signi)."""
    tables = []
    lines = log.split('\n')
    i = 0
    while i < len(lines):
        if lines[i].startswith('RELATED_SEQUENCES'):
            rows = []
            i += 4
            while i < len(lines) and re.match(r'^ *\d+ ', lines[i]) and len(lines[i]) >= 79:
                ln = lines[i]
                rows.append((int(ln[0:4]), ln[16:23].strip(), float(ln[49:58]), float(ln[58:65])))
                i += 1
            tables.append(rows)
        i += 1
    return tables


def ssearch(query_fa, db_fa, best):
    """ssearch36 -T 1: (hits in E-value order as (name, s-w score, E),
    scan seconds, process processor seconds)."""
    cpu0 = children_cpu()
    p, _ = run(['ssearch36', '-T', '1', '-s', MATRIX, '-f', '-11', '-g', '-1', '-q',
                   '-b', str(best), '-E', '1e9', '-d', '0', query_fa, db_fa])
    if p.returncode != 0:
        sys.exit('ssearch36 failed: ' + p.stderr)
    hits, scan, on = [], None, False
    for line in p.stdout.split('\n'):
        if line.startswith('The best scores are:'):
            on = True
            continue
        if on:
            m = re.match(r'^(\S+) .*\(\s*\d+\)\s+(\d+)\s+\S+\s+(\S+)$', line)
            if m:
                hits.append((m.group(1), int(m.group(2)), float(m.group(3))))
                continue
            if hits:
                on = False
        m = re.search(r'Scan time:\s+([\d.]+)', line)
        if m:
            scan = float(m.group(1))
    return hits, scan, children_cpu() - cpu0


def timed(cmd, **kw):
    """run(cmd) with its processor seconds: (process, wall, cpu)."""
    cpu0 = children_cpu()
    p, secs = run(cmd, **kw)
    return p, secs, children_cpu() - cpu0


def whole_processes(tessarin, env, work, seqs, db_fa, qs, repeat, thread_counts, before=None):
    """The table of --whole: whole-process seconds of the ranked searches
    with each thread count (None: the defaults), beside ssearch36; before:
    (tessarin, env) of an earlier build, timed alongside."""
    query = next(s for s in qs if len(s) == 360)
    with open(os.path.join(work, 'w.fa'), 'w') as f:
        f.write('>w360\n%s\n' % query)
    with open(os.path.join(work, 'w.ali'), 'w') as f:
        write_pir(f, 'w', query)
    head = ("SET OUTPUT_CONTROL = 1 1 1 1 0\n"
            "SET METRIC_FILE = '${LIB}/blosum62.sim', GAP_PENALTIES_UV = -11 -1, "
            "LOCAL_ALIGNMENT = ON, DIAGONAL = 99999, OUTPUT = '', SIGNIF_CUTOFF = 1.0E9 0.0\n"
            "SEQUENCE_SEARCH FILE = 'w.ali', ALIGN_CODES = 'w', CHAIN_LIST_FILE = 'db.list', "
            "SEQUENCE_DATABASE = 'db.seq', CHAINS_LISTED = 50, LENGTH_SIGNIFICANCE = ON, ")
    scripts = {'shuffles': head + 'RANDOMIZATIONS = 10, RANDOMIZE_CUTOFF = 3.0\n',
               'no shuffles': head + 'RANDOMIZATIONS = 0\n'}
    for name, text in scripts.items():
        with open(os.path.join(work, 'w_%s.top' % name.replace(' ', '_')), 'w') as f:
            f.write(text)
    ss = ['ssearch36', '-s', MATRIX, '-f', '-11', '-g', '-1', '-q', '-b', '50', '-d', '0',
          os.path.join(work, 'w.fa'), db_fa]
    cores = len(os.sched_getaffinity(0))
    runs = {}
    builds = [('', tessarin, env)] + ([('before',) + before] if before else [])
    for _ in range(max(repeat, 1)):
        for threads in thread_counts:
            for name in scripts:
                for which, program, program_env in builds:
                    e = dict(program_env)
                    e.pop('TESSARIN_THREADS', None)
                    if threads:
                        e['TESSARIN_THREADS'] = threads
                    p, secs, cpu = timed([program, 'w_%s.top' % name.replace(' ', '_')], cwd=work, env=e)
                    if p.returncode != 0 or 'RELATED_SEQUENCES' not in p.stdout:
                        sys.exit('SEQUENCE_SEARCH failed:\n' + p.stdout[-3000:])
                    runs.setdefault((which, name, threads), []).append((secs, cpu))
            p, secs, cpu = timed(ss[:1] + (['-T', threads] if threads else []) + ss[1:])
            if p.returncode != 0:
                sys.exit('ssearch36 failed: ' + p.stderr)
            runs.setdefault(('ssearch36', threads), []).append((secs, cpu))
    print('Whole processes, 360-residue query against %d sequences (seconds, medians of %d runs;'
          ' wall clock, then processor seconds)' % (len(seqs), max(repeat, 1)))
    print('| search | threads |%s TESSARIN | ssearch36 | ratio | TESSARIN cpu | ssearch36 cpu | ratio |'
          % (' before | ratio |' if before else ''))
    print('|---|---|---|---|---|---|---|---|' + ('---|---|' if before else ''))
    for name in scripts:
        for threads in thread_counts:
            ours = [statistics.median(x[i] for x in runs[('', name, threads)]) for i in (0, 1)]
            peer = [statistics.median(x[i] for x in runs[('ssearch36', threads)]) for i in (0, 1)]
            if threads == '1':
                label = '1 (TESSARIN_THREADS=1, -T 1)'
            elif threads:
                label = threads
            else:
                label = '%d (defaults)' % cores
            old = ''
            if before:
                secs = statistics.median(x[0] for x in runs[('before', name, threads)])
                old = ' %.3f | %.2f |' % (secs, secs / peer[0])
            print('| LENGTH_SIGNIFICANCE ON, %s | %s |%s %.3f | %.3f | %.2f | %.3f | %.3f | %.2f |' % (
                '10 shuffles' if name == 'shuffles' else 'no shuffles', label, old, ours[0], peer[0],
                ours[0] / peer[0], ours[1], peer[1], ours[1] / peer[1]))


def side_by_side(tessarin, env, work, db_fa, qn, qs, code_of, lengths, thread_counts, repeat, before):
    """The table of --side-by-side: the ranked search beside ssearch36 on
    queries of the lengths given, with each thread count, then the hits
    below E 0.001 of each query."""
    queries = []
    for want in lengths:
        k = min(range(len(qs)), key=lambda i: (abs(len(qs[i]) - want), i))
        name = qn[k].split(' ', 1)[0]
        tag = 'L%d' % len(qs[k])
        with open(os.path.join(work, tag + '.fa'), 'w') as f:
            f.write('>%s\n%s\n' % (name, qs[k]))
        with open(os.path.join(work, tag + '.ali'), 'w') as f:
            write_pir(f, tag, qs[k])
        with open(os.path.join(work, tag + '.top'), 'w') as f:
            f.write("SET OUTPUT_CONTROL = 1 1 1 1 0\n"
                    "SET METRIC_FILE = '${LIB}/blosum62.sim', GAP_PENALTIES_UV = -11 -1, "
                    "LOCAL_ALIGNMENT = ON, DIAGONAL = 99999, OUTPUT = '', SIGNIF_CUTOFF = 1.0E9 0.0\n"
                    "SEQUENCE_SEARCH FILE = '%s.ali', ALIGN_CODES = '%s', CHAIN_LIST_FILE = 'db.list', "
                    "SEQUENCE_DATABASE = 'db.seq', CHAINS_LISTED = 50, LENGTH_SIGNIFICANCE = ON, "
                    "RANDOMIZATIONS = 10, RANDOMIZE_CUTOFF = 3.0\n" % (tag, tag))
        queries.append((tag, name, len(qs[k])))

    def ours(program, program_env, tag, threads):
        e = dict(program_env, TESSARIN_THREADS=threads)
        r = measured([program, tag + '.top'], cwd=work, env=e)
        if r[3] != 0 or 'RELATED_SEQUENCES' not in r[4]:
            sys.exit('SEQUENCE_SEARCH failed:\n' + r[4][-3000:])
        return r

    def peer(tag, threads, extra=()):
        r = measured(['ssearch36', '-T', threads, '-s', MATRIX, '-f', '-11', '-g', '-1', '-q', '-d', '0']
                     + list(extra) + [os.path.join(work, tag + '.fa'), db_fa], cwd=work)
        if r[3] != 0:
            sys.exit('ssearch36 failed on %s' % tag)
        return r

    print('Side by side: the ranked search (LENGTH_SIGNIFICANCE ON, 10 shuffles, RANDOMIZE_CUTOFF 3.0, '
          '50 listed) and ssearch36 (-b 50 -d 0), the whole processes alternated, medians of %d runs; '
          'ratio: median of the paired ratios TESSARIN / ssearch36' % repeat)
    print('| query | residues | threads | wall TESSARIN | wall ssearch36 | ratio | cpu TESSARIN | '
          'cpu ssearch36 | ratio | peak MB TESSARIN / ssearch36 |')
    print('|---|---|---|---|---|---|---|---|---|---|')
    tables = {}
    for tag, name, n in queries:
        for threads in thread_counts:
            a, b = [], []
            for _ in range(repeat):
                a.append(ours(tessarin, env, tag, threads))
                b.append(peer(tag, threads, ('-b', '50')))
            tables.setdefault(tag, []).extend(table_rows(r[4])[0] for r in a)
            med = statistics.median
            print('| %s | %d | %s | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f | %.1f / %.1f |' % (
                name, n, threads, med(x[0] for x in a), med(x[0] for x in b),
                med(x[0] / y[0] for x, y in zip(a, b)), med(x[1] for x in a), med(x[1] for x in b),
                med(x[1] / y[1] for x, y in zip(a, b)), med(x[2] for x in a), med(x[2] for x in b)))

    print('\nHits below E 0.001 (ssearch36 -E 0.001): how many SEQUENCE_SEARCH lists among its 50 and '
          'among its first k (k: the number of such hits)%s' % (
              '; same table: the run of the build given by --before writes the same table' if before else ''))
    print('| query | residues | E < 0.001 (ssearch36) | listed in the 50 | in the first k | '
          'runs with one table |%s' % (' same table |' if before else ''))
    print('|---|---|---|---|---|---|' + ('---|' if before else ''))
    for tag, name, n in queries:
        out = peer(tag, thread_counts[-1], ('-b', '1000', '-E', '0.001'))[4]
        hits, on = [], False
        for line in out.split('\n'):
            if line.startswith('The best scores are:'):
                on = True
                continue
            if on:
                m = re.match(r'^(\S+) .*\(\s*\d+\)\s+(\d+)\s+\S+\s+(\S+)$', line)
                if not m:
                    if hits:
                        break
                    continue
                if float(m.group(3)) < SIGNIFICANT_E:
                    hits.append(code_of[m.group(1)])
        first = tables[tag][0]
        listed = [r[1] for r in first]
        same_runs = all(t == first for t in tables[tag])
        extra = ''
        if before:
            other = table_rows(ours(before[0], before[1], tag, thread_counts[-1])[4])[0]
            extra = ' %s |' % ('yes' if other == first else 'NO')
        print('| %s | %d | %d | %d | %d | %s |%s' % (
            name, n, len(hits), len(set(hits) & set(listed)), len(set(hits) & set(listed[:len(hits)])),
            'yes' if same_runs else 'NO', extra))


def normal_tail(z):
    return 0.5 * math.erfc(z / math.sqrt(2.0))


def gumbel_tail(z):
    # A standardised extreme-value distribution (mean 0, deviation 1).
    x = z * math.pi / math.sqrt(6.0) + 0.5772156649
    return 1.0 - math.exp(-math.exp(-x))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(SOURCE, 'build'))
    # TESSARIN_DATA names the data directory when the checkout does not sit
    # beside it (a git worktree).
    ap.add_argument('--data', default=os.environ.get('TESSARIN_DATA', os.path.join(SOURCE, '..', 'shared', 'data')))
    ap.add_argument('--work', default=None)
    ap.add_argument('--queries', type=int, default=12)
    ap.add_argument('--fpr-queries', type=int, default=12)
    ap.add_argument('--fpr-chains', type=int, default=2000)
    ap.add_argument('--repeat', type=int, default=1)
    ap.add_argument('--speed-only', action='store_true')
    ap.add_argument('--whole', action='store_true')
    ap.add_argument('--threads', default='1,default')
    ap.add_argument('--before', default=None)
    ap.add_argument('--side-by-side', action='store_true')
    ap.add_argument('--lengths', default='100,150,340,500,1000')
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    tessarin = os.path.join(a.build, 'interpreter', 'tessarin')
    kernel = os.path.join(a.build, 'bench', 'search_bench')
    env = dict(os.environ, LIBS_LIB6v1=os.path.join(a.build, 'lib', 'libs.lib'))
    seqdir = os.path.join(a.data, 'sequences')
    db_fa = os.path.join(seqdir, 'uniprot_20000_mmseqs2_example_DB.fasta')
    work = a.work or tempfile.mkdtemp(prefix='search_bench.')
    os.makedirs(work, exist_ok=True)

    # The database as PIR entries S00001.. with its chain list.
    titles, seqs = map(list, zip(*read_fasta(db_fa, titles=True)))
    name_of = [t.split(' ', 1)[0] for t in titles]
    code_of = {n: 'S%05d' % (i + 1) for i, n in enumerate(name_of)}
    by_code = {'S%05d' % (i + 1): i for i in range(len(titles))}
    desc = [description(t) for t in titles]
    residues = sum(len(s) for s in seqs)
    with open(os.path.join(work, 'db.seq'), 'w') as f:
        for i, s in enumerate(seqs):
            write_pir(f, 'S%05d' % (i + 1), s)
    with open(os.path.join(work, 'db.list'), 'w') as f:
        f.write(''.join('S%05d\n' % (i + 1) for i in range(len(seqs))))
    with open(os.path.join(work, 'fpr.list'), 'w') as f:
        f.write(''.join('S%05d\n' % (i + 1) for i in range(min(a.fpr_chains, len(seqs)))))

    # Queries: UniProt queries at even steps through the query file, then
    # structure chains of known families.
    qn, qs = map(list, zip(*read_fasta(os.path.join(seqdir, 'uniprot_500_mmseqs2_example_QUERY.fasta'),
                                       titles=True)))
    before = None
    if a.before:
        b = os.path.abspath(a.before)
        before = (os.path.join(b, 'interpreter', 'tessarin'),
                  dict(os.environ, LIBS_LIB6v1=os.path.join(b, 'lib', 'libs.lib')))
    if a.side_by_side:
        threads = a.threads if a.threads != '1,default' else '1,8'
        side_by_side(tessarin, env, work, db_fa, qn, qs, code_of, [int(x) for x in a.lengths.split(',')],
                     threads.split(','), max(a.repeat, 1) if a.repeat > 1 else 5, before)
        return
    if a.whole:
        thread_counts = [None if t == 'default' else t for t in a.threads.split(',')]
        whole_processes(tessarin, env, work, seqs, db_fa, qs, a.repeat if a.repeat > 1 else 5,
                        thread_counts, before)
        return
    step = max(1, len(qn) // max(a.queries, 1))
    queries = [(qn[i].split(' ', 1)[0], qs[i], None) for i in range(0, len(qn), step)][:a.queries]
    sn, ss = map(list, zip(*read_fasta(os.path.join(seqdir, 'structures_atom.fasta'), titles=True)))
    sid = {n.split(' ', 1)[0]: s for n, s in zip(sn, ss)}
    for chain, family, words in FAMILY_QUERIES:
        if chain in sid:
            queries.append((chain, sid[chain], (family, re.compile(words, re.I))))
    for k, (name, seq, _) in enumerate(queries):
        with open(os.path.join(work, 'q%d.fa' % k), 'w') as f:
            f.write('>%s\n%s\n' % (name, seq))
        with open(os.path.join(work, 'q%d.ali' % k), 'w') as f:
            write_pir(f, 'q%d' % k, seq)

    common = ("SET OUTPUT_CONTROL = 1 1 1 1 0\n"
              "SET METRIC_FILE = '${LIB}/blosum62.sim', GAP_PENALTIES_UV = -11 -1, "
              "LOCAL_ALIGNMENT = ON, DIAGONAL = 99999, OUTPUT = '', SIGNIF_CUTOFF = 1.0E9 0.0\n")

    # 1 and 2: the kernel and ssearch36 on every query.
    print('database: %d sequences, %d residues' % (len(seqs), residues))
    print('\n1. Speed (one core; Gcells/s = query length x database residues / seconds)')
    print('%-24s %5s %9s %9s %9s %9s %9s %9s   %s' % ('query', 'len', 'kernel', 'counts', 'pairs',
                                                        'ss36scan', 'ss36proc', 'ratio', 'scores equal'))
    tot = {'cells': 0.0, 'k': 0.0, 'kc': 0.0, 'kp': 0.0, 'scan': 0.0, 'proc': 0.0}
    ss_hits = []
    mismatches_total = 0
    for k, (name, seq, _) in enumerate(queries):
        qfa = os.path.join(work, 'q%d.fa' % k)
        scores_file = os.path.join(work, 'q%d.scores' % k)
        rounds = ['--rounds', '1'] if a.repeat > 1 else []
        runs = {'scores': [], 'with counts': [], 'pairs': []}
        scans, procs = [], []
        for _ in range(max(a.repeat, 1)):
            p, _ = run([kernel, qfa, db_fa, '--local', '--scores', scores_file] + rounds)
            if p.returncode != 0:
                sys.exit('search_bench failed: ' + p.stdout + p.stderr)
            for line in p.stdout.split('\n'):
                m = re.search(r' local  (scores|with counts|pairs) +([\d.]+) s', line)
                if m:
                    runs[m.group(1)].append(float(m.group(2)))
            hits, scan, proc = ssearch(qfa, db_fa, len(seqs))
            scans.append(scan)
            procs.append(proc)
        secs = {mode: statistics.median(v) for mode, v in runs.items()}
        scan, proc = statistics.median(scans), statistics.median(procs)
        ours = {}
        with open(scores_file) as f:
            for line in f:
                n, s, done = line.split()
                ours[n] = (float(s), done == '1')
        ss_hits.append(hits)
        bad = sum(1 for n, s, _ in hits if not ours[n][1] or ours[n][0] != s)
        missing = len(ours) - len(hits)
        mismatches_total += bad + missing
        cells = len(seq) * residues
        tot['cells'] += cells
        tot['k'] += secs['scores']
        tot['kc'] += secs['with counts']
        tot['kp'] += secs['pairs']
        tot['scan'] += scan
        tot['proc'] += proc
        print('%-24s %5d %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f   %d/%d%s' % (
            name[:24], len(seq), cells / secs['scores'] / 1e9, cells / secs['with counts'] / 1e9,
            cells / secs['pairs'] / 1e9, cells / scan / 1e9, cells / proc / 1e9, scan / secs['scores'], len(hits) - bad, len(ours),
            '' if not missing else ' (%d not listed by ssearch36)' % missing))
    print('%-24s %5s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f   %d mismatches' % (
        'all', '', tot['cells'] / tot['k'] / 1e9, tot['cells'] / tot['kc'] / 1e9,
        tot['cells'] / tot['kp'] / 1e9, tot['cells'] / tot['scan'] / 1e9,
        tot['cells'] / tot['proc'] / 1e9, tot['scan'] / tot['k'], mismatches_total))
    print('(kernel: scores only; counts: with identity and pair counts; pairs: the kernel of the '
          'shuffles, each lane its own target;\n ss36scan: ssearch36\'s own scan time; '
          'ss36proc: its whole process; ratio: ss36scan / kernel time; medians of %d runs)'
          % max(a.repeat, 1))
    if a.speed_only:
        return

    # The whole SEQUENCE_SEARCH command, every query in one run (the database
    # is read once), ranked by shuffles.
    script = common + ''.join(
        "SEQUENCE_SEARCH FILE = 'q%d.ali', ALIGN_CODES = 'q%d', CHAIN_LIST_FILE = 'db.list', "
        "SEQUENCE_DATABASE = 'db.seq', CHAINS_LISTED = 50, LENGTH_SIGNIFICANCE = ON, "
        "RANDOMIZATIONS = 10, RANDOMIZE_CUTOFF = 3.0\n" % (k, k) for k in range(len(queries)))
    with open(os.path.join(work, 'search.top'), 'w') as f:
        f.write(script)
    p, secs = run([tessarin, 'search.top'], cwd=work, env=env)
    tables = table_rows(p.stdout)
    if len(tables) != len(queries):
        sys.exit('SEQUENCE_SEARCH gave %d tables for %d queries:\n%s' % (
            len(tables), len(queries), p.stdout[-3000:]))
    print('\nSEQUENCE_SEARCH of the %d queries in one run: %.1f s (the database read once, '
          'shuffles included)' % (len(queries), secs))

    print('\n3. Ranking: overlap of the 50 best (SEQUENCE_SEARCH by SIGNI / the kernel by score) '
          'with ssearch36\'s 50 best by E-value')
    print('%-24s %8s %8s %8s %8s %8s   %s' % ('query', 'by SIGNI', 'by score', 'E<1e-3', 'names', 'names36',
                                         'family members in the 50 (SIGNI / ssearch36 / database)'))
    overlaps, score_overlaps, sig_found, sig_total = [], [], [], []
    for k, (name, seq, fam) in enumerate(queries):
        ours = [by_code[r[1]] for r in tables[k] if r[1] in by_code]
        ss_top = [n for n, _, _ in ss_hits[k][:50]]
        significant = [by_code[code_of[n]] for n, _, e in ss_hits[k] if e < SIGNIFICANT_E]
        ss_idx = [by_code[code_of[n]] for n in ss_top]
        scores = {}
        with open(os.path.join(work, 'q%d.scores' % k)) as f:
            for i, line in enumerate(f):
                scores[i] = float(line.split()[1])
        by_score = sorted(scores, key=lambda i: (-scores[i], i))[:50]
        ov = len(set(ours) & set(ss_idx))
        sig_found.append(len(set(ours) & set(significant[:50])))
        sig_total.append(min(len(significant), 50))
        ovs = len(set(by_score) & set(ss_idx))
        overlaps.append(ov)
        score_overlaps.append(ovs)
        names_ours = {desc[i] for i in ours}
        names_ss = {desc[i] for i in ss_idx}
        famtext = ''
        if fam:
            family, words = fam
            inour = sum(1 for i in ours if words.search(desc[i]))
            inss = sum(1 for i in ss_idx if words.search(desc[i]))
            indb = sum(1 for d in desc if words.search(d))
            famtext = '%s: %d / %d / %d' % (family, inour, inss, indb)
        print('%-24s %8d %8d %8s %8d %8d   %s' % (
            name[:24], ov, ovs, '%d/%d' % (sig_found[-1], sig_total[-1]),
            len(names_ours & names_ss), len(names_ss), famtext))
    print('%-24s %8.1f %8.1f %8s   (mean of %d queries)' % (
        'mean', sum(overlaps) / len(overlaps), sum(score_overlaps) / len(score_overlaps),
        '%d/%d' % (sum(sig_found), sum(sig_total)), len(queries)))
    print('(E<1e-3: ssearch36\'s significant hits among its 50 best that SEQUENCE_SEARCH lists; '
          'names: protein names listed by both, of those ssearch36 lists)')

    # 4. False positives of the shuffle z-scores.
    rng = random.Random(1)
    fpr_queries = []
    for k, (name, seq, _) in enumerate(queries[:a.fpr_queries]):
        s = list(seq)
        rng.shuffle(s)
        with open(os.path.join(work, 'u%d.ali' % k), 'w') as f:
            write_pir(f, 'u%d' % k, ''.join(s))
        fpr_queries.append(k)
    nlist = min(a.fpr_chains, len(seqs))
    script = common + ''.join(
        "SEQUENCE_SEARCH FILE = 'u%d.ali', ALIGN_CODES = 'u%d', CHAIN_LIST_FILE = 'fpr.list', "
        "SEQUENCE_DATABASE = 'db.seq', CHAINS_LISTED = %d, LENGTH_SIGNIFICANCE = OFF, "
        "RANDOMIZATIONS = 20, RAND_SEED = -%d\n" % (k, k, nlist, 1000 + k) for k in fpr_queries)
    with open(os.path.join(work, 'fpr.top'), 'w') as f:
        f.write(script)
    p, secs = run([tessarin, 'fpr.top'], cwd=work, env=env)
    tables = table_rows(p.stdout)
    z = [r[3] for t in tables for r in t]
    print('\n4. False positives: %d shuffled queries x %d chains, 20 shuffles each (%.1f s)' % (
        len(tables), nlist, secs))
    print('%8s %10s %12s %12s %12s' % ('SIGNI >', 'chains', 'rate', 'normal', 'Gumbel'))
    for cut in (3.0, 4.0, 5.0):
        n = sum(1 for x in z if x > cut)
        print('%8.1f %10d %12.2e %12.2e %12.2e' % (cut, n, n / max(len(z), 1), normal_tail(cut),
                                                   gumbel_tail(cut)))
    mean = sum(z) / max(len(z), 1)
    sd = math.sqrt(sum((x - mean) ** 2 for x in z) / max(len(z) - 1, 1))
    print('SIGNI of the unrelated chains: mean %.2f, deviation %.2f, largest %.2f (%d values)' % (
        mean, sd, max(z) if z else 0.0, len(z)))
    print('\nwork directory: %s' % work)


if __name__ == '__main__':
    main()
