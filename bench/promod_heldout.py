#!/usr/bin/python3
"""ProMod3's models of the benchmark with its loop databases held out of the
benchmark's families.

ProMod3 fills loops from its own structure database (loop_data/
structure_db.dat, 21,119 chains, and frag_db.dat, its fragments indexed by
the geometry of their stems). That database holds several natives of
bench/model_quality.py --full or near-identical chains, so a loop of a
ProMod3 model could be the native's own. Measured with this script on the
63 cases: it is not; held out, ProMod3's mean TM-score is 0.6446 and lDDT
0.5236, against 0.6447 and 0.5238 with the shipped databases, and the cases
where our models are below it are the same. This script:

1. builds a held-out copy of both databases in the cache folder
   (CACHE/share, laid out as ProMod3's shared data folder: loop_data/ with
   the two held-out files, links to the shipped torsion samplers, force
   field and the scoring and side-chain data). A chain of the structure
   database is left out when it is homologous to any target or template
   chain of the benchmark's cases (the 61 pairs of
   model_quality.low_identity_pairs and the showcases' 1DWR, 1A6M_A,
   4HHB_B): a local alignment (parasail Smith-Waterman, BLOSUM62, gap open
   11, extension 1) with at least 25 % identical positions over its
   columns (gaps included) and covering at least 40 % of the shorter
   sequence (its aligned span), and an alignment that the whole database
   would give by chance less than once (E-value at most 1: BLAST's
   Karlin-Altschul statistics of BLOSUM62 with these gaps, lambda 0.267,
   K 0.041, the search space the query's length times the database's
   residues). Without that last condition the identity and coverage alone
   take 16,907 of the 21,119 chains: a short query (58 to 90 residues)
   finds 25 % identity over 40 % of its length in most unrelated chains by
   chance; with it they take 313 (the natives and near-identical chains
   at E-values below 1e-30; no kept chain has 2 % of a case chain's
   5-mers). The
   fragment database is built again from the kept chains as the shipped
   one is laid out: the shipped file's bin sizes (1.0 A distance, 20
   degrees angle) and fragment lengths (3 to 14), each length added with
   an RMSD threshold of 0.112 A per residue of the fragment. The installed
   package documents no thresholds; this rule, run on the whole shipped
   structure database, gives 19,741,618 fragments in 3,362,131 stem
   groups, where the shipped file has 19,738,532 in 3,362,131 (0.1 A per
   residue gives 20,748,119, 0.12 A 19,148,075). CACHE/removed.tsv lists
   the removed chains, each with the case chain it matched, the E-value,
   identity and coverage;
   CACHE/build.log the counts and times. The files are built once and
   reused while the criterion and the query chains are the same.
2. builds ProMod3's model of every case of the case folder through its
   Python API as `promod build-model -f FASTA... -p TEMPLATE...` builds it
   (the alignments read, the templates' secondary structure assigned,
   BuildRawModel, BuildFromRawModel with its defaults, the model saved),
   with the held-out databases in place of the shipped ones (the shared
   data folder set to CACHE/share); with --shipped the shipped databases
   are used, and the model is then the command's own, byte for byte. The
   case folder is one kept by model_quality.py --keep (CASE/*.fasta and
   CASE/promod_tpl/, the inputs ProMod3 got); the output folder gets
   CASE/promod.pdb, CASE/promod.time ("cpu wall peak" in s, s, MB) and
   copies of the FASTA files, which model_quality.py --peer-from OUT takes.

usage: /usr/bin/python3 bench/promod_heldout.py --cases DIR --out DIR
           [--data DIR] [--cache DIR] [--shipped] [--jobs J] [CASE ...]
       /usr/bin/python3 bench/promod_heldout.py --databases-only [--data DIR] [--cache DIR]

--data names the shared data (default: TESSARIN_DATA, else ../shared/data
beside the checkout); --cache the folder of the held-out databases
(default /work/pmdb; keep it outside the repository: 0.8 GB); --jobs J
builds J models at once (default 2). Run it on two cores:
  taskset -c 6,7 /usr/bin/python3 bench/promod_heldout.py --cases /work/runs/bp3 --out /work/runs/bph

Time on two cores: the homology search 18 s, the structure database 2 s,
the fragment database 264 s (one core: the lengths are added one after the
other), 4.7 minutes in all; then 1.5 to 22 s per model, 88 s for the
two-template case (63 cases: 452 s of wall time, about 7 minutes with two
jobs; peak memory below 1 GB a model). PROMOD_VERBOSITY=3 puts ProMod3's
modelling log (how each gap was closed) in CASE/promod.log. ProMod3's
torsion samplers and scoring tables are left as shipped (statistics over
many structures, not copies of chains).

Measured with ProMod3 3.2.1 on the 63 cases: ProMod3's mean TM-score is
0.6446 with the held-out databases and 0.6447 with the shipped ones (lDDT
0.5236 and 0.5238); 40 of the 63 models change. The fragment database
rebuilt by this rule from the whole shipped structure database (nothing
held out) already changes 38 of them (mean TM-score 0.6449, lDDT 0.5239):
holding the chains out changes 11 models against that, by at most 0.017 in
TM-score.
"""
import concurrent.futures
import hashlib
import json
import math
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
SHIPPED = '/usr/share/promod3'
MIN_IDENTITY, MIN_COVERAGE = 0.25, 0.40
GAP_OPEN, GAP_EXTEND = 11, 1
# The alignment must also be one that the whole database would give by
# chance less than once (E-value, Karlin-Altschul statistics of BLOSUM62
# with gaps 11/1: lambda 0.267, K 0.041; search space the query's length
# times the database's residues).
MAX_EVALUE, LAMBDA, K = 1.0, 0.267, 0.041
# Fragment RMSD threshold per residue of the fragment (A).
RMSD_PER_RESIDUE = 0.112
SHOWCASE_CHAINS = (('1DWR.pdb', 'A'), ('1A6M.pdb', 'A'), ('4HHB.pdb', 'B'))


def promod(args, **kw):
    """Runs this file under ProMod3's interpreter with the worker arguments."""
    env = dict(os.environ, PATH='/usr/bin:' + os.environ.get('PATH', ''))
    return ['promod', os.path.abspath(__file__)] + args, dict(kw, env=env)


def run_promod(args):
    cmd, kw = promod(args)
    proc = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if proc.returncode != 0:
        sys.exit('promod_heldout.py: %s failed\n%s' % (' '.join(args[:1]), proc.stderr[-3000:]))
    return proc.stdout


# ---- workers, run under promod ----

def worker_dump_chains(out):
    from promod3 import loop
    db = loop.LoadStructureDB()
    with open(out, 'w') as f:
        for i in range(db.GetNumCoords()):
            info = db.GetCoordInfo(i)
            f.write('%d\t%s\t%s\t%s\n' % (i, info.id, info.chain_name, db.GetSequence(i)))


def worker_build_databases(kept_file, loop_dir):
    """The structure database of the kept chains and its fragment database,
    laid out as the shipped one (its bin sizes and fragment lengths)."""
    from promod3 import loop
    kept = [int(l) for l in open(kept_file)]
    start = time.time()
    shipped = loop.LoadFragDB()
    dist, angle = shipped.GetDistBinSize(), shipped.GetAngularBinSize()
    lengths = [n for n in range(1, shipped.MaxFragLength() + 1) if shipped.HasFragLength(n)]
    del shipped
    db = loop.LoadStructureDB().GetSubDB(kept)
    db.Save(os.path.join(loop_dir, 'structure_db.dat.tmp'))
    print('structure database: %d chains, %.1f s' % (db.GetNumCoords(), time.time() - start), flush=True)
    frag = loop.FragDB(dist, angle)
    for n in lengths:
        t = time.time()
        frag.AddFragments(n, n * RMSD_PER_RESIDUE, db)
        print('fragments of length %d (rmsd threshold %.3f): %d in all, %.1f s' % (
            n, n * RMSD_PER_RESIDUE, frag.GetNumFragments(), time.time() - t), flush=True)
    frag.Save(os.path.join(loop_dir, 'frag_db.dat.tmp'))
    print('fragment database: %d fragments, %d stem groups, bins %.1f A %.0f deg, lengths %s, %.1f s'
          % (frag.GetNumFragments(), frag.GetNumStemPairs(), dist, angle, lengths, time.time() - start))
    for name in ('structure_db.dat', 'frag_db.dat'):
        os.replace(os.path.join(loop_dir, name + '.tmp'), os.path.join(loop_dir, name))


def worker_model(share, out, fastas, templates, chains_expected):
    """ProMod3's model from the alignments and templates, as build-model
    builds it, with the shared data folder share (or the shipped one)."""
    import promod3
    import ost
    import ost.mol.alg
    ost.PushVerbosityLevel(int(os.environ.get('PROMOD_VERBOSITY', '2')))
    from ost import io, seq
    from promod3 import loop, modelling
    if share != '-':
        promod3.SetProMod3SharedDataPath(share)
    found = loop.LoadStructureDB().GetNumCoords()
    if chains_expected and found != chains_expected:
        sys.exit('structure database of %s: %d chains, not %d' % (share, found, chains_expected))
    entities = {os.path.splitext(os.path.basename(p))[0]: io.LoadPDB(p) for p in templates}
    for ent in entities.values():
        ost.mol.alg.AssignSecStruct(ent)
    alignments = seq.AlignmentList()
    for path in fastas:
        aln = io.LoadAlignment(path)
        name = aln.GetSequence(1).GetName()
        stem, chain = name.rsplit('.', 1) if '.' in name else (name, '')
        ent = entities[stem] if stem in entities else next(iter(entities.values()))
        aln.AttachView(1, ent.Select('cname=' + chain).CreateFullView() if chain else ent.CreateFullView())
        alignments.append(aln)
    model = modelling.BuildFromRawModel(modelling.BuildRawModel(alignments))
    io.SavePDB(model, out)
    print('structure database chains: %d' % found)


# ---- the held-out databases ----

def query_chains(data):
    """{file:chain: sequence} of every target and template chain of the cases."""
    os.environ['TESSARIN_DATA'] = data
    import model_quality as mq  # reads TESSARIN_DATA
    chains = set(SHOWCASE_CHAINS)
    for tfile, tchain, pfile, pchain, _, _ in mq.low_identity_pairs().values():
        chains |= {(tfile, tchain), (pfile, pchain)}
    return {'%s:%s' % c: mq.chain_atoms(os.path.join(mq.DATA, c[0]), c[1])[1] for c in sorted(chains)}


def local_hit(query, subject, matrix, residues):
    """(E-value, identity, coverage of the shorter) of the best local
    alignment, or None when it fails the criterion; residues: the
    database's. A score-only pass rules out most pairs: the columns bound
    the shorter's aligned residues from above."""
    import parasail
    shorter = min(len(query), len(subject))
    stats = parasail.sw_stats_striped_16(query, subject, GAP_OPEN, GAP_EXTEND, matrix)
    evalue = K * len(query) * residues * math.exp(-LAMBDA * stats.score)
    if stats.length == 0 or stats.matches < MIN_IDENTITY * stats.length or \
            stats.length < MIN_COVERAGE * shorter or evalue > MAX_EVALUE:
        return None
    trace = parasail.sw_trace_striped_16(query, subject, GAP_OPEN, GAP_EXTEND, matrix).traceback
    top, bottom = trace.query, trace.ref
    columns = len(top)
    same = sum(a == b and a != '-' for a, b in zip(top, bottom))
    spans = (sum(c != '-' for c in top), sum(c != '-' for c in bottom))
    span = spans[0] if len(query) <= len(subject) else spans[1]
    identity, coverage = same / columns, span / shorter
    return (evalue, identity, coverage) if identity >= MIN_IDENTITY and coverage >= MIN_COVERAGE else None


def search_chunk(args):
    import parasail
    queries, subjects, residues = args
    matrix = parasail.blosum62
    hits = []
    for index, name, subject in subjects:
        for qname, query in queries.items():
            hit = local_hit(query, subject, matrix, residues)
            if hit:
                hits.append((index, name, qname) + hit)
                break
    return hits


def clean(sequence):
    return ''.join(c if c in 'ACDEFGHIKLMNPQRSTVWY' else 'X' for c in sequence.upper())


def homologous_chains(queries, chains, jobs):
    """[(db index, chain name, query, E-value, identity, coverage)] of the
    database chains homologous to a query (the first query found)."""
    subjects = [(i, name, clean(s)) for i, name, s in chains]
    chunks = [subjects[k::jobs * 8] for k in range(jobs * 8)]
    queries = {q: clean(s) for q, s in queries.items()}
    with concurrent.futures.ProcessPoolExecutor(jobs) as pool:
        residues = sum(len(s) for _, _, s in subjects)
        found = [h for chunk in pool.map(search_chunk, [(queries, c, residues) for c in chunks]) for h in chunk]
    return sorted(found)


def held_out_databases(data, cache, jobs):
    """CACHE/share with the held-out databases; the kept chains' count."""
    queries = query_chains(data)
    digest = hashlib.sha1(json.dumps([queries, MIN_IDENTITY, MIN_COVERAGE, GAP_OPEN, GAP_EXTEND, MAX_EVALUE,
                                      RMSD_PER_RESIDUE]).encode()).hexdigest()[:12]
    share = os.path.join(cache, 'share')
    loop_dir = os.path.join(share, 'loop_data')
    stamp = os.path.join(cache, 'stamp.json')
    if os.path.exists(stamp):
        done = json.load(open(stamp))
        if done['digest'] == digest and all(os.path.exists(os.path.join(loop_dir, n))
                                            for n in ('structure_db.dat', 'frag_db.dat')):
            return share, done['kept']
    os.makedirs(loop_dir, exist_ok=True)
    log = open(os.path.join(cache, 'build.log'), 'w')
    start = time.time()
    listing = os.path.join(cache, 'chains.tsv')
    run_promod(['--worker', 'dump-chains', listing])
    chains = [(int(i), pid + chain, s) for i, pid, chain, s in
              (l.rstrip('\n').split('\t') for l in open(listing))]
    removed = homologous_chains(queries, chains, jobs)
    gone = {h[0] for h in removed}
    with open(os.path.join(cache, 'removed.tsv'), 'w') as f:
        f.write('index\tchain\tmatched\tevalue\tidentity\tcoverage\n')
        f.writelines('%d\t%s\t%s\t%.2g\t%.3f\t%.3f\n' % h for h in removed)
    kept = [i for i, _, _ in chains if i not in gone]
    with open(os.path.join(cache, 'kept.txt'), 'w') as f:
        f.writelines('%d\n' % i for i in kept)
    log.write('%d query chains; %d of %d database chains homologous, %d kept; search %.0f s\n' % (
        len(queries), len(removed), len(chains), len(kept), time.time() - start))
    log.flush()
    for sub in ('scoring_data', 'sidechain_data'):
        link = os.path.join(share, sub)
        if not os.path.lexists(link):
            os.symlink(os.path.join(SHIPPED, sub), link)
    for name in os.listdir(os.path.join(SHIPPED, 'loop_data')):
        link = os.path.join(loop_dir, name)
        if name not in ('structure_db.dat', 'frag_db.dat') and not os.path.lexists(link):
            os.symlink(os.path.join(SHIPPED, 'loop_data', name), link)
    log.write(run_promod(['--worker', 'build-databases', os.path.join(cache, 'kept.txt'), loop_dir]))
    log.write('all: %.0f s\n' % (time.time() - start))
    log.close()
    json.dump({'digest': digest, 'kept': len(kept), 'removed': len(removed)}, open(stamp, 'w'))
    return share, len(kept)


# ---- the models ----

def case_inputs(folder):
    """The case's alignments (sorted, as the benchmark passes them) and templates."""
    fastas = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith('.fasta'))
    tpl = os.path.join(folder, 'promod_tpl')
    templates = sorted(os.path.join(tpl, n) for n in os.listdir(tpl))
    return fastas, templates


def build_case(name, cases, out, share, chains):
    import model_quality as mq
    fastas, templates = case_inputs(os.path.join(cases, name))
    work = os.path.join(out, name)
    os.makedirs(work, exist_ok=True)
    for f in fastas:
        shutil.copyfile(f, os.path.join(work, os.path.basename(f)))
    model = os.path.join(work, 'promod.pdb')
    cmd, kw = promod(['--worker', 'model', share, model, ','.join(fastas), ','.join(templates), str(chains)])
    wall, cpu, peak, proc = mq.timed_cpu(cmd, env=kw['env'], cwd=work)
    with open(os.path.join(work, 'promod.log'), 'w') as f:
        f.write(proc.stdout + proc.stderr)
    if proc.returncode != 0 or not os.path.exists(model):
        return '%s: no model\n%s' % (name, proc.stderr[-2000:])
    with open(os.path.join(work, 'promod.time'), 'w') as f:
        f.write('%.2f %.2f %.1f\n' % (cpu, wall, peak))
    return '%s: %.1f s' % (name, wall)


def main():
    args = sys.argv[1:]
    if args[:1] == ['--worker']:
        kind, rest = args[1], args[2:]
        if kind == 'dump-chains':
            return worker_dump_chains(*rest)
        if kind == 'build-databases':
            return worker_build_databases(*rest)
        return worker_model(rest[0], rest[1], rest[2].split(','), rest[3].split(','), int(rest[4]))
    opts = {'--data': os.environ.get('TESSARIN_DATA', os.path.join(HERE, '..', '..', 'shared', 'data')),
            '--cache': '/work/pmdb', '--cases': None, '--out': None, '--jobs': '2'}
    shipped, only, names = False, False, []
    while args:
        if args[0] in opts and len(args) > 1:
            opts[args[0]], args = args[1], args[2:]
        elif args[0] in ('--shipped', '--databases-only'):
            shipped, only = shipped or args[0] == '--shipped', only or args[0] == '--databases-only'
            args = args[1:]
        elif args[0].startswith('-'):
            sys.exit(__doc__[__doc__.index('usage:'):__doc__.index('--data names')].rstrip())
        else:
            names, args = names + [args[0]], args[1:]
    jobs = int(opts['--jobs'])
    if not only and not (opts['--cases'] and opts['--out']):
        sys.exit('promod_heldout.py: --cases and --out are needed')
    share, chains = ('-', 0) if shipped else held_out_databases(os.path.abspath(opts['--data']),
                                                                 os.path.abspath(opts['--cache']), jobs)
    if only:
        return
    cases, out = os.path.abspath(opts['--cases']), os.path.abspath(opts['--out'])
    names = names or sorted(n for n in os.listdir(cases) if os.path.isdir(os.path.join(cases, n, 'promod_tpl')))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for line in pool.map(lambda n: build_case(n, cases, out, share, chains), names):
            print(line, flush=True)


if __name__ == '__main__':
    main()
