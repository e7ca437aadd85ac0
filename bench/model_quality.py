#!/usr/bin/python3
"""Model quality beside ProMod3 on the visible structure pairs.

For each pair (target, template) of ../shared/data:
  - the target and template sequences are read from the ATOM records and
    aligned with EMBOSS needle (defaults: EBLOSUM62, gap open 10, extend 0.5),
    as a user would;
  - our model is built with tessarin model from that alignment in PIR form;
  - ProMod3 builds its model (promod build-model) from the same alignment in
    FASTA form and the same template chain;
  - both models are scored against the native structure with TMscore
    (Debian tm-align): TM-score, GDT-TS, RMSD; and by the side chains: the
    share of the native's residues with a chi1 angle whose model chi1 lies
    within 40 degrees of the native one (a residue left out of the model
    counts as a miss);
  - wall time and peak memory of both come from /usr/bin/time.

usage: /usr/bin/python3 bench/model_quality.py [--keep DIR] [--check] [--low] [--ours]
                                              [--realign] [--models N] [PAIR ...]
       /usr/bin/python3 bench/model_quality.py --full|--quick [--seeds N] [--jobs J]
                                              [--tables DIR] [--keep DIR] [--ours]
                                              [--realign|--no-realign] [--peer-from DIR]
                                              [CASE ...]

The first form: PAIR names one of the pairs below (default: the two of
PAIRS; --check adds CHECK_PAIRS, --low LOW_PAIRS); --ours builds and scores
our models only; --realign has tessarin model align the target to the template
again (ALIGN2D) before modelling; --models N builds N models from different
random starts and scores each (a row per model, the model tessarin model picks
marked "best"), and prints the Spearman rank correlation of the objective
function with the TM-score over each pair's models.

The full table (--full): every pair of the shared data below 40 % needle
identity (identities.tsv; chains identical to an earlier one left out; the
target the one MANIFEST.md recommends, else the pair's second), 61 pairs
named TARGET-from-TEMPLATE (e.g. 1PPF_E-from-2TGA, 2PF1-from-1KDU), and the
cases of bench/model_showcases.py "two-templates" (1DWR from 1A6M and
4HHB_B) and "heme" (1DWR from 1A6M with its haem as a block residue). For
each case:
  - our model is built by tessarin model as it stands (its defaults:
    below 40 % identity it realigns the target with ALIGN2D) once per seed
    (--seeds N of the seeds of tessarin model's models 1-3, default 3): mean and
    range over the seeds;
  - ProMod3 builds one model from the needle alignment (the clustalo one of
    the showcase; with two templates, one alignment per template; the haem
    left out, as ProMod3 models the protein);
  - scores against the native (renumbered 1, 2, ... as the models are):
    TM-score and GDT-TS (TMscore), all-atom lDDT (the lddt program of
    OpenStructure), chi1 agreement as above;
  - the template limit: TMalign's TM-score of the template against the
    native, normalised by the native (the better template of two);
  - CPU seconds (user and system) and wall seconds per model, peak memory;
  - the hold-out rule: the feature tables (lib/qfx*, the statistical
    restraints) must not have learnt from the case's family. Families that
    lib/tools/make_feature_tables.py leaves out of the shipped tables use
    them; for every other family the tables are written again without it
    (make_feature_tables.py --hold-out FAMILY), cached in --tables DIR
    (default build/holdout) under a checksum of the generator, and the run
    reads them through LIBS_LIB6v1; so is the library's statistical pair
    potential, for a MODEL_SCRIPT that scores with it
    (make_statistical_potential.py --hold-out FAMILY, in a library folder
    that is the shipped one but for it). The column "held" says what the family
    is held out of: "tab" the feature tables, "sd" also the
    standard-deviation models of lib/modprm.lib (make_modprm.py has no
    hold-out option; it leaves out globin and papain_like only). The
    dihedral library (resdih.lib, mnch*.lib of make_dihedral_stats.py)
    learns from every structure of the data.
A summary follows: mean TM-score, GDT-TS, lDDT and chi1 of both programs,
the CA error of the loop residues of both (the single-template pairs; each
model fitted on the native by the CA atoms of the core, the residues that
needle's alignment aligns less those beside an indel; "inserted" the
residues it aligns to no template residue between aligned ones,
"indel-neighbour" the aligned residues beside an insertion or either side
of a deletion: their mean error and share within 4 A, and the cases where
ours is the worse on average), the cases where ours is below ProMod3 on
TM-score or lDDT, the mean distance
to the template limit and how far ours goes from ProMod3's TM-score to it,
and the time and memory of both.
--quick: one pair of each family (its highest identity) and the two
showcases, one seed. CASE names cases of the table to run instead. --jobs J
runs J cases at once (at most 3, default 3); --ours leaves ProMod3 out;
--keep DIR keeps every case's files in DIR/CASE; --realign and --no-realign
are handed to tessarin model (the default: none, tessarin model decides). --peer-from
DIR takes ProMod3's model of a case from an earlier run kept there
(DIR/CASE/promod.pdb, built from the same alignments: DIR/CASE/*.fasta
must equal this run's, else ProMod3 runs again); its time and memory then
come from DIR/CASE/promod.time ("cpu wall peak" in s, s, MB) when there is
one (this run writes it), else they are left out.
Run it pinned off the cores CI measures on, with the data named:
  TESSARIN_DATA=/work/shared/data taskset -c 2-7 /usr/bin/python3 bench/model_quality.py --full
"""
import concurrent.futures
import hashlib
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The structures of the shared data (TESSARIN_DATA names the data directory
# when the checkout does not sit beside it, as a git worktree does not).
# `tessarin model`: the program TESSARIN names, or this checkout's build.
MODEL = [os.environ.get('TESSARIN') or os.path.join(ROOT, 'build', 'interpreter', 'tessarin'), 'model']
DATA = os.path.join(os.environ.get('TESSARIN_DATA', os.path.join(ROOT, '..', 'shared', 'data')),
                    'structures')

THREE = {'ALA': 'A', 'ARG': 'R', 'ASN': 'N', 'ASP': 'D', 'CYS': 'C', 'GLN': 'Q', 'GLU': 'E',
         'GLY': 'G', 'HIS': 'H', 'ILE': 'I', 'LEU': 'L', 'LYS': 'K', 'MET': 'M', 'PHE': 'F',
         'PRO': 'P', 'SER': 'S', 'THR': 'T', 'TRP': 'W', 'TYR': 'Y', 'VAL': 'V', 'MSE': 'M'}

# name: (target file, target chain, template file, template chain)
PAIRS = {
    '4HHB_B-from-4HHB_A': ('4HHB.pdb', 'B', '4HHB.pdb', 'A'),
    '1A4V-from-4LZT': ('1A4V.pdb', 'A', '4LZT.pdb', 'A'),
}
# Further pairs over the range of identities (--check runs them too): a
# change that helps the two pairs above and hurts these shows here.
CHECK_PAIRS = {
    '1A6M-from-4HHB_A': ('1A6M.pdb', 'A', '4HHB.pdb', 'A'),
    '1DWR-from-1A6M': ('1DWR.pdb', 'A', '1A6M.pdb', 'A'),
    '1PPO-from-1PPN': ('1PPO.pdb', 'A', '1PPN.pdb', 'A'),
    '1A4V-from-135L': ('1A4V.pdb', 'A', '135L.pdb', 'A'),
    '2TRX-from-2O89': ('2TRX.pdb', 'A', '2O89.pdb', 'A'),
    '1XNB-from-1QH7': ('1XNB.pdb', 'A', '1QH7.pdb', 'A'),
}
# Pairs below 40 % identity (needle), where a sequence alignment misplaces
# segments (--low runs them).
LOW_PAIRS = {
    '2O89-from-1ERT': ('2O89.pdb', 'A', '1ERT.pdb', 'A'),
    '3EBX-from-1KXI': ('3EBX.pdb', 'A', '1KXI.pdb', 'A'),
    '4PTI-from-1ADZ': ('4PTI.pdb', 'A', '1ADZ.pdb', 'A'),
    '1PKR-from-1KDU': ('1PKR_kringle.pdb', 'E', '1KDU_kringle.pdb', 'D'),
    '2TRX-from-1ERT': ('2TRX.pdb', 'A', '1ERT.pdb', 'A'),
}
# Every pair the first form can run.
NAMED_PAIRS = {**PAIRS, **CHECK_PAIRS, **LOW_PAIRS}


def chain_atoms(path, chain):
    """ATOM records of one chain of the first model (first altloc only), and
    the one-letter sequence of its residues."""
    lines, seq, seen, numbers = [], [], set(), []
    with open(path) as f:
        for line in f:
            if line.startswith('ENDMDL'):
                break
            if not line.startswith('ATOM') or line[21] != chain:
                continue
            if line[16] not in ' A':
                continue
            res = line[17:20]
            if res not in THREE:
                continue
            key = line[22:27]
            if key not in seen:
                seen.add(key)
                seq.append(THREE[res])
                numbers.append(key.strip())
            lines.append(line[:16] + ' ' + line[17:])
    return lines, ''.join(seq), numbers


def write_chain(lines, path):
    with open(path, 'w') as f:
        f.writelines(lines)
        f.write('END\n')


def needle(target, template, work):
    a, b, out = (os.path.join(work, n) for n in ('trg.fa', 'tpl.fa', 'needle.fa'))
    with open(a, 'w') as f:
        f.write('>target\n%s\n' % target)
    with open(b, 'w') as f:
        f.write('>template\n%s\n' % template)
    subprocess.run(['needle', '-asequence', a, '-bsequence', b, '-gapopen', '10',
                    '-gapextend', '0.5', '-aformat', 'fasta', '-outfile', out, '-auto'],
                   check=True, capture_output=True)
    seqs, name = {}, None
    with open(out) as f:
        for line in f:
            line = line.strip()
            if line.startswith('>'):
                name = line[1:].split()[0]
                seqs[name] = ''
            elif name:
                seqs[name] += line
    return seqs['target'], seqs['template']


def timed_cpu(cmd, env=None, cwd=None):
    """Runs cmd under /usr/bin/time; wall seconds, CPU seconds (user and
    system, the children's included), peak memory (MB), status."""
    tf = tempfile.NamedTemporaryFile(delete=False)
    tf.close()
    proc = subprocess.run(['/usr/bin/time', '-f', '%e %U %S %M', '-o', tf.name] + cmd, env=env,
                          cwd=cwd, capture_output=True, text=True)
    with open(tf.name) as f:
        last = f.read().strip().split('\n')[-1].split()
    os.unlink(tf.name)
    return float(last[0]), float(last[1]) + float(last[2]), float(last[3]) / 1024.0, proc


def timed(cmd, env=None, cwd=None):
    """Runs cmd under /usr/bin/time; wall seconds, peak memory (MB), status."""
    wall, _, peak, proc = timed_cpu(cmd, env, cwd)
    return wall, peak, proc


def tmscore(model, native):
    out = subprocess.run(['TMscore', model, native], capture_output=True, text=True).stdout
    tm = re.search(r'TM-score\s*=\s*([0-9.]+)', out)
    gdt = re.search(r'GDT-TS-score\s*=\s*([0-9.]+)', out)
    rmsd = re.search(r'RMSD of  the common residues\s*=\s*([0-9.]+)', out)
    return (float(tm.group(1)) if tm else float('nan'), float(gdt.group(1)) if gdt else float('nan'),
            float(rmsd.group(1)) if rmsd else float('nan'))


# The atom that closes chi1 (N-CA-CB-X) of each residue type.
CHI1_GAMMA = {'ARG': 'CG', 'ASN': 'CG', 'ASP': 'CG', 'CYS': 'SG', 'GLN': 'CG', 'GLU': 'CG',
              'HIS': 'CG', 'ILE': 'CG1', 'LEU': 'CG', 'LYS': 'CG', 'MET': 'CG', 'MSE': 'CG',
              'PHE': 'CG', 'PRO': 'CG', 'SER': 'OG', 'THR': 'OG1', 'TRP': 'CG', 'TYR': 'CG',
              'VAL': 'CG1'}


def residues(path):
    """[(residue number, residue name, {atom name: xyz})] of the residues of
    the first model, in file order (first altloc only)."""
    out, keys = [], {}
    with open(path) as f:
        for line in f:
            if line.startswith('ENDMDL'):
                break
            if not line.startswith('ATOM') or line[16] not in ' A':
                continue
            key = line[17:27]
            if key not in keys:
                keys[key] = len(out)
                out.append((int(line[22:26]), line[17:20], {}))
            out[keys[key]][2][line[12:16].strip()] = tuple(
                float(line[c:c + 8]) for c in (30, 38, 46))
    return out


def dihedral(a, b, c, d):
    def sub(u, v):
        return (u[0] - v[0], u[1] - v[1], u[2] - v[2])

    def cross(u, v):
        return (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])

    def dot(u, v):
        return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]
    b1, b2, b3 = sub(b, a), sub(c, b), sub(d, c)
    n2 = cross(b2, b3)
    return math.degrees(math.atan2(math.sqrt(dot(b2, b2)) * dot(b1, n2), dot(cross(b1, b2), n2)))


def chi1_agreement(model, native):
    """Share of the native's residues with a chi1 whose model chi1 is within
    40 degrees of it. Both programs number the model's residues 1, 2, ... along
    the target sequence: model residue k is the native's k-th residue. A
    residue the model lacks counts as a miss; NaN when residue types differ."""
    by_number = {number: (name, atoms) for number, name, atoms in residues(model)}
    good = total = 0
    for k, (_, name, an) in enumerate(residues(native), 1):
        names = ('N', 'CA', 'CB', CHI1_GAMMA.get(name))
        if names[3] is None or not all(n in an for n in names):
            continue
        total += 1
        if k not in by_number:
            continue
        mname, am = by_number[k]
        if mname != name:
            return float('nan')
        if all(n in am for n in names):
            diff = abs(dihedral(*(am[n] for n in names)) - dihedral(*(an[n] for n in names)))
            good += min(diff, 360.0 - diff) <= 40.0
    return good / total if total else float('nan')


def score(model, native):
    """TM-score, GDT-TS, RMSD and chi1 agreement of a model."""
    return tmscore(model, native) + (chi1_agreement(model, native),)


def spearman(a, b):
    """Spearman rank correlation of two lists (ties take their mean rank)."""
    def ranks(v):
        order = sorted(range(len(v)), key=lambda i: v[i])
        r = [0.0] * len(v)
        i = 0
        while i < len(order):
            j = i
            while j + 1 < len(order) and v[order[j + 1]] == v[order[i]]:
                j += 1
            for k in range(i, j + 1):
                r[order[k]] = (i + j) / 2.0
            i = j + 1
        return r
    ra, rb = ranks(a), ranks(b)
    ma, mb = sum(ra) / len(ra), sum(rb) / len(rb)
    num = sum((x - ma) * (y - mb) for x, y in zip(ra, rb))
    den = math.sqrt(sum((x - ma) ** 2 for x in ra) * sum((y - mb) ** 2 for y in rb))
    return num / den if den else float('nan')


def objective(model):
    """The objective function in the model's REMARK line."""
    with open(model) as f:
        for line in f:
            if 'OBJECTIVE FUNCTION:' in line:
                return float(line.split()[-1])
    return float('nan')


def write_pir(work, pnum, pchain, atrg, atpl):
    """Our alignment (work/aln.pir): the template entry (its chain of the
    template file, residues numbered pnum), the target last."""
    pir = os.path.join(work, 'aln.pir')
    with open(pir, 'w') as f:
        f.write('>P1;template\nstructureX:template.pdb:%s:%s:%s:%s:template::-1.00:-1.00\n%s*\n' %
                (pnum[0], pchain, pnum[-1], pchain, atpl))
        f.write('>P1;target\nsequence:target:::::target::-1.00:-1.00\n%s*\n' % atrg)
    return pir


def run_pair(name, work, peer=True, options=(), nmodels=1):
    """Our model's and ProMod3's quality, time and memory; with several
    models, the per-model list [(objective, quality)] and the best one's
    number are appended to ours."""
    tfile, tchain, pfile, pchain = NAMED_PAIRS[name]
    tlines, tseq, _ = chain_atoms(os.path.join(DATA, tfile), tchain)
    plines, pseq, pnum = chain_atoms(os.path.join(DATA, pfile), pchain)
    native = os.path.join(work, 'native.pdb')
    template = os.path.join(work, 'template.pdb')
    write_chain(renumbered(tlines), native)
    write_chain(plines, template)
    atrg, atpl = needle(tseq, pseq, work)

    pir = write_pir(work, pnum, pchain, atrg, atpl)
    ours = os.path.join(work, 'ours.pdb')
    extra = list(options) + (['--models', str(nmodels)] if nmodels > 1 else [])
    t_ours, m_ours, proc = timed(MODEL + extra +
                                 [pir, 'target', ours, work])
    if proc.returncode != 0 or not os.path.exists(ours):
        sys.stderr.write(proc.stdout[-3000:] + proc.stderr[-2000:])
        q_ours = (float('nan'),) * 4
    else:
        q_ours = score(ours, native)
    if nmodels > 1:
        each = [(objective(os.path.join(work, 'ours.%d.pdb' % k)),
                 score(os.path.join(work, 'ours.%d.pdb' % k), native)) for k in range(1, nmodels + 1)]
        best = re.search(r'^best: (\d+)', open(ours + '.table').read(), re.M)
        q_ours = (q_ours, each, int(best.group(1)) if best else 0)

    if not peer:
        return q_ours, t_ours, m_ours, (float('nan'),) * 4, float('nan'), float('nan')
    fasta = os.path.join(work, 'aln.fasta')
    with open(fasta, 'w') as f:
        f.write('>target\n%s\n>template\n%s\n' % (atrg, atpl))
    theirs = os.path.join(work, 'promod.pdb')
    env = dict(os.environ, PATH='/usr/bin:' + os.environ.get('PATH', ''))
    t_pm, m_pm, proc = timed(['promod', 'build-model', '-f', fasta, '-p', template, '-o', theirs],
                             env=env, cwd=work)
    q_pm = score(theirs, native) if proc.returncode == 0 and os.path.exists(theirs) else (float('nan'),) * 4
    return q_ours, t_ours, m_ours, q_pm, t_pm, m_pm


# ---------------------------------------------------------------- the full table
# Every pair of the shared data below 40 % needle identity (identities.tsv),
# in the direction MANIFEST.md recommends where it names one, and the
# two-template and block-residue cases of bench/model_showcases.py; each
# modelled over three seeds beside ProMod3 and the template limit, with the
# feature tables written without the pair's family.

SEEDS = (-2093, -3093, -4093)  # the seeds tessarin model gives its models 1, 2, 3
SHOWCASES = ('two-templates', 'heme')
LDDT_COMPOUNDS = '/var/cache/openstructure/compounds.chemlib'
NAN = float('nan')
NO_SCORE = {'tm': NAN, 'gdt': NAN, 'lddt': NAN, 'chi1': NAN}


def data_file(*names):
    return os.path.join(os.path.dirname(DATA), *names)


def chain_of(ident):
    """The structure file and chain of an identifier of identities.tsv
    ('4HHB:A', '1A6M', '1KDU_kringle'): a chain named in the id, or else the
    file's only chain in sequences/structures_atom.fasta."""
    records = [line[1:].split()[0] for line in open(data_file('sequences', 'structures_atom.fasta'))
               if line.startswith('>')]
    if ident not in records:
        ident = next(r for r in records if r.split(':')[0] == ident)
    stem, chain = ident.split(':')
    return stem + '.pdb', ' ' if chain == '_' else chain


def short_name(ident):
    return ident.replace('_kringle', '').replace(':', '_')


def recommended_directions():
    """(target, template) of the recommended pairs of MANIFEST.md."""
    out, on = set(), False
    for line in open(data_file('MANIFEST.md')):
        if line.startswith('## '):
            on = line.startswith('## Recommended')
        cells = [c.strip() for c in line.split('|')]
        if on and len(cells) > 4 and cells[2] and cells[2] not in ('target', '---'):
            out.add((cells[2].split()[0], cells[3].split()[0]))
    return out


def low_identity_pairs(below=40.0):
    """{name: (target file, chain, template file, chain, family, needle identity %)}
    of every pair of identities.tsv below the identity (chains identical to an
    earlier one left out), the target the one MANIFEST.md recommends (else
    the second of the pair)."""
    rows = [line.rstrip('\n').split('\t') for line in open(data_file('identities.tsv'))][1:]
    copies = {b for _, a, _, b, _, _, ident, _ in rows if float(ident) == 100.0}
    directions = recommended_directions()
    out = {}
    for family, a, _, b, _, _, ident, _ in rows:
        if float(ident) >= below or a in copies or b in copies:
            continue
        target, template = (a, b) if (a, b) in directions else (b, a)
        out['%s-from-%s' % (short_name(target), short_name(template))] = (
            chain_of(target) + chain_of(template) + (family, float(ident)))
    return out


def shipped_hold_out(tool):
    """The families the generator lib/tools/TOOL leaves out of the shipped tables."""
    text = open(os.path.join(ROOT, 'lib', 'tools', tool)).read()
    return set(re.findall(r'"([^"]+)"', re.search(r'^HELD_OUT = \{([^}]*)\}', text, re.M).group(1)))


def held_out_libs(family, cache):
    """A library-key file whose feature tables never saw the family, and how:
    'shipped' (the shipped tables leave it out) or 'regen' (tables written
    again without it by lib/tools/make_feature_tables.py --hold-out, kept in
    cache under the generator's checksum, so a changed generator writes them
    anew). The tables are shared by every checkout that uses the cache; the
    key file and the library folder (${LIB}) are this checkout's own, so
    that a run reads its own protocol and libraries even when a run from
    another checkout shares the cache."""
    libs = os.path.join(ROOT, 'build', 'lib', 'libs.lib')
    if family in shipped_hold_out('make_feature_tables.py'):
        if family not in shipped_hold_out('make_statistical_potential.py'):
            sys.exit('model_quality.py: the shipped statistical potential learns from %s' % family)
        return libs, 'shipped'
    tools = os.path.join(ROOT, 'lib', 'tools')
    digest = hashlib.sha1(b''.join(open(os.path.join(tools, n), 'rb').read() for n in (
        'make_feature_tables.py', 'make_dihedral_stats.py', 'structures.py',
        'make_statistical_potential.py'))).hexdigest()[:10]
    out = os.path.join(cache, digest, family)
    done = os.path.join(out, 'qfx.lib')
    if not os.path.exists(done):
        subprocess.run(['/usr/bin/python3', os.path.join(tools, 'make_feature_tables.py'), '--hold-out', family,
                        '--out', out, os.path.dirname(DATA)], check=True, capture_output=True)
        # The statistical pair potential, written again without the family.
        subprocess.run(['/usr/bin/python3', os.path.join(tools, 'make_statistical_potential.py'), '--hold-out',
                        family, '--out', os.path.join(out, 'lib'), os.path.dirname(DATA)], check=True,
                       capture_output=True)
        qfx = os.path.join(ROOT, 'lib', 'qfx') + os.sep
        with open(os.path.join(ROOT, 'build', 'lib', 'qfx.lib')) as f:
            listing = f.read().replace(qfx, os.path.join(out, 'qfx') + os.sep)
        with open(done + '.tmp', 'w') as f:
            f.write(listing)
        os.rename(done + '.tmp', done)
    return checkout_libs(out), 'regen'


def checkout_libs(out):
    """This checkout's key file of the held-out tables in out: the library
    folder as this checkout ships it but for the files written without the
    family (out/lib), and the keys of its build but for the tables."""
    mine = os.path.join(out, 'checkout-' + hashlib.sha1(ROOT.encode()).hexdigest()[:10])
    lib = os.path.join(mine, 'lib')
    os.makedirs(lib, exist_ok=True)
    held = [n for n in os.listdir(os.path.join(out, 'lib')) if not os.path.islink(os.path.join(out, 'lib', n))]
    for name in held:
        if not os.path.lexists(os.path.join(lib, name)):
            try:
                os.symlink(os.path.join(out, 'lib', name), os.path.join(lib, name))
            except FileExistsError:  # a run of this checkout made it meanwhile
                pass
    link_library_files(lib, held)
    keys = os.path.join(mine, 'libs.lib')
    files = {'QFX_INI': os.path.join(out, 'qfx.ini'), 'QFX_LIB': os.path.join(out, 'qfx.lib'), 'LIB_TESSARIN': lib}
    with open(os.path.join(ROOT, 'build', 'lib', 'libs.lib')) as f:
        text = ''.join('%s %s\n' % (l.split(' ')[0], files[l.split(' ')[0]]) if l.split(' ')[0] in files else l
                       for l in f)
    if not os.path.exists(keys) or open(keys).read() != text:
        with open(keys + '.%d' % os.getpid(), 'w') as f:
            f.write(text)
        os.rename(keys + '.%d' % os.getpid(), keys)
    return keys


def link_library_files(lib, held=()):
    """Links into a held-out library folder every file of lib/ it does not
    hold itself (files added to lib/ after the folder was made too, such as
    the loop library built on the machine); the names in held are the
    folder's own (links to the files written without the family)."""
    for name in os.listdir(os.path.join(ROOT, 'lib')):
        mine, there = os.path.join(ROOT, 'lib', name), os.path.join(lib, name)
        if name in held:
            continue
        if os.path.islink(there) and os.readlink(there) != mine:
            os.unlink(there)
        if not os.path.lexists(there):
            try:
                os.symlink(mine, there)
            except FileExistsError:  # a run of this checkout made it meanwhile
                pass


def renumbered(lines, chain='A'):
    """Atom lines in one chain, their residues numbered 1, 2, ... in file order
    (no insertion codes): the native as both programs number the model, so
    that TMscore, lddt and chi1_agreement pair residues by number."""
    keys, out = {}, []
    for l in lines:
        if l.startswith('ATOM'):
            keys.setdefault(l[21:27], len(keys) + 1)
            out.append(l[:21] + '%s%4d ' % (chain, keys[l[21:27]]) + l[27:])
    return out


def lddt(model, native, work):
    """All-atom lDDT of the model's protein atoms (chain A) against the native."""
    copy = os.path.join(work, os.path.basename(model) + '.lddt.pdb')
    with open(model) as f, open(copy, 'w') as g:
        g.writelines(l[:21] + 'A' + l[22:] for l in f if l.startswith('ATOM'))
    out = subprocess.run(['lddt', '-l', LDDT_COMPOUNDS, copy, native], capture_output=True, text=True).stdout
    found = re.search(r'Global LDDT score:\s*([0-9.]+)', out)
    return float(found.group(1)) if found else NAN


def full_score(model, native, work):
    tm, gdt, _ = tmscore(model, native)
    return {'tm': tm, 'gdt': gdt, 'lddt': lddt(model, native, work), 'chi1': chi1_agreement(model, native)}


def template_limit(template, native):
    """TM-score of the template against the native (TMalign), normalised by the native."""
    out = subprocess.run(['TMalign', template, native], capture_output=True, text=True).stdout
    tm = re.findall(r'TM-score=\s*([0-9.]+) \(if normalized by length of Chain_2', out)
    return float(tm[0]) if tm else NAN


def fasta_pair(path, target, template, structure):
    """A target-template alignment in FASTA form for ProMod3 (columns with a
    gap in both left out), the template named as ProMod3 finds it among
    several: FILE.CHAIN of its structure file."""
    cols = [(a, b) for a, b in zip(target, template) if a != '-' or b != '-']
    chain = next(l[21] for l in open(structure) if l.startswith('ATOM'))
    name = os.path.splitext(os.path.basename(structure))[0] + '.' + chain
    with open(path, 'w') as f:
        f.write('>target\n%s\n>%s\n%s\n' % (''.join(a for a, _ in cols), name, ''.join(b for _, b in cols)))
    # Its copy of the template without hydrogens: ProMod3 refuses the
    # hydrogen names of some files (1HG and 1HG1 both read as HG1).
    heavy = os.path.join(os.path.dirname(path), 'promod_tpl', os.path.basename(structure))
    os.makedirs(os.path.dirname(heavy), exist_ok=True)
    write_chain([l for l in open(structure) if l.startswith('ATOM') and
                 not l[12:16].strip().lstrip('0123456789').startswith('H')], heavy)
    return path, heavy


def case_inputs(name, work):
    """What one case needs, written in work: the native (renumbered), our
    alignment (PIR) with the target's code and the templates' directory,
    ProMod3's alignments and templates, and the templates for the limit."""
    native = os.path.join(work, 'native.pdb')
    if name == 'two-templates' or name == 'heme':
        import model_showcases as ms  # the showcases build on this module
        if name == 'two-templates':
            s, alignments = ms.two_template_inputs(work)
            pir = os.path.join(work, 'both.ali')
            with open(pir, 'w') as f:
                f.write(alignments['1A6M+4HHB_B'])
            templates = [os.path.join(work, c + '.pdb') for c in ('1A6M_A', '4HHB_B')]
            peer = [fasta_pair(os.path.join(work, c + '.fasta'), s['1DWR'], s[c], t)
                    for c, t in zip(('1A6M_A', '4HHB_B'), templates)]
        else:
            pir, hem = ms.heme_inputs(DATA, work)
            protein = [l for l in open(os.path.join(work, '1A6M_H.pdb')) if l.startswith('ATOM')]
            templates = [os.path.join(work, '1A6M_A.pdb')]
            write_chain(protein, templates[0])
            entries = re.findall(r'^>P1;.*\n.*\n([^*]*)\*', open(pir).read(), re.M)
            # ProMod3 models the protein: its alignment without the block residue.
            peer = [fasta_pair(os.path.join(work, 'heme.fasta'), entries[1].replace('\n', '')[:-1],
                               entries[0].replace('\n', '')[:-1], templates[0])]
        write_chain(renumbered(open(native)), native)
        return native, pir, '1DWR', work, peer, templates, 'globin', 86.8
    tfile, tchain, pfile, pchain, family, identity = low_identity_pairs()[name]
    tlines, tseq, _ = chain_atoms(os.path.join(DATA, tfile), tchain)
    plines, pseq, pnum = chain_atoms(os.path.join(DATA, pfile), pchain)
    template = os.path.join(work, 'template.pdb')
    write_chain(renumbered(tlines), native)
    write_chain(plines, template)
    atrg, atpl = needle(tseq, pseq, work)
    pir = write_pir(work, pnum, pchain, atrg, atpl)
    peer = [fasta_pair(os.path.join(work, 'aln.fasta'), atrg, atpl, template)]
    return native, pir, 'target', work, peer, [template], family, identity


def earlier_peer(work, earlier, peer_inputs):
    """ProMod3's model and time from an earlier run's folder of the case,
    when it was built from the same alignments: (model, cpu, wall, peak),
    else None."""
    if not earlier:
        return None
    model = os.path.join(earlier, 'promod.pdb')
    same = all(os.path.exists(os.path.join(earlier, os.path.basename(f))) and
               open(f).read() == open(os.path.join(earlier, os.path.basename(f))).read()
               for f, _ in peer_inputs)
    if not same or not os.path.exists(model):
        return None
    shutil.copyfile(model, os.path.join(work, 'promod.pdb'))
    times = os.path.join(earlier, 'promod.time')
    cpu, wall, peak = (float(v) for v in open(times).read().split()) if os.path.exists(times) else (NAN,) * 3
    return os.path.join(work, 'promod.pdb'), cpu, wall, peak


def run_case(name, work, seeds, peer, libs, options=(), earlier=None):
    """One row pair of the full table: {name, family, identity, limit, ours:
    [per seed {scores, wall, cpu, peak}], promod3: {...} or None}. The
    options go to tessarin model; earlier names an earlier run's folder of the
    case whose ProMod3 model is taken when it was built from the same
    alignments."""
    os.makedirs(work, exist_ok=True)
    native, pir, code, atomdir, peer_inputs, templates, family, identity = case_inputs(name, work)
    env = dict(os.environ, LIBS_LIB6v1=libs)
    ours = []
    for seed in seeds:
        out = os.path.join(work, 'ours_%d.pdb' % -seed)
        wall, cpu, peak, proc = timed_cpu(MODEL + list(options) + ['--seed', str(seed)] +
                                          [pir, code, out, atomdir], env=env)
        if proc.returncode != 0 or not os.path.exists(out):
            sys.stderr.write('%s seed %d: no model\n%s' % (name, seed, proc.stderr[-2000:]))
        ok = proc.returncode == 0 and os.path.exists(out)
        ours.append(dict(full_score(out, native, work) if ok else NO_SCORE, wall=wall, cpu=cpu, peak=peak))
    theirs = None
    reused = earlier_peer(work, earlier, peer_inputs) if peer else None
    if reused:
        out, cpu, wall, peak = reused
        theirs = dict(full_score(out, native, work), wall=wall, cpu=cpu, peak=peak)
    elif peer:
        out = os.path.join(work, 'promod.pdb')
        cmd = ['promod', 'build-model', '-o', out]
        cmd += [a for fasta, _ in peer_inputs for a in ('-f', fasta)]
        cmd += [a for _, template in peer_inputs for a in ('-p', template)]
        penv = dict(os.environ, PATH='/usr/bin:' + os.environ.get('PATH', ''))
        wall, cpu, peak, proc = timed_cpu(cmd, env=penv, cwd=work)
        ok = proc.returncode == 0 and os.path.exists(out)
        if not ok:
            sys.stderr.write('%s: no ProMod3 model\n%s' % (name, proc.stderr[-2000:]))
        else:
            with open(os.path.join(work, 'promod.time'), 'w') as f:
                f.write('%.2f %.2f %.1f\n' % (cpu, wall, peak))
        theirs = dict(full_score(out, native, work) if ok else NO_SCORE, wall=wall, cpu=cpu, peak=peak)
    limit = max(template_limit(t, native) for t in templates)
    # CA errors of the loop residues, classed by the needle alignment that
    # ProMod3 models from (the single-template pairs only).
    loops = None
    if len(peer_inputs) == 1 and name not in SHOWCASES:
        aligned = [l.strip() for l in open(peer_inputs[0][0]) if not l.startswith('>')]
        classes = loop_classes(aligned[0], aligned[1])
        loops = {'ours': [loop_errors(os.path.join(work, 'ours_%d.pdb' % -seed), native, classes)
                          for seed in seeds],
                 'promod3': loop_errors(os.path.join(work, 'promod.pdb'), native, classes) if peer else None}
    return {'name': name, 'family': family, 'identity': identity, 'limit': limit, 'ours': ours,
            'promod3': theirs, 'loops': loops}


LOOP_CLASSES = ('ins', 'nbr')


def loop_classes(atrg, atpl):
    """The class of each target residue (1-based): 'ins' an insertion residue
    (aligned to no template residue) between aligned ones, 'nbr' an aligned
    residue beside an insertion or either side of a deletion, 'core' every
    other aligned residue, 'tail' the unaligned ends."""
    aligned, deletion_after, k = [], set(), 0
    for a, b in zip(atrg, atpl):
        if a != '-':
            k += 1
            aligned.append(b != '-')
        elif b != '-' and k > 0:
            deletion_after.add(k)
    n = len(aligned)
    first = next((i for i in range(n) if aligned[i]), n)
    last = max((i for i in range(n) if aligned[i]), default=-1)
    cls = {}
    for i in range(n):
        if not aligned[i]:
            cls[i + 1] = 'tail' if i < first or i > last else 'ins'
    for i in range(n):
        if aligned[i]:
            beside_ins = any(0 <= j < n and cls.get(j + 1) == 'ins' for j in (i - 1, i + 1))
            beside_del = (i + 1) in deletion_after or i in deletion_after
            cls[i + 1] = 'nbr' if (beside_ins or beside_del) and first <= i <= last else 'core'
    return cls


def ca_atoms(path):
    """CA coordinates by residue number of the first model."""
    out = {}
    for number, _, atoms in residues(path):
        if 'CA' in atoms:
            out[number] = atoms['CA']
    return out


def loop_errors(model, native, classes):
    """{class: [CA error of each residue]} of the loop classes after the
    least-squares fit of the model on the native by the core CA atoms (both
    numbered 1, 2, ... along the target), or None without a model."""
    if not os.path.exists(model):
        return None
    import numpy
    m, n = ca_atoms(model), ca_atoms(native)
    core = [k for k, c in classes.items() if c == 'core' and k in m and k in n]
    if len(core) < 3:
        return None
    a, b = numpy.array([m[k] for k in core]), numpy.array([n[k] for k in core])
    ca, cb = a.mean(0), b.mean(0)
    u, _, vt = numpy.linalg.svd((a - ca).T @ (b - cb))
    rot = u @ numpy.diag([1.0, 1.0, numpy.sign(numpy.linalg.det(u @ vt))]) @ vt
    out = {c: [] for c in LOOP_CLASSES}
    for k, c in classes.items():
        if c in out and k in m and k in n:
            out[c].append(float(numpy.linalg.norm((numpy.array(m[k]) - ca) @ rot + cb - numpy.array(n[k]))))
    return out


def mean(values):
    values = [v for v in values if not math.isnan(v)]
    return sum(values) / len(values) if values else NAN


def quick_cases(pairs):
    """One pair of each family (its highest identity), and the showcases."""
    best = {}
    for name, row in pairs.items():
        if row[4] not in best or row[5] > pairs[best[row[4]]][5]:
            best[row[4]] = name
    return sorted(best.values()) + list(SHOWCASES)


def full_table(names, seeds, peer, jobs, keep, cache, options=(), earlier=None):
    pairs = low_identity_pairs()
    names = names or (sorted(pairs, key=lambda n: (pairs[n][4], -pairs[n][5])) + list(SHOWCASES))
    unknown = [n for n in names if n not in pairs and n not in SHOWCASES]
    if unknown:
        sys.exit('model_quality.py: no pair %s' % ', '.join(unknown))
    family = {n: pairs[n][4] if n in pairs else 'globin' for n in names}
    work = keep or tempfile.mkdtemp(prefix='mq_')
    sd_held = shipped_hold_out('make_modprm.py')
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        # The tables without each family first, one job per family.
        fams = sorted(set(family.values()))
        libs = dict(zip(fams, pool.map(lambda f: held_out_libs(f, cache), fams)))
        print('# seeds %s; %s; models by tessarin model as it stands (%s), ProMod3 on the needle '
              'alignment%s' %
              (' '.join(str(s) for s in seeds), 'commit ' + subprocess.run(
                  ['git', '-C', ROOT, 'rev-parse', '--short', 'HEAD'], capture_output=True,
                  text=True).stdout.strip(), ' '.join(options) or 'its default alignment choice',
               ' (its models of %s where built from the same alignment)' % earlier if earlier else ''))
        print('# held out: "tab" the feature tables (shipped without the family, or written again '
              'without it), "sd" the standard-deviation models of lib/modprm.lib (no hold-out option: '
              'only %s); the dihedral library (resdih.lib, mnch*.lib) learns from every structure' %
              ' and '.join(sorted(sd_held)))
        print('%-22s %-18s %5s %6s %-6s | %-8s %7s %13s %7s %7s %13s %6s %7s %7s %7s' % (
            'pair', 'family', 'id%', 'limit', 'held', 'program', 'TM', 'TM min-max', 'GDT-TS', 'lDDT',
            'lDDT min-max', 'chi1', 'cpu s', 'wall s', 'peak MB'))
        futures = [pool.submit(run_case, n, os.path.join(work, n), seeds, peer, libs[family[n]][0], options,
                               earlier and os.path.join(earlier, n))
                   for n in names]
        rows = []
        for n, fut in zip(names, futures):
            r = fut.result()
            rows.append(r)
            held = 'tab' + (',sd' if r['family'] in sd_held else '')
            head = '%-22s %-18s %5.1f %6.4f %-6s' % (n, r['family'], r['identity'], r['limit'], held)
            o = r['ours']
            print('%s | %-8s %7.4f %6.4f-%6.4f %7.4f %7.4f %6.4f-%6.4f %6.3f %7.2f %7.2f %7.1f' % (
                head, 'tessarin', mean([x['tm'] for x in o]), min(x['tm'] for x in o),
                max(x['tm'] for x in o), mean([x['gdt'] for x in o]), mean([x['lddt'] for x in o]),
                min(x['lddt'] for x in o), max(x['lddt'] for x in o), mean([x['chi1'] for x in o]),
                mean([x['cpu'] for x in o]), mean([x['wall'] for x in o]), max(x['peak'] for x in o)),
                flush=True)
            if r['promod3']:
                p = r['promod3']
                print('%s | %-8s %7.4f %13s %7.4f %7.4f %13s %6.3f %7.2f %7.2f %7.1f' % (
                    head, 'promod3', p['tm'], '', p['gdt'], p['lddt'], '', p['chi1'], p['cpu'], p['wall'],
                    p['peak']), flush=True)
    summary(rows)
    if not keep:
        shutil.rmtree(work, ignore_errors=True)


def summary(rows):
    """Means over the cases both programs modelled, the cases where ours is
    below ProMod3, the distance to the template limit, time and memory."""
    both = [r for r in rows if r['promod3'] and not math.isnan(r['promod3']['tm']) and
            not math.isnan(mean([x['tm'] for x in r['ours']]))]
    print('\nsummary over %d cases (%d of %d modelled by both)' % (len(rows), len(both), len(rows)))
    if not both:
        return
    ours = {k: [mean([x[k] for x in r['ours']]) for r in both] for k in ('tm', 'gdt', 'lddt', 'chi1', 'cpu',
                                                                        'wall')}
    ours['peak'] = [max(x['peak'] for x in r['ours']) for r in both]
    theirs = {k: [r['promod3'][k] for r in both] for k in ours}
    for k, label in (('tm', 'TM-score'), ('gdt', 'GDT-TS'), ('lddt', 'lDDT'), ('chi1', 'chi1')):
        print('  mean %-9s tessarin %.4f  promod3 %.4f  (%+.4f)' % (label, mean(ours[k]), mean(theirs[k]),
                                                                 mean(ours[k]) - mean(theirs[k])))
    for k, label in (('tm', 'TM'), ('lddt', 'lDDT')):
        below = ['%s %+.4f' % (r['name'], a - b) for r, a, b in zip(both, ours[k], theirs[k]) if a < b]
        print('  below promod3 on %-4s %d of %d: %s' % (label, len(below), len(both),
                                                      '; '.join(below) or '-'))
    # Loop residues: CA errors over the cases both programs modelled, each
    # residue once per seed of ours.
    for c in LOOP_CLASSES:
        o, t, cases, worse = [], [], 0, []
        for r in both:
            lp = r.get('loops')
            if not lp or not lp['promod3'] or any(e is None for e in lp['ours']) or not lp['promod3'][c]:
                continue
            cases += 1
            mine = [mean(e[c]) for e in lp['ours']]
            o += [v for e in lp['ours'] for v in e[c]]
            t += lp['promod3'][c] * len(lp['ours'])
            if mean(mine) > mean(lp['promod3'][c]):
                worse.append('%s %+.2f' % (r['name'], mean(mine) - mean(lp['promod3'][c])))
        if cases:
            print('  CA error of %s residues (%d in %d cases): tessarin mean %.2f A, within 4 A %.0f %%; '
                  'promod3 mean %.2f A, within 4 A %.0f %%; tessarin worse in %d cases' % (
                      {'ins': 'inserted', 'nbr': 'indel-neighbour'}[c], len(t) // max(1, len(both[0]['ours'])),
                      cases, mean(o), 100.0 * sum(v <= 4.0 for v in o) / len(o), mean(t),
                      100.0 * sum(v <= 4.0 for v in t) / len(t), len(worse)))
    limit = mean([r['limit'] for r in both])
    gap = limit - mean(theirs['tm'])
    print('  template limit: mean %.4f; distance to it: tessarin %.4f, promod3 %.4f; tessarin goes %s of '
          'the way from promod3 to the limit (goal: at least half)' % (
              limit, limit - mean(ours['tm']), gap,
              '%.0f %%' % (100.0 * (mean(ours['tm']) - mean(theirs['tm'])) / gap) if gap > 0 else 'n/a'))
    ratios = [a / b for a, b in zip(ours['cpu'], theirs['cpu']) if b > 0]
    if not ratios:  # ProMod3's models all taken from an earlier run without its times
        print('  time per model (cpu s): tessarin mean %.2f' % mean(ours['cpu']))
        print('  peak memory (MB): tessarin mean %.1f max %.1f' % (mean(ours['peak']), max(ours['peak'])))
        return
    print('  time per model (cpu s): tessarin mean %.2f, promod3 mean %.2f; ratio of the means %.2f, '
          'per-case ratio median %.2f (%.2f-%.2f)' % (
              mean(ours['cpu']), mean(theirs['cpu']), mean(ours['cpu']) / mean(theirs['cpu']),
              sorted(ratios)[len(ratios) // 2], min(ratios), max(ratios)))
    print('  peak memory (MB): tessarin mean %.1f max %.1f, promod3 mean %.1f max %.1f; ratio of the '
          'means %.3f' % (mean(ours['peak']), max(ours['peak']), mean(theirs['peak']), max(theirs['peak']),
                         mean(ours['peak']) / mean(theirs['peak'])))


def main():
    args = sys.argv[1:]
    keep, check, low, peer, options, nmodels = None, False, False, True, [], 1
    table, nseeds, jobs, cache = None, None, 3, os.path.join(ROOT, 'build', 'holdout')
    earlier = None
    while args[:1] in (['--keep'], ['--check'], ['--low'], ['--ours'], ['--realign'], ['--no-realign'],
                       ['--models'], ['--full'], ['--quick'], ['--seeds'], ['--jobs'], ['--tables'],
                       ['--peer-from']):
        if args[0] in ('--full', '--quick'):
            table, args = args[0], args[1:]
        elif args[0] in ('--seeds', '--jobs', '--tables', '--peer-from', '--keep', '--models') and len(args) < 2:
            sys.exit('model_quality.py: %s needs a value' % args[0])
        elif args[0] == '--seeds':
            nseeds, args = int(args[1]), args[2:]
        elif args[0] == '--jobs':
            jobs, args = min(3, max(1, int(args[1]))), args[2:]
        elif args[0] == '--tables':
            cache, args = os.path.abspath(args[1]), args[2:]
        elif args[0] == '--peer-from':
            earlier, args = os.path.abspath(args[1]), args[2:]
        elif args[0] == '--keep':
            keep, args = args[1], args[2:]
        elif args[0] == '--models':
            nmodels, args = int(args[1]), args[2:]
        elif args[0] in ('--realign', '--no-realign'):
            options, args = options + [args[0]], args[1:]
        else:
            check, low = check or args[0] == '--check', low or args[0] == '--low'
            peer, args = peer and args[0] != '--ours', args[1:]
    if args[:1] in (['--help'], ['-h']):
        print(__doc__)
        return
    unknown = [a for a in args if a.startswith('-')]
    if unknown:
        sys.exit('model_quality.py: unknown option %s (--help describes the options)' % unknown[0])
    if table:
        seeds = SEEDS[:nseeds or (1 if table == '--quick' else 3)]
        names = args or (quick_cases(low_identity_pairs()) if table == '--quick' else [])
        full_table(names, seeds, peer, jobs, keep and os.path.abspath(keep), cache, options, earlier)
        return
    names = args or (list(PAIRS) + (list(CHECK_PAIRS) if check else []) +
                     (list(LOW_PAIRS) if low else []))
    unknown = [n for n in names if n not in NAMED_PAIRS]
    if unknown:
        sys.exit('model_quality.py: no pair %s' % ', '.join(unknown))
    print('%-22s %-8s %8s %8s %8s %8s %9s %9s' % ('pair', 'program', 'TM', 'GDT-TS', 'RMSD', 'chi1', 'wall s',
                                                'peak MB'))
    for name in names:
        work = os.path.join(keep, name) if keep else tempfile.mkdtemp(prefix='mq_')
        os.makedirs(work, exist_ok=True)
        q_o, t_o, m_o, q_p, t_p, m_p = run_pair(name, work, peer, options, nmodels)
        row = '%-22s %-8s %8.4f %8.4f %8.3f %8.3f %9.2f %9.1f'
        if nmodels > 1:
            q_o, each, best = q_o
            for k, (value, q) in enumerate(each, 1):
                print('%-22s %-8s %8.4f %8.4f %8.3f %8.3f %9s %9s objective %.2f%s' % (
                    (name, 'model %d' % k) + q + ('', '', value, ' best' if k == best else '')))
            print('%-22s %-8s Spearman(objective, TM) %.3f; TM of the best %.4f, of the first %.4f, '
                  'mean %.4f' % (name, '', spearman([-v for v, _ in each], [q[0] for _, q in each]),
                                 each[best - 1][1][0] if best else float('nan'), each[0][1][0],
                                 sum(q[0] for _, q in each) / len(each)), flush=True)
        print(row % ((name, 'tessarin') + q_o + (t_o, m_o)), flush=True)
        if peer:
            print(row % ((name, 'promod3') + q_p + (t_p, m_p)), flush=True)
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
