#!/usr/bin/python3
"""Models from several templates beside the models from each template alone.

Every target of ../shared/data with two or more templates of 25-95 % needle
identity (identities.tsv; chains identical to an earlier one left out) gives
cases: each pair of its templates, and all of them together where it has
three or more. For each case:
  - the target is aligned to each template alone with EMBOSS needle (as
    bench/model_quality.py does); the alignment of several templates is
    those pairwise alignments joined through the target's residues, so that
    every template is aligned to the target as in its single-template model;
  - the templates are the chains as their files give them, each in its own
    frame (as a user hands them over), unless --superposed;
  - tessarin model builds the model from each template alone and from the
    templates together (by default --no-realign; --default leaves the choice
    to it), with the feature tables held out of the target's family
    (bench/model_quality.py's hold-out tables, cached in --tables DIR);
  - each model is scored against the native: TM-score (TMscore), all-atom
    lDDT (OpenStructure's lddt), chi1 agreement (bench/model_quality.py), and
    the number of consecutive CA atoms more than 4.2 A apart (a broken chain);
  - with --peer, ProMod3 builds its models from the same pairwise alignments
    and templates (promod build-model, one -f and -p per template).
The table gives per case the scores of the best single-template model and of
the several-template one, and the difference; the summary counts the cases
where the several-template model is below the best single one.

usage: /usr/bin/python3 bench/model_multi.py [--seeds N] [--jobs J] [--tables DIR]
                                             [--keep DIR] [--default] [--superposed] [--peer] [--reuse]
                                             [--singles-from DIR] [--singles-only [--min-identity P]]
                                             [--family NAME]... [TARGET ...]
TARGET names targets as identities.tsv does (2TGA, 1PPF:E, 1KDU_kringle).
TESSARIN names the program (default build/interpreter/tessarin).
--family limits the cases to a family (repeatable). --reuse scores the models
that an earlier run kept in --keep DIR instead of building them again;
--singles-only builds the single-template models alone (of the templates of
at least --min-identity P %; with --peer the table of item "single-template
models beside ProMod3" by identity band); --singles-from DIR takes the
single-template models from an earlier run
kept in DIR (where its alignment was the same: they do not depend on what
is done with several templates). MODEL_SCRIPT is handed to
the program as it is (an adapted modelling protocol).
Run it with the data named:
  TESSARIN_DATA=/work/shared/data /usr/bin/python3 bench/model_multi.py --tables build/holdout
"""
import concurrent.futures
import itertools
import math
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model_quality as mq  # noqa: E402

LOW, HIGH = 25.0, 95.0
NAN = float('nan')


def template_sets():
    """{target: (family, [(template, identity %)] by falling identity)} of
    every target with at least two templates in the identity band."""
    rows = [line.rstrip('\n').split('\t') for line in open(mq.data_file('identities.tsv'))][1:]
    copies = {b for _, a, _, b, _, _, ident, _ in rows if float(ident) == 100.0}
    near = {}
    for family, a, _, b, _, _, ident, _ in rows:
        p = float(ident)
        if a in copies or b in copies or not LOW <= p <= HIGH:
            continue
        near.setdefault(a, (family, []))[1].append((b, p))
        near.setdefault(b, (family, []))[1].append((a, p))
    return {t: (f, sorted(l, key=lambda x: -x[1])) for t, (f, l) in sorted(near.items()) if len(l) >= 2}


def cases_of(sets):
    """[(target, (template, ...))]: each pair of templates of a target, and
    all of them where there are three or more."""
    out = []
    for target, (_, templates) in sets.items():
        names = [t for t, _ in templates]
        out += [(target, pair) for pair in itertools.combinations(names, 2)]
        if len(names) > 2:
            out.append((target, tuple(names)))
    return out


def joined_alignment(pairs):
    """The alignment of several templates from their pairwise alignments with
    one target [(target row, template row)]: a column per target residue
    holding each template's residue aligned to it, and before it the template
    residues each alignment puts between the target residue before and this
    one (each template's own columns, the others gapped). Returns the target
    row and the template rows."""
    n = len(pairs)
    # Per template: before[p] the template residues facing target gaps before
    # target residue p (p = length: after the last), at[p] its residue or '-'.
    before, at = [], []
    for trg, tpl in pairs:
        b, a, p = {}, [], 0
        for x, y in zip(trg, tpl):
            if x == '-':
                if y != '-':
                    b[p] = b.get(p, '') + y
            else:
                a.append(y)
                p += 1
        before.append(b)
        at.append(a)
    length = len(at[0])
    target = ''.join(c for c in pairs[0][0] if c != '-')
    rows = [''] * n
    trow = ''
    for p in range(length + 1):
        for k in range(n):
            block = before[k].get(p, '')
            if block:
                for q in range(n):
                    rows[q] += block if q == k else '-' * len(block)
                trow += '-' * len(block)
        if p == length:
            break
        for k in range(n):
            rows[k] += at[k][p]
        trow += target[p]
    return trow, rows


def code_of(ident):
    return mq.short_name(ident)


def inputs(target, templates, work, cache):
    """Writes the native and the template chains in work (once per target),
    and returns {template: (target row, template row, residue numbers, chain)}."""
    tfile, tchain = mq.chain_of(target)
    tlines, tseq, _ = mq.chain_atoms(os.path.join(mq.DATA, tfile), tchain)
    native = os.path.join(work, 'native.pdb')
    if not os.path.exists(native) or REUSE:
        # Without hydrogens: lddt refuses the hydrogen names of some files
        # (1HD2 and 2HD read alike).
        mq.write_chain(mq.renumbered([l for l in tlines if not l[12:16].strip().lstrip('0123456789').startswith('H')]),
                       native)
    out = {}
    for t in templates:
        if t in cache:
            out[t] = cache[t]
            continue
        pfile, pchain = mq.chain_of(t)
        plines, pseq, pnum = mq.chain_atoms(os.path.join(mq.DATA, pfile), pchain)
        mq.write_chain(plines, os.path.join(work, code_of(t) + '.pdb'))
        sub = os.path.join(work, 'needle_' + code_of(t))
        os.makedirs(sub, exist_ok=True)
        atrg, atpl = mq.needle(tseq, pseq, sub)
        cache[t] = out[t] = (atrg, atpl, pnum, pchain, plines)
    return native, out


def superposed_on(lines, fixed, aln_moving, aln_fixed):
    """A template's atom lines fitted on another template by the CA atoms of
    the residues both align to the same target residue."""
    import model_showcases as ms
    return ms.superpose(lines, fixed, aln_moving, aln_fixed)


def write_case(path, target_row, entries):
    """A PIR alignment: the template entries [(code, numbers, chain, row)], the
    target last."""
    with open(path, 'w') as f:
        for code, numbers, chain, row in entries:
            f.write('>P1;%s\nstructureX:%s.pdb:%s:%s:%s:%s:%s::-1.00:-1.00\n%s*\n\n' % (
                code, code, numbers[0], chain if chain.strip() else '', numbers[-1],
                chain if chain.strip() else '', code, row))
        f.write('>P1;target\nsequence:target:::::target::-1.00:-1.00\n%s*\n' % target_row)


def ca_breaks(model):
    """Consecutive CA atoms of one chain more than 4.2 A apart."""
    cas, breaks = [], 0
    for line in open(model):
        if line.startswith('ATOM') and line[12:16] == ' CA ':
            cas.append((line[21], tuple(float(line[c:c + 8]) for c in (30, 38, 46))))
    for (ca, a), (cb, b) in zip(cas, cas[1:]):
        if ca == cb and math.dist(a, b) > 4.2:
            breaks += 1
    return breaks


def scores(model, native, work):
    tm, _, _ = mq.tmscore(model, native)
    return {'tm': tm, 'lddt': mq.lddt(model, native, work), 'chi1': mq.chi1_agreement(model, native),
            'breaks': ca_breaks(model)}


NO_SCORE = {'tm': NAN, 'lddt': NAN, 'chi1': NAN, 'breaks': -1}


REUSE = False  # --reuse: score the models an earlier run kept instead of building them again
SINGLES_FROM = None  # --singles-from DIR: the single-template models of an earlier run


def build(name, work, aln, seeds, libs, options):
    """Our models of one alignment over the seeds: [{tm, lddt, chi1, breaks}]."""
    out = []
    for seed in seeds:
        model = os.path.join(work, '%s_%d.pdb' % (name, -seed))
        if REUSE and os.path.exists(model):
            out.append(scores(model, os.path.join(work, 'native.pdb'), work))
            continue
        earlier = SINGLES_FROM and os.path.join(SINGLES_FROM, os.path.basename(work), os.path.basename(model))
        if earlier and name.startswith('single_') and os.path.exists(earlier) and \
                open(aln).read() == open(os.path.join(os.path.dirname(earlier), os.path.basename(aln))).read():
            shutil.copyfile(earlier, model)
            out.append(scores(model, os.path.join(work, 'native.pdb'), work))
            continue
        env = dict(os.environ, LIBS_LIB6v1=libs)
        proc = subprocess.run(mq.MODEL + list(options) + ['--seed', str(seed), aln, 'target', model, work], env=env,
                              capture_output=True, text=True)
        if proc.returncode != 0 or not os.path.exists(model):
            sys.stderr.write('%s %s seed %d: no model\n%s' % (work, name, seed, proc.stderr[-1500:]))
            out.append(NO_SCORE)
            continue
        out.append(scores(model, os.path.join(work, 'native.pdb'), work))
    return out


def peer(name, work, fastas):
    """ProMod3's model from the alignments and templates [(fasta, template)]."""
    model = os.path.join(work, name + '_promod.pdb')
    if not os.path.exists(model):
        cmd = ['promod', 'build-model', '-o', model]
        cmd += [a for fasta, _ in fastas for a in ('-f', fasta)]
        cmd += [a for _, template in fastas for a in ('-p', template)]
        env = dict(os.environ, PATH='/usr/bin:' + os.environ.get('PATH', ''))
        proc = subprocess.run(cmd, env=env, cwd=work, capture_output=True, text=True)
        if proc.returncode != 0 or not os.path.exists(model):
            sys.stderr.write('%s %s: no ProMod3 model\n%s' % (work, name, proc.stderr[-1500:]))
            return [NO_SCORE]
    return [scores(model, os.path.join(work, 'native.pdb'), work)]


def mean(values):
    values = [v for v in values if not math.isnan(v)]
    return sum(values) / len(values) if values else NAN


def run_target(target, family, templates, cases, work, seeds, libs, options, superposed, with_peer):
    """The single-template models of a target and its several-template cases:
    {template: scores} and {case: scores}, ours and ProMod3's (or None)."""
    os.makedirs(work, exist_ok=True)
    cache = {}
    names = sorted({t for c in cases for t in c} | set(templates))
    native, data = inputs(target, names, work, cache)
    first = names[0]
    if superposed:
        # Every template fitted on the first by the CA atoms of the residues
        # both align to the same target residue.
        def by_target(t):
            trg, tpl = data[t][0], data[t][1]
            return [y for x, y in zip(trg, tpl) if x != '-']
        for t in names[1:]:
            lines = superposed_on(data[t][4], data[first][4], by_target(t), by_target(first))
            mq.write_chain(lines, os.path.join(work, code_of(t) + '.pdb'))
    fastas = {}
    for t in names:
        atrg, atpl = data[t][0], data[t][1]
        fastas[t] = mq.fasta_pair(os.path.join(work, 'promod_%s.fasta' % code_of(t)), atrg, atpl,
                                  os.path.join(work, code_of(t) + '.pdb'))
    singles, singles_peer = {}, {}
    for t in names:
        atrg, atpl, pnum, pchain, _ = data[t]
        aln = os.path.join(work, 'single_%s.ali' % code_of(t))
        write_case(aln, atrg, [(code_of(t), pnum, pchain, atpl)])
        singles[t] = build('single_' + code_of(t), work, aln, seeds, libs, options)
        if with_peer:
            singles_peer[t] = peer('single_' + code_of(t), work, [fastas[t]])
    several, several_peer = {}, {}
    for case in cases:
        trow, rows = joined_alignment([(data[t][0], data[t][1]) for t in case])
        label = '+'.join(code_of(t) for t in case)
        aln = os.path.join(work, 'multi_%s.ali' % label)
        write_case(aln, trow, [(code_of(t), data[t][2], data[t][3], r) for t, r in zip(case, rows)])
        several[case] = build('multi_' + label, work, aln, seeds, libs, options)
        if with_peer:
            several_peer[case] = peer('multi_' + label, work, [fastas[t] for t in case])
    return singles, several, singles_peer, several_peer


def main():
    args = sys.argv[1:]
    nseeds, jobs, cache, keep, options = 1, 3, None, None, ['--no-realign']
    superposed, with_peer, families, singles_only, min_identity = False, False, [], False, 0.0
    while args and args[0].startswith('--'):
        opt = args.pop(0)
        if opt in ('--seeds', '--jobs', '--tables', '--keep', '--family', '--singles-from', '--min-identity') and not args:
            sys.exit('model_multi.py: %s needs a value' % opt)
        if opt == '--seeds':
            nseeds = int(args.pop(0))
        elif opt == '--jobs':
            jobs = max(1, int(args.pop(0)))
        elif opt == '--tables':
            cache = os.path.abspath(args.pop(0))
        elif opt == '--keep':
            keep = os.path.abspath(args.pop(0))
        elif opt == '--family':
            families.append(args.pop(0))
        elif opt == '--default':
            options = []
        elif opt == '--superposed':
            superposed = True
        elif opt == '--peer':
            with_peer = True
        elif opt == '--singles-only':
            singles_only = True
        elif opt == '--min-identity':
            min_identity = float(args.pop(0))
        elif opt == '--reuse':
            global REUSE
            REUSE = True
        elif opt == '--singles-from':
            global SINGLES_FROM
            SINGLES_FROM = os.path.abspath(args.pop(0))
        elif opt in ('--help', '-h'):
            print(__doc__)
            return
        else:
            sys.exit('model_multi.py: unknown option %s' % opt)
    cache = cache or os.path.join(mq.ROOT, 'build', 'holdout')
    seeds = mq.SEEDS[:nseeds]
    sets = template_sets()
    unknown = [a for a in args if a not in sets]
    if unknown:
        sys.exit('model_multi.py: no target %s with two templates of %g-%g %%' % (', '.join(unknown), LOW, HIGH))
    targets = [t for t in (args or sets) if not families or sets[t][0] in families]
    work = keep or tempfile.mkdtemp(prefix='mm_')
    identity = {(t, p): i for t, (_, l) in sets.items() for p, i in l}
    print('# seeds %s; commit %s; tessarin model %s; templates %s%s' % (
        ' '.join(str(s) for s in seeds),
        subprocess.run(['git', '-C', mq.ROOT, 'rev-parse', '--short', 'HEAD'], capture_output=True,
                       text=True).stdout.strip(), ' '.join(options) or 'as it decides',
        'superposed on the first' if superposed else 'in their own frames',
        '; ProMod3 beside' if with_peer else ''), flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        fams = sorted({sets[t][0] for t in targets})
        libs = dict(zip(fams, pool.map(lambda f: mq.held_out_libs(f, cache)[0], fams)))
    if singles_only:
        # Each template of at least the identity alone, no case of several.
        sets = {t: (f, [(p, i) for p, i in l if i >= min_identity]) for t, (f, l) in sets.items()}
        targets = [t for t in targets if sets[t][1]]
    jobs_list = [(t, sets[t][0], [] if singles_only else [c for _, c in cases_of({t: sets[t]})]) for t in targets]
    rows, single_rows = [], []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(run_target, t, f, [] if not singles_only else [p for p, _ in sets[t][1]], cases, os.path.join(work, mq.short_name(t)),
                               seeds, libs[f], options, superposed, with_peer) for t, f, cases in jobs_list]
        print('%-8s %-16s %-40s | %-8s %7s %7s %7s | %7s %7s %7s | %s' % (
            'target', 'family', 'templates (identity %)', 'program', 'TM 1', 'TM n', 'dTM', 'lDDT 1',
            'lDDT n', 'dlDDT', 'breaks'), flush=True)
        for (t, f, cases), fut in zip(jobs_list, futures):
            singles, several, singles_peer, several_peer = fut.result()
            for p in singles:
                single_rows.append((t, f, p, identity[(t, p)], singles[p], singles_peer.get(p)))
            for case in cases:
                label = ' '.join('%s(%.0f)' % (mq.short_name(p), identity[(t, p)]) for p in case)
                row = {'target': t, 'family': f, 'case': case}
                for program, one, many in (('tessarin', singles, several), ('promod3', singles_peer, several_peer)):
                    if case not in many:
                        continue
                    best = {k: max(mean([s[k] for s in one[p]]) for p in case) for k in ('tm', 'lddt')}
                    got = {k: mean([s[k] for s in many[case]]) for k in ('tm', 'lddt')}
                    breaks = max(s['breaks'] for s in many[case])
                    row[program] = (best, got, breaks)
                    print('%-8s %-16s %-40s | %-8s %7.4f %7.4f %+7.4f | %7.4f %7.4f %+7.4f | %d' % (
                        mq.short_name(t), f, label[:40], program, best['tm'], got['tm'], got['tm'] - best['tm'],
                        best['lddt'], got['lddt'], got['lddt'] - best['lddt'], breaks), flush=True)
                rows.append(row)
    if with_peer:
        print('\nsingle-template models beside ProMod3 (same alignment and template)')
        print('%-8s %-16s %-10s %5s | %7s %7s %7s | %7s %7s %7s | %6s %6s' % (
            'target', 'family', 'template', 'id%', 'TM', 'ProMod3', 'dTM', 'lDDT', 'ProMod3', 'dlDDT',
            'chi1', 'PM3'))
        for t, f, p, ident, ours, theirs in sorted(single_rows, key=lambda r: -r[3]):
            o = {k: mean([s[k] for s in ours]) for k in ('tm', 'lddt', 'chi1')}
            q = theirs[0]
            print('%-8s %-16s %-10s %5.1f | %7.4f %7.4f %+7.4f | %7.4f %7.4f %+7.4f | %6.3f %6.3f' % (
                mq.short_name(t), f, mq.short_name(p), ident, o['tm'], q['tm'], o['tm'] - q['tm'], o['lddt'],
                q['lddt'], o['lddt'] - q['lddt'], o['chi1'], q['chi1']))
        for lo, hi in ((25, 40), (40, 60), (60, 80), (80, 96)):
            sel = [r for r in single_rows if lo <= r[3] < hi]
            if not sel:
                continue
            o = {k: mean([mean([s[k] for s in r[4]]) for r in sel]) for k in ('tm', 'lddt', 'chi1')}
            q = {k: mean([r[5][0][k] for r in sel]) for k in ('tm', 'lddt', 'chi1')}
            print('  identity %2d-%2d %%: %3d pairs: TM %.4f / %.4f (%+.4f), lDDT %.4f / %.4f (%+.4f), '
                  'chi1 %.3f / %.3f' % (lo, hi, len(sel), o['tm'], q['tm'], o['tm'] - q['tm'], o['lddt'],
                                        q['lddt'], o['lddt'] - q['lddt'], o['chi1'], q['chi1']))
    summary(rows)
    if not keep:
        shutil.rmtree(work, ignore_errors=True)


def summary(rows):
    for program in ('tessarin', 'promod3'):
        ok = [r for r in rows if program in r and not any(
            math.isnan(v) for v in (r[program][0]['tm'], r[program][1]['tm'], r[program][0]['lddt'],
                                    r[program][1]['lddt']))]
        if not ok:
            continue
        print('\nsummary of %s over %d cases (%d scored)' % (program, len(rows), len(ok)))
        for label, pick in (('all', lambda r: True), ('pairs', lambda r: len(r['case']) == 2),
                            ('three or more', lambda r: len(r['case']) > 2)):
            sel = [r[program] for r in ok if pick(r)]
            if not sel:
                continue
            dtm = [g['tm'] - b['tm'] for b, g, _ in sel]
            dld = [g['lddt'] - b['lddt'] for b, g, _ in sel]
            print('  %-14s %3d cases: mean TM best single %.4f, several %.4f (%+.4f); lDDT %.4f, %.4f '
                  '(%+.4f)' % (label, len(sel), mean([b['tm'] for b, _, _ in sel]),
                               mean([g['tm'] for _, g, _ in sel]), mean(dtm), mean([b['lddt'] for b, _, _ in sel]),
                               mean([g['lddt'] for _, g, _ in sel]), mean(dld)))
            print('  %-14s below the best single: TM %d (worst %+.4f), lDDT %d (worst %+.4f); below by more '
                  'than 0.01: TM %d, lDDT %d; models with a broken chain %d' % (
                      '', sum(d < 0 for d in dtm), min(dtm), sum(d < 0 for d in dld), min(dld),
                      sum(d < -0.01 for d in dtm), sum(d < -0.01 for d in dld), sum(br > 0 for _, _, br in sel)))
        for f in sorted({r['family'] for r in ok}):
            sel = [r[program] for r in ok if r['family'] == f]
            print('  %-16s %3d cases: dTM %+.4f (below %d), dlDDT %+.4f (below %d)' % (
                f, len(sel), mean([g['tm'] - b['tm'] for b, g, _ in sel]), sum(g['tm'] < b['tm'] for b, g, _ in sel),
                mean([g['lddt'] - b['lddt'] for b, g, _ in sel]), sum(g['lddt'] < b['lddt'] for b, g, _ in sel)))


if __name__ == '__main__':
    main()
