#!/usr/bin/python3
"""The modelling run end to end: `tessarin model` with lib/model.top.

- The shipped example (1A4V from 4LZT): exit status 0, every target residue
  in the model under chain A numbered from 1, sound stereochemistry (trans
  peptides, no heavy atoms on top of each other), time and memory in the
  log, the estimated CA errors in the B column (one per residue, their mean
  on a REMARK line); when ../shared/data is there, the fold of the native
  within 4 A and the estimates ranking the residues by their true error. At
  36 % identity the target is realigned by default (the alignment used
  written beside the model).
- A two-chain target (the 4LZT template cut into two chains): both chains
  kept, with the identifiers of the target's PIR header or, without them, A
  and B, each numbered from 1 (a break after the last residue starts no
  chain); not realigned (100 % identical); every side
  chain in the template's rotamer (chi1 within 25 degrees of the template's).
- A two-chain target realigned (examples/haemoglobin.ali, --realign): the
  alignment used keeps each entry's chain break after the first chain, and
  the model has both chains, A and B, each numbered from 1.
- A target of two chains given by its sequence alone (FASTA records, or a
  PIR entry with '/'), aligned to a template of two chains: the breaks stay
  after the first chain and the model has both chains.
- Refusals: no such target entry, no template entry.
- Names the program cannot take as given: an alignment whose entries repeat a
  code (a template's or the target's), or with a code longer than 32
  characters, refused (status 2, the code named); template files whose names
  give codes longer than 32 characters, and that differ only after character
  32 (and from the target's code), modelled under codes cut to fit and kept
  apart; and inputs and output in a directory of 200 characters or more
  (longer than a TOP string holds) modelled, in both forms.
- The options: --realign (the alignment used written beside the model, the
  target's sequence kept; where ALIGN2D's two burial weights align
  otherwise, both alignments in one, the template entered twice),
  --sequence with the target's sequence alone and
  one or two template files (two: the templates superposed and written
  beside the model, and the alignment written names them, so that it models
  again as it stands), a realignment that fails; and bad option values
  refused with status 2 before anything is written; --trim-termini (the
  chain ends that no template covers left out; without it built, their
  estimated error growing with their distance from the covered part).
- The outputs: --models 2 (two models, a table naming the best, the best one
  copied to the output; the first of them the model of a single run with
  its seed; a block residue keeps its B values; every model's run failing),
  templates of two halves of the target (not realigned), and
  scripts/model.sh rewritten while a run of it goes on; output to a pipe
  closed early (the model and the status as without it), a second run into
  the OUTPUT_PDB of a run that goes on (refused), and a library-key file
  whose paths hold a blank (the helix prediction still finds its library).

usage: model_run_test.py PROGRAM LIBS_LIB WORK_DIR [runs|options|outputs|inputs]
(the part of the checks: the example, two-chain targets and refusals; the
options; the outputs; or the template inputs (a domain far along a long
target, compressed files, two chains of one file) and long names; by default
all)
"""
import gzip
import itertools
import os
import random
import re
import shutil
import subprocess
import sys
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLES = os.path.join(ROOT, 'examples')
KRINGLE_Z = os.path.join(ROOT, 'foundation', 'tests', 'data', '1PK4_kringle.pdb.Z')
ONE_LETTER = {'ALA': 'A', 'ARG': 'R', 'ASN': 'N', 'ASP': 'D', 'CYS': 'C', 'GLN': 'Q', 'GLU': 'E',
              'GLY': 'G', 'HIS': 'H', 'ILE': 'I', 'LEU': 'L', 'LYS': 'K', 'MET': 'M', 'PHE': 'F',
              'PRO': 'P', 'SER': 'S', 'THR': 'T', 'TRP': 'W', 'TYR': 'Y', 'VAL': 'V'}
NATIVE = os.path.join(ROOT, '..', 'shared', 'data', 'structures', '1A4V.pdb')


def model_sh(env, *args):
    """tessarin model with the arguments."""
    return subprocess.run([env['TESSARIN'], 'model'] + list(args), env=env,
                          capture_output=True, text=True, timeout=600)


def atoms(path, record='ATOM'):
    """(chain, residue number, residue name, atom name, xyz) of the atom records."""
    out = []
    for line in open(path):
        if line.startswith(record):
            out.append((line[21], int(line[22:26]), line[17:20], line[12:16].strip(),
                        np.array([float(line[30:38]), float(line[38:46]), float(line[46:54])])))
    return out


def residues(model):
    """(chain, number) of the model's residues in order."""
    return list(dict.fromkeys((c, n) for c, n, _, _, _ in model))


def geometry_faults(model):
    """CA-CA distances of consecutive residues of a chain away from a trans
    peptide (3.8 A; a cis peptide gives 2.9 A), and heavy atoms of residues two or more apart closer
    than 2.2 A (disulfide SG pairs excepted)."""
    faults = []
    ca = [(c, n, x) for c, n, _, a, x in model if a == 'CA']
    for (c1, n1, x1), (c2, n2, x2) in zip(ca, ca[1:]):
        d = np.linalg.norm(x1 - x2)
        if c1 == c2 and not 3.5 <= d <= 4.2:
            faults.append('CA %s%d-%s%d %.2f' % (c1, n1, c2, n2, d))
    index = {key: i for i, key in enumerate(residues(model))}
    xyz = np.array([x for *_, x in model])
    res = np.array([index[(c, n)] for c, n, *_ in model])
    names = [a for _, _, _, a, _ in model]
    for i in range(len(model)):
        d = np.linalg.norm(xyz[i + 1:] - xyz[i], axis=1)
        for j in np.nonzero((d < 2.2) & (np.abs(res[i + 1:] - res[i]) >= 2))[0] + i + 1:
            if not (names[i] == 'SG' and names[j] == 'SG'):
                faults.append('%s %d - %s %d %.2f' % (names[i], res[i] + 1, names[j], res[j] + 1,
                                                      np.linalg.norm(xyz[i] - xyz[j])))
    return faults


def native_errors(model, native):
    """The CA error of each residue of the model against the native after an
    iterated least-squares fit on the residues that lie within 4 A (model
    residue k is the native's k-th residue), or None where the counts differ."""
    m = np.array([x for _, _, _, a, x in model if a == 'CA'])
    seen, n = set(), []
    for line in open(native):
        if line.startswith('ENDMDL'):
            break
        if line.startswith('ATOM') and line[12:16] == ' CA ' and line[16] in ' A' and line[21] == 'A':
            if line[22:27] not in seen:
                seen.add(line[22:27])
                n.append([float(line[30:38]), float(line[38:46]), float(line[46:54])])
    n = np.array(n)
    if len(n) != len(m):
        return None
    use = np.ones(len(m), bool)
    for _ in range(5):
        pm, pn = m[use].mean(0), n[use].mean(0)
        u, _, vt = np.linalg.svd((m[use] - pm).T @ (n[use] - pn))
        d = np.sign(np.linalg.det(vt.T @ u.T))
        r = vt.T @ np.diag([1, 1, d]) @ u.T
        dist = np.linalg.norm((m - pm) @ r.T + pn - n, axis=1)
        use = dist < 4.0
    return dist


def within_4a(model, native):
    """Share of the native's CA atoms within 4 A of the model's (native_errors)."""
    dist = native_errors(model, native)
    return 0.0 if dist is None else float((dist < 4.0).mean())


def error_estimates(path):
    """The estimated CA error of each standard residue, as model.sh writes it
    in the B column ({(chain, number): the set of its atoms' B values}), and
    the mean of the model's REMARK line (None without one)."""
    per_residue, mean = {}, None
    for line in open(path):
        if line.startswith('REMARK   6 ESTIMATED MEAN CA ERROR (A):'):
            mean = float(line.split(':')[1])
        elif line.startswith('ATOM'):
            per_residue.setdefault((line[21], int(line[22:26])), set()).add(float(line[60:66]))
    return per_residue, mean


def estimates_ok(check, what, path):
    """The B column of model.sh's model: one estimate per residue, at least 0,
    their mean on the REMARK line that says what the column holds. Returns
    the estimates in residue order."""
    per_residue, mean = error_estimates(path)
    values = [min(v) for v in per_residue.values()]
    check('%s: one estimated error per residue, none below 0, mean %s on the REMARK' % (what, mean),
          per_residue and all(len(v) == 1 for v in per_residue.values()) and min(values) >= 0 and
          mean is not None and abs(mean - np.mean(values)) < 0.01 and
          'REMARK   6 B COLUMN OF STANDARD RESIDUES: ESTIMATED CA ERROR (A)' in open(path).read())
    return values


def rank_correlation(a, b):
    """Spearman's rank correlation (ties at their mean rank)."""
    def ranks(x):
        x = np.asarray(x, float)
        order = np.argsort(x, kind='stable')
        r = np.empty(len(x))
        r[order] = np.arange(len(x))
        for v in np.unique(x):
            r[x == v] = r[x == v].mean()
        return r
    return float(np.corrcoef(ranks(a), ranks(b))[0, 1])


def dihedral(a, b, c, d):
    b1, b2, b3 = b - a, c - b, d - c
    n1, n2 = np.cross(b1, b2), np.cross(b2, b3)
    return np.degrees(np.arctan2(np.linalg.norm(b2) * np.dot(b1, n2), np.dot(n1, n2)))


# The atom that closes chi1 (N-CA-CB-X) of each residue type.
CHI1_GAMMA = {'ARG': 'CG', 'ASN': 'CG', 'ASP': 'CG', 'CYS': 'SG', 'GLN': 'CG', 'GLU': 'CG',
              'HIS': 'CG', 'ILE': 'CG1', 'LEU': 'CG', 'LYS': 'CG', 'MET': 'CG', 'PHE': 'CG',
              'PRO': 'CG', 'SER': 'OG', 'THR': 'OG1', 'TRP': 'CG', 'TYR': 'CG', 'VAL': 'CG1'}


def side_chains_turned(model, template):
    """Residues (in order) whose chi1 in the model lies more than 25 degrees
    from the template's, the model's residues taken in the template's order."""
    def chi1(records):
        by_residue = {}
        for c, n, name, atom, x in records:
            by_residue.setdefault((c, n), (name, {}))[1][atom] = x
        out = []
        for name, xyz in by_residue.values():
            names = ('N', 'CA', 'CB', CHI1_GAMMA.get(name))
            out.append(dihedral(*(xyz[a] for a in names)) if all(a in xyz for a in names) else None)
        return out
    turned = []
    for k, (m, t) in enumerate(zip(chi1(model), chi1(template)), 1):
        if m is not None and t is not None and min(abs(m - t), 360 - abs(m - t)) > 25:
            turned.append('%d: %.0f against %.0f' % (k, m, t))
    return turned


def two_chain_files(work, target_header, end=''):
    """The example template cut after residue 64 into chains A and B, and a
    PIR alignment of a target of the same sequence with one chain break
    (END after the target's last residue)."""
    lines = [l for l in open(os.path.join(EXAMPLES, '4LZT_A.pdb')) if l.startswith('ATOM')]
    seq, seen = [], set()
    with open(os.path.join(work, 'two.pdb'), 'w') as f:
        for l in lines:
            number = int(l[22:26])
            if number not in seen:
                seen.add(number)
                seq.append(ONE_LETTER[l[17:20]])
            f.write(l[:21] + ('A' if number <= 64 else 'B') + l[22:])
        f.write('END\n')
    chains = ''.join(seq[:64]) + '/' + ''.join(seq[64:])
    with open(os.path.join(work, 'two.ali'), 'w') as f:
        f.write('>P1;two\nstructureX:two.pdb:1:A:129:B:lysozyme::-1.00:-1.00\n%s*\n' % chains)
        f.write('>P1;target\n%s\n%s%s*\n' % (target_header, chains, end))
    return os.path.join(work, 'two.ali')


def pir_entries(path, gaps=False):
    """{code: (header, sequence without '*', and without gaps unless asked)}
    of a PIR file."""
    out, code, lines = {}, None, []
    for line in open(path):
        line = line.rstrip('\n')
        if line.startswith('>P1;'):
            code, lines = line[4:].strip(), []
            out[code] = ['', '']
        elif code is not None and not out[code][0]:
            out[code][0] = line
        elif code is not None and not line.startswith('C;'):
            out[code][1] += line.strip().replace('*', '') if gaps else \
                line.strip().replace('-', '').replace('*', '')
    return {c: tuple(v) for c, v in out.items()}


def model_checker(check, n_residues):
    """A check of a model run: status 0, the residues expected (n_residues
    unless given), no geometry fault."""
    def model_ok(what, proc, out, n=n_residues):
        check('%s: status %d %s' % (what, proc.returncode, proc.stderr[-500:]), proc.returncode == 0)
        if proc.returncode == 0:
            got = residues(atoms(out))
            check('%s: %d residues' % (what, len(got)), len(got) == n)
            faults = geometry_faults(atoms(out))
            check('%s: geometry %s' % (what, faults[:3]), not faults)
    return model_ok


def options(env, work, check):
    """The realignment, a sequence as input, several models, bad options."""
    lalba = pir_entries(os.path.join(EXAMPLES, 'lactalbumin_unaligned.ali'))['1A4V'][1]
    n_lalba = len(lalba)

    model_ok = model_checker(check, n_lalba)

    # The example realigned: the alignment used beside the model, with the
    # template and the target's whole sequence.
    out = os.path.join(work, 'realigned.pdb')
    proc = model_sh(env, '--realign', os.path.join(EXAMPLES, 'lysozyme.ali'), '1A4V', out, EXAMPLES)
    model_ok('--realign', proc, out)
    if proc.returncode == 0:
        used = pir_entries(out + '.ali')
        check('--realign: target sequence', used.get('1A4V', ('', ''))[1] == lalba)
        # Two alignments here (ALIGN2D's two burial weights differ on this
        # pair), combined: the template twice, each entry with all of its
        # residues, placed otherwise somewhere.
        check('--realign: entries %s' % list(used), list(used) == ['4LZT_A', '4LZT_A_2', '1A4V'])
        aligned = pir_entries(out + '.ali', gaps=True)
        rows = [aligned.get(c, ('', ''))[1] for c in ('4LZT_A', '4LZT_A_2')]
        tpl = pir_entries(os.path.join(EXAMPLES, 'lysozyme.ali'))['4LZT_A'][1].replace('-', '')
        check('--realign: both template entries hold the template',
              [r.replace('-', '') for r in rows] == [tpl, tpl] and rows[0] != rows[1])
        # The alignment written, realigned again: the template's two entries
        # are one structure, aligned to once, and the alignment written again
        # holds it twice, not four times.
        again = os.path.join(work, 'realigned_again.pdb')
        proc = model_sh(env, '--realign', out + '.ali', '1A4V', again, EXAMPLES)
        model_ok('--realign of the alignment written', proc, again)
        if proc.returncode == 0:
            check('--realign of the alignment written: entries %s' % list(pir_entries(again + '.ali')),
                  list(pir_entries(again + '.ali')) == ['4LZT_A', '4LZT_A_2', '1A4V'] and
                  'repeat the structure of an earlier one' in proc.stderr)

    # The target's sequence alone (FASTA, lower case, with a gap) and one
    # template file; then two template files, superposed and written beside
    # the model, and the alignment written models again as it stands.
    fasta = os.path.join(work, 'lalba.fa')
    with open(fasta, 'w') as f:
        f.write('>sp|P00709|LALBA_HUMAN alpha-lactalbumin\n%s\n%s-\n' % (lalba[:60].lower(), lalba[60:]))
    out = os.path.join(work, 'one.pdb')
    proc = model_sh(env, '--sequence', fasta, out, os.path.join(EXAMPLES, '4LZT_A.pdb'))
    model_ok('--sequence one template', proc, out)
    if proc.returncode == 0:
        used = pir_entries(out + '.ali')
        check('--sequence one template: entries %s' % list(used),
              list(used) == ['4LZT_A', '4LZT_A_2', 'sp_P00709_LALBA_HUMAN'])
        # The target's resolution and R-factor are unknown, as for any sequence.
        header = used.get('sp_P00709_LALBA_HUMAN', ('',))[0]
        check('--sequence one template: target header %r' % header,
              [f.strip() for f in header.split(':')[-2:]] == ['-1.00', '-1.00'])
    out = os.path.join(work, 'lz2.pdb')
    proc = model_sh(env, '--sequence', fasta, out, os.path.join(EXAMPLES, '4LZT_A.pdb'),
                    os.path.join(EXAMPLES, '1LZ1_A.pdb:A'))
    model_ok('--sequence two templates', proc, out)
    if proc.returncode == 0:
        fitted = sorted(n for n in os.listdir(work) if n.startswith('lz2.pdb.') and n.endswith('.pdb'))
        check('--sequence two templates: superposed files %s' % fitted,
              fitted == ['lz2.pdb.1LZ1_A_A.pdb', 'lz2.pdb.4LZT_A.pdb'])
        headers = [h for h, _ in pir_entries(out + '.ali').values()]
        check('--sequence two templates: headers %s' % headers,
              headers[0].split(':')[1] == 'lz2.pdb.4LZT_A.pdb' and
              headers[1].split(':')[1] == 'lz2.pdb.1LZ1_A_A.pdb')
        again = os.path.join(work, 'again.pdb')
        model_ok('the written alignment', model_sh(env, out + '.ali', 'sp_P00709_LALBA_HUMAN', again),
                 again)

    # A realignment that fails (no template atom file): status 1, its
    # message, no model.
    out = os.path.join(work, 'unaligned.pdb')
    proc = model_sh(env, '--realign', os.path.join(ROOT, 'tests', 'model_runs', 'missing_template.ali'),
                    '1A4V', out, EXAMPLES)
    check('failed realignment: status %d %s' % (proc.returncode, proc.stderr[-300:]),
          proc.returncode == 1 and 'could not be aligned' in proc.stderr and not os.path.exists(out))

    # Bad option values: status 2, a message, nothing written.
    aln = os.path.join(EXAMPLES, 'lysozyme.ali')
    two_entries = os.path.join(work, 'two_entries.ali')
    with open(two_entries, 'w') as f:
        f.write('>P1;a\nsequence:a::::::::\nKVFGR*\n>P1;b\nsequence:b::::::::\nKVFGR*\n')
    bad_letters = os.path.join(work, 'bad_letters.fa')
    with open(bad_letters, 'w') as f:
        f.write('>a\nKVF1GR\n')
    inner_stop = os.path.join(work, 'inner_stop.fa')
    with open(inner_stop, 'w') as f:
        f.write('>a\n%s*%s*\n' % (lalba[:60], lalba[60:]))
    many_chains = os.path.join(work, 'many_chains.fa')
    with open(many_chains, 'w') as f:
        f.writelines('>c%d\n%s\n' % (k, lalba[:20]) for k in range(31))
    unknown = os.path.join(work, 'unknown.fa')
    with open(unknown, 'w') as f:
        f.write('>a\n%sX%s\n' % (lalba[:50], lalba[51:]))
    empty_chain = os.path.join(work, 'empty_chain.fa')
    with open(empty_chain, 'w') as f:
        f.write('>a\n%s\n>b\n>c\n%s\n' % (lalba[:60], lalba[60:]))
    empty_file = os.path.join(work, 'empty.fa')
    open(empty_file, 'w').close()
    template = os.path.join(EXAMPLES, '4LZT_A.pdb')
    for what, args in (('--models 0', ['--models', '0', aln, '1A4V']),
                       ('--models 101', ['--models', '101', aln, '1A4V']),
                       ('--models two', ['--models=two', aln, '1A4V']),
                       ('--models without a value', ['--models']),
                       ('an unknown option', ['--fast', aln, '1A4V']),
                       ('--sequence with --no-realign', ['--no-realign', '--sequence', fasta]),
                       ('two PIR entries', ['--sequence', two_entries]),
                       ('an empty file', ['--sequence', empty_file]),
                       ('a bad letter', ['--sequence', bad_letters]),
                       ('a stop inside the sequence', ['--sequence', inner_stop]),
                       ('31 chains', ['--sequence', many_chains]),
                       ('X in a sequence to realign', ['--sequence', unknown]),
                       ('a chain without residues', ['--sequence', empty_chain]),
                       ('no template file', ['--sequence', fasta]),
                       ('no such chain', ['--sequence', fasta]),
                       ('no such chain in a .Z file', ['--sequence', fasta]),
                       ('a gzip file', ['--sequence', fasta])):
        out = os.path.join(work, 'bad.pdb')
        gzipped = os.path.join(work, 'template.pdb.gz')
        with open(template, 'rb') as src, gzip.open(gzipped, 'wb') as dst:
            shutil.copyfileobj(src, dst)
        given = {'no template file': template + '.none', 'no such chain': template + ':Q',
                 'no such chain in a .Z file': KRINGLE_Z + ':A', 'a gzip file': gzipped}
        tail = [out, given.get(what, template)] if '--sequence' in args else [out, EXAMPLES]
        if what == '--models without a value':
            tail = []
        proc = model_sh(env, *(args + tail))
        check('%s: status %d %s' % (what, proc.returncode, proc.stderr[-300:]),
              proc.returncode == 2 and proc.stderr.startswith(('tessarin model: ', 'usage: ')))
        if what == 'an empty file':
            check('an empty file: the count named %s' % proc.stderr[-200:], 'not 0 entries' in proc.stderr)
        check('%s: files written %s' % (what, [n for n in os.listdir(work) if n.startswith('bad')]),
              not [n for n in os.listdir(work) if n.startswith('bad.')])
    # Help asked for: the usage on standard output, status 0, whatever follows.
    for flag, where in (('--help', 0), ('-h', 0), ('--help', 3)):
        args = [os.path.join(EXAMPLES, 'lysozyme.ali'), '1A4V', os.path.join(work, 'bad.pdb')]
        proc = model_sh(env, *(args[:where] + [flag] + args[where:]))
        check('%s: status %d, output %r' % (flag, proc.returncode, proc.stdout[:80]),
              proc.returncode == 0 and proc.stdout.startswith('usage: ') and '--sequence' in proc.stdout
              and not os.path.exists(os.path.join(work, 'bad.pdb')))



def trimmed_termini(env, work, check):
    """Hen lysozyme modelled from its own chain without residues 1-3 and
    127-129: without --trim-termini the six residues are built, their
    estimated error growing with their distance from the covered part; with
    it (and two models) they are left out of both models and of the model
    copied to the output (no TER record names one), and the terminal says
    how many were left out."""
    lines = [l for l in open(os.path.join(EXAMPLES, '4LZT_A.pdb')) if l.startswith('ATOM')]
    numbers = list(dict.fromkeys(int(l[22:26]) for l in lines))
    sequence = ''.join(ONE_LETTER[l[17:20]] for l in lines if l[12:16] == ' CA ')
    kept = numbers[3:-3]
    with open(os.path.join(work, 'middle.pdb'), 'w') as f:
        f.writelines(l for l in lines if int(l[22:26]) in kept)
        f.write('END\n')
    ali = os.path.join(work, 'middle.ali')
    with open(ali, 'w') as f:
        f.write('>P1;middle\nstructureX:middle.pdb:%d:A:%d:A::::\n---%s---*\n\n' % (
            kept[0], kept[-1], sequence[3:-3]))
        f.write('>P1;target\nsequence:target::::::::\n%s*\n' % sequence)
    n = len(sequence)
    out = os.path.join(work, 'whole_ends.pdb')
    proc = model_sh(env, '--no-realign', ali, 'target', out, work)
    model_checker(check, n)('uncovered ends kept', proc, out)
    if proc.returncode == 0:
        per_residue, _ = error_estimates(out)
        b = [min(per_residue[('A', k)]) for k in (1, 2, 3, 4, n - 3, n - 2, n - 1, n)]
        check('uncovered ends: the estimate grows away from the covered part %s' % b,
              b[0] > b[1] > b[2] > b[3] and b[7] > b[6] > b[5] > b[4])
    out = os.path.join(work, 'trimmed.pdb')
    proc = model_sh(env, '--no-realign', '--trim-termini', '--models', '2', ali, 'target', out, work)
    model_checker(check, n - 6)('--trim-termini', proc, out)
    if proc.returncode != 0:
        return
    check('--trim-termini: the count on the terminal %r' % proc.stderr[-600:],
          'left out: 6 residue(s) at chain ends that no template covers' in proc.stderr)
    for path in (out, os.path.join(work, 'trimmed.1.pdb'), os.path.join(work, 'trimmed.2.pdb')):
        got = residues(atoms(path))
        check('--trim-termini %s: residues %s .. %s' % (os.path.basename(path), got[:1], got[-1:]),
              got == [('A', k) for k in range(4, n - 2)])
        ter = [l for l in open(path) if l.startswith('TER')]
        check('--trim-termini %s: TER records %s' % (os.path.basename(path), ter),
              all(4 <= int(l[22:26]) <= n - 3 for l in ter))
        estimates_ok(check, '--trim-termini %s' % os.path.basename(path), path)


def outputs(env, work, check):
    """Several models, outputs that fail to be written, templates of two
    halves, the script rewritten during its run."""
    model_ok = model_checker(check, len(pir_entries(os.path.join(EXAMPLES, 'lactalbumin_unaligned.ali'))['1A4V'][1]))

    # Two models: both written, the table, the best one as the output.
    out = os.path.join(work, 'pair.pdb')
    proc = model_sh(env, '--models', '2', os.path.join(EXAMPLES, 'lysozyme.ali'), '1A4V', out, EXAMPLES)
    model_ok('--models 2', proc, out)
    if proc.returncode == 0:
        models = [open(os.path.join(work, 'pair.%d.pdb' % k)).read() for k in (1, 2)]
        check('--models 2: the two models differ', models[0] != models[1])
        table = open(out + '.table').read().split('\n')
        rows = [l.split() for l in table if l[:1].isdigit()]
        check('--models 2: table rows %s' % rows,
              [r[:2] for r in rows] == [['1', 'pair.1.pdb'], ['2', 'pair.2.pdb']])
        check('--models 2: each row has its model\'s mean estimated error',
              [r[3:] for r in rows] == [['%.2f' % error_estimates(os.path.join(work, 'pair.%d.pdb' % k))[1]]
                                        for k in (1, 2)])
        best = [l.split() for l in table if l.startswith('best:')]
        check('--models 2: best line %s' % best, len(best) == 1 and best[0][1] in ('1', '2'))
        if len(best) == 1 and best[0][1] in ('1', '2'):
            k = int(best[0][1])
            check('--models 2: the best is the lowest objective',
                  float(rows[k - 1][2]) == min(float(r[2]) for r in rows))
            check('--models 2: the output is the best model', open(out).read() == models[k - 1])
        # Both models are refined from the one model of the optimisation,
        # each with its own seed, and each log says so.
        for k, seed in ((1, -2093), (2, -3093)):
            log = open(os.path.join(work, 'pair.%d.pdb.log' % k)).read()
            check('--models 2: log of model %d' % k,
                  log.count('refined (random seed') == 1 and
                  'tessarin model: model %d refined (random seed %d)' % (k, seed) in log)

    # The optimisation is shared by the models, each refinement going on
    # from it in a process of its own: the first of two models is the model
    # of a whole run with the same seed.
    whole, first = os.path.join(work, 'whole.pdb'), os.path.join(work, 'first.pdb')
    procs = [model_sh(env, '--no-realign', *models, os.path.join(EXAMPLES, 'lysozyme.ali'), '1A4V', path, EXAMPLES)
             for models, path in (((), whole), (('--models', '2'), first))]
    for proc, path in zip(procs, (whole, os.path.join(work, 'first.1.pdb'))):
        model_ok('--no-realign, %s' % os.path.basename(path), proc, path)
    # The alignment as given has a deletion that the template's structure
    # places two residues earlier: the terminal says so, the alignment used
    # is written beside the model with a comment naming the move, and the
    # model names that alignment.
    if procs[0].returncode == 0:
        expected = open(os.path.join(ROOT, 'tests', 'model_runs', 'lysozyme_gaps_moved.expected')).read().splitlines()
        said = [l for l in procs[0].stderr.splitlines() if 'gap(s) moved' in l]
        comment = open(whole + '.ali').readline().rstrip('\n') if os.path.exists(whole + '.ali') else ''
        remark = [l.rstrip() for l in open(whole) if l.startswith('REMARK   6 ALIGNMENT:')]
        check('--no-realign: the deletion moved, said and written %s' % [said, comment, remark],
              said + [comment] + remark == expected)
    if all(proc.returncode == 0 for proc in procs):
        a, b = (np.array([xyz for _, _, _, _, xyz in atoms(path)])
                for path in (whole, os.path.join(work, 'first.1.pdb')))
        rmsd = float(np.sqrt(((a - b) ** 2).sum(1).mean())) if a.shape == b.shape else float('inf')
        check('the first of two models against the whole run: RMSD %.4f A' % rmsd, rmsd == 0.0)

    # Under a locale with a decimal comma the model is the same file: its
    # estimated errors are computed from the coordinates as written and
    # written with a decimal point.
    comma = next((l for l in subprocess.run(['locale', '-a'], capture_output=True, text=True).stdout.split()
                  if l.lower().replace('-', '') in ('de_de.utf8', 'fr_fr.utf8')), None)
    if comma and procs[0].returncode == 0:
        out = os.path.join(work, 'comma.pdb')
        proc = model_sh(dict(env, LC_ALL=comma), '--no-realign', os.path.join(EXAMPLES, 'lysozyme.ali'), '1A4V',
                        out, EXAMPLES)
        same = proc.returncode == 0 and [l for l in open(out) if not l.startswith(('HEADER', 'REMARK   6 MODEL'))] == \
            [l for l in open(whole) if not l.startswith(('HEADER', 'REMARK   6 MODEL'))]
        check('under %s: status %d, the same model and estimates' % (comma, proc.returncode), same)

    # A template entry whose sequence is "*" (read from its atom file): the
    # program reads the residues there, so the error estimate follows them;
    # no chain is said to be built from nothing.
    seq = ''.join(ONE_LETTER[l[17:20]] for l in open(os.path.join(EXAMPLES, '4LZT_A.pdb'))
                  if l.startswith('ATOM') and l[12:16] == ' CA ')
    star = os.path.join(work, 'star.ali')
    with open(star, 'w') as f:
        f.write('>P1;4LZT_A\nstructureX:4LZT_A:1:A:129:A::::\n*\n')
        f.write('>P1;E35Q\nsequence:E35Q::::::::\n%sQ%s*\n' % (seq[:34], seq[35:]))
    out = os.path.join(work, 'star.pdb')
    proc = model_sh(env, '--no-realign', star, 'E35Q', out, EXAMPLES)
    check('a template entry of "*": status %d, %s' % (proc.returncode, proc.stderr[-400:]),
          proc.returncode == 0 and 'built from nothing' not in proc.stderr and
          'ESTIMATED MEAN CA ERROR' in open(out).read())
    # Two models of a target with a block residue (the heme): the
    # optimisation is shared as for any target, the refinement reading its
    # model back with the heme as the block residue it was (topology and
    # restraints kept: no atoms dropped, no unknown group), and each model
    # keeps the template's heme whole.
    out = os.path.join(work, 'heme.pdb')
    proc = model_sh(env, '--models', '2', os.path.join(EXAMPLES, 'myoglobin_heme.ali'), '1DWR', out, EXAMPLES)
    check('--models 2 with a block residue: status %d %s' % (proc.returncode, proc.stderr[-300:]),
          proc.returncode == 0)
    if proc.returncode == 0:
        template = {name: xyz for _, _, _, name, xyz in atoms(os.path.join(EXAMPLES, '1A6M_H.pdb'), 'HETATM')}
        for k, seed in ((1, -2093), (2, -3093)):
            log = open(os.path.join(work, 'heme.%d.pdb.log' % k)).read()
            refined = log.split('tessarin model: model %d refined (random seed %d)' % (k, seed))
            check('--models 2 with a block residue: model %d refined from the shared model, read back whole' % k,
                  len(refined) == 2 and all(m not in refined[1] for m in ('_740W>', '_741W>', '_260E>', '_745E>')))
            heme = {name: xyz for _, _, res, name, xyz in atoms(os.path.join(work, 'heme.%d.pdb' % k), 'HETATM')
                    if res == 'HEM'}
            worst = max((abs(np.linalg.norm(heme[a] - heme[b]) - np.linalg.norm(template[a] - template[b]))
                         for a in template for b in template), default=0.0) if heme.keys() == template.keys() else None
            check('--models 2 with a block residue: heme of model %d, %d atoms, internal distances off by %s'
                  % (k, len(heme), worst), worst is not None and worst < 0.05)
            # The protein's B column holds the estimated errors; the heme
            # keeps the template's B values.
            path = os.path.join(work, 'heme.%d.pdb' % k)
            estimates_ok(check, '--models 2 with a block residue, model %d' % k, path)
            b_values = lambda f: [l[60:66] for l in open(f) if l.startswith('HETATM') and l[17:20] == 'HEM']
            check('--models 2 with a block residue: the heme of model %d keeps its B values' % k,
                  b_values(path) == b_values(os.path.join(EXAMPLES, '1A6M_H.pdb')))

    # Every model's run fails: the message names the models' logs.
    failing = os.path.join(work, 'failing.top')
    with open(failing, 'w') as f:
        f.write(open(os.path.join(ROOT, 'lib', 'model.top')).read().replace(
            '# ---- refinement ----\n', '# ---- refinement ----\nNO_SUCH_COMMAND\n', 1))
    out = os.path.join(work, 'failed.pdb')
    proc = model_sh(dict(env, MODEL_SCRIPT=failing), '--no-realign', '--models', '2',
                    os.path.join(EXAMPLES, 'lysozyme.ali'), '1A4V', out, EXAMPLES)
    logs = 'see the logs %s.1.pdb.log to %s.2.pdb.log' % ((os.path.join(work, 'failed'),) * 2)
    check('--models 2, every run failed: status %d, %s' % (proc.returncode, proc.stderr[-300:]),
          proc.returncode == 1 and logs in proc.stderr)

    # Templates of two halves of the target (they share no position): not
    # realigned, even when asked, and modelled as given.
    lines = [l for l in open(os.path.join(EXAMPLES, '4LZT_A.pdb')) if l.startswith('ATOM')]
    seq = []
    for half, kept in (('first', lambda n: n <= 64), ('second', lambda n: n > 64)):
        with open(os.path.join(work, half + '.pdb'), 'w') as f:
            f.writelines(l for l in lines if kept(int(l[22:26])))
    for l in lines:
        if l[12:16] == ' CA ':
            seq.append(ONE_LETTER[l[17:20]])
    halves = os.path.join(work, 'halves.ali')
    with open(halves, 'w') as f:
        f.write('>P1;first\nstructureX:first.pdb:1:A:64:A::::\n%s%s*\n' % (''.join(seq[:64]), '-' * 65))
        f.write('>P1;second\nstructureX:second.pdb:65:A:129:A::::\n%s%s*\n' % ('-' * 64, ''.join(seq[64:])))
        f.write('>P1;whole\nsequence:whole::::::::\n%s*\n' % ''.join(seq))
    out = os.path.join(work, 'halves.pdb')
    proc = model_sh(env, '--realign', halves, 'whole', out, work)
    check('templates of two halves: status %d, not realigned %s' % (proc.returncode, proc.stderr[-300:]),
          proc.returncode == 0 and 'share no position' in proc.stderr and not os.path.exists(out + '.ali'))

    # The script rewritten in place while a run of it goes on (an update of
    # the checkout): the run goes on as it started.
    copy = os.path.join(work, 'model_copy.sh')
    shutil.copy(os.path.join(ROOT, 'scripts', 'model.sh'), copy)
    out = os.path.join(work, 'edited.pdb')
    run = subprocess.Popen(['bash', copy, os.path.join(EXAMPLES, 'lysozyme.ali'), '1A4V', out, EXAMPLES],
                           env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    text = open(copy).read()
    while run.poll() is None and not os.path.exists(out + '.log'):
        pass
    with open(copy, 'w') as f:
        f.write(text[len(text) // 2:])
    _, err = run.communicate(timeout=600)
    check('the script rewritten during its run: status %d %s' % (run.returncode, err[-300:]),
          run.returncode == 0 and os.path.exists(out))


def closed_and_shared_outputs(env, work, check):
    """Output to a pipe closed before the run starts, two runs into one
    OUTPUT_PDB, and a library-key file whose paths hold a blank."""
    aln = os.path.join(EXAMPLES, 'lysozyme.ali')

    # Standard output and error, or standard error alone, a pipe whose
    # reader is gone: the messages are lost, the model and the status are
    # those of a run without the pipe.
    for what, realign, both in (('model written', ['--no-realign'], False),
                                ('model written, both outputs', ['--no-realign'], True),
                                ('realigned', [], True)):
        out = os.path.join(work, 'closed.pdb')
        if os.path.exists(out):
            os.remove(out)
        read_end, write_end = os.pipe()
        os.close(read_end)
        proc = subprocess.run([env['TESSARIN'], 'model'] + realign + [aln, '1A4V', out, EXAMPLES], env=env,
                              stdout=write_end if both else subprocess.PIPE, stderr=write_end, timeout=600)
        os.close(write_end)
        check('closed pipe, %s: status %d' % (what, proc.returncode),
              proc.returncode == 0 and os.path.exists(out))

    # A second run into an OUTPUT_PDB that a run is writing: refused with
    # status 2 before it writes anything; the first run's model and log are
    # its own. (The first run waits at its start while the file HOLD is
    # there.)
    out = os.path.join(work, 'shared.pdb')
    hold = os.path.join(work, 'hold')
    open(hold, 'w').close()
    held = os.path.join(work, 'held.top')
    with open(held, 'w') as f:
        f.write("SYSTEM SHELL_COMMAND = 'while [ -e %s ]; do sleep 0.05; done'\n" % hold)
        f.write(open(os.path.join(ROOT, 'lib', 'model.top')).read())
    first = subprocess.Popen([env['TESSARIN'], 'model', '--no-realign', aln, '1A4V', out, EXAMPLES],
                             env=dict(env, MODEL_SCRIPT=held), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    deadline = time.time() + 60
    while not os.path.exists(out + '.log') and time.time() < deadline and first.poll() is None:
        time.sleep(0.05)
    second = model_sh(env, '--no-realign', aln, '1A4V', out, EXAMPLES)
    check('second run into one output: status %d %r' % (second.returncode, second.stderr[-300:]),
          second.returncode == 2 and 'another run is writing %s' % out in second.stderr)
    os.remove(hold)
    first.communicate(timeout=600)
    log = open(out + '.log').read() if os.path.exists(out + '.log') else ''
    check('first run into one output: status %d, log %r' % (first.returncode, log[-300:]),
          first.returncode == 0 and os.path.exists(out) and log.count('the command: tessarin model') == 1)

    # The libraries named by paths with a blank (a checkout under such a
    # folder): 16 alanines that no template covers get their helix.
    lib = os.path.join(work, 'my lib')
    if not os.path.exists(lib):
        os.symlink(os.path.join(ROOT, 'lib'), lib)
    keys = os.path.join(work, 'blank_keys.lib')
    with open(env['LIBS_LIB6v1']) as f, open(keys, 'w') as g:
        for line in f:
            g.write('MNCH1_LIB %s/mnch1.lib\n' % lib if line.startswith('MNCH1_LIB ') else line)
    entries = pir_entries(aln, gaps=True)
    alanines = os.path.join(work, 'alanines.ali')
    with open(alanines, 'w') as f:
        f.write('>P1;4LZT_A\n%s\n%s%s*\n' % (entries['4LZT_A'][0], '-' * 16, entries['4LZT_A'][1]))
        f.write('>P1;target\nsequence:target::::::::\n%s%s*\n' % ('A' * 16, entries['4LZT_A'][1]))
    out = os.path.join(work, 'alanines.pdb')
    proc = model_sh(dict(env, LIBS_LIB6v1=keys), '--no-realign', alanines, 'target', out, EXAMPLES)
    check('library keys with a blank: status %d %r' % (proc.returncode, proc.stderr[-300:]),
          proc.returncode == 0 and 'predicted helices: 1-16' in open(out + '.log').read())


def template_inputs(env, work, check):
    """A template far along a long target, and templates in compressed files."""
    lalba = pir_entries(os.path.join(EXAMPLES, 'lactalbumin_unaligned.ali'))['1A4V'][1]
    # The same domain after 300 residues that no template has (a target of
    # several domains): every template residue still finds the domain, far
    # from the diagonal of the two sequences.
    lead = ''.join(random.Random(7).choice('ACDEFGHIKLMNPQRSTVWY') for _ in range(300))
    fasta_far = os.path.join(work, 'far.fa')
    with open(fasta_far, 'w') as f:
        f.write('>far\n%s%s\n' % (lead, lalba))
    out = os.path.join(work, 'far.pdb')
    proc = model_sh(env, '--sequence', fasta_far, out, os.path.join(EXAMPLES, '4LZT_A.pdb'))
    # (Only the alignment is checked: no template covers the lead, and
    # residues built from nothing over 300 positions are not a model.)
    check('--sequence, the domain far along the target: status %d %s' % (proc.returncode, proc.stderr[-500:]),
          proc.returncode == 0)
    if proc.returncode == 0:
        # (Each template entry: the template enters twice where the two
        # alignments made differ.)
        rows = [seq for _, seq in pir_entries(out + '.ali', gaps=True).values()]
        for row in rows[:-1]:
            paired = [k for k, (a, b) in enumerate(zip(row, rows[-1])) if a not in '-/' and b not in '-/']
            before = sum(1 for k in paired if len(rows[-1][:k].replace('-', '')) < len(lead))
            check('--sequence, the domain far along the target: %d template residues on the lead' % before,
                  before == 0 and len(paired) >= 120)
    # A template compressed by Unix compress (.Z), named with or without
    # its ".Z", with its chain: decoded by the program.
    compressed = os.path.join(work, 'kringle.pdb.Z')
    shutil.copy(KRINGLE_Z, compressed)
    kringle = subprocess.run(['gzip', '-dc', compressed], capture_output=True, check=True).stdout.decode()
    three = {}
    for line in kringle.splitlines():
        if line.startswith('ATOM') and line[12:16] == ' CA ':
            three[line[22:27]] = line[17:20]
    kringle_fa = os.path.join(work, 'kringle.fa')
    with open(kringle_fa, 'w') as f:
        f.write('>kringle\n%s\n' % ''.join(ONE_LETTER[r] for r in three.values()))
    for what, given in (('.Z', compressed), ('.Z named without it, with its chain', compressed[:-2] + ':F')):
        out = os.path.join(work, 'kringle_model.pdb')
        proc = model_sh(env, '--sequence', kringle_fa, out, given)
        check('--sequence, a template in %s: status %d %s' % (what, proc.returncode, proc.stderr[-300:]),
              proc.returncode == 0 and len(residues(atoms(out))) == len(three))
    # A template in mmCIF form (here a comment line before its data block):
    # refused with status 2, nothing written.
    cif = os.path.join(work, 'kringle.cif')
    with open(cif, 'w') as f:
        f.write('# written by another program\ndata_kringle\nloop_\n_atom_site.group_PDB\nATOM\n')
    out = os.path.join(work, 'cif_model.pdb')
    proc = model_sh(env, '--sequence', kringle_fa, out, cif)
    check('--sequence, an mmCIF template: status %d %s' % (proc.returncode, proc.stderr[-300:]),
          proc.returncode == 2 and 'mmCIF' in proc.stderr and not os.path.exists(out + '.log'))


def one_file_two_templates(env, work, check):
    """Two templates that are two chains of one atom file (haemoglobin alpha
    and beta for myoglobin), realigned: each superposed copy is kept apart."""
    chains = {'A': [], 'B': []}
    for line in open(os.path.join(EXAMPLES, '1HHO_AB.pdb')):
        if line.startswith('ATOM') and line[12:16] == ' CA ' and line[21] in chains:
            chains[line[21]].append(ONE_LETTER[line[17:20]])
    myoglobin = pir_entries(os.path.join(EXAMPLES, 'myoglobin_heme.ali'))['1DWR'][1].replace('.', '')
    ali = os.path.join(work, 'hb_for_mb.ali')
    with open(ali, 'w') as f:
        for c in 'AB':
            f.write('>P1;1HHO_%s\nstructureX:1HHO_AB:1:%s:%d:%s::::\n%s*\n' % (c, c, len(chains[c]), c,
                                                                                 ''.join(chains[c])))
        f.write('>P1;1DWR\nsequence:1DWR::::::::\n%s*\n' % myoglobin)
    out = os.path.join(work, 'hb_for_mb.pdb')
    proc = model_sh(env, ali, '1DWR', out, EXAMPLES)
    check('two chains of one file as templates: status %d %s' % (proc.returncode, proc.stderr[-300:]),
          proc.returncode == 0)
    if proc.returncode == 0:
        check('two chains of one file as templates: residues', len(residues(atoms(out))) == len(myoglobin))
        for c in 'AB':
            fitted = atoms('%s.1HHO_%s.pdb' % (out, c))
            check('two chains of one file as templates: superposed chain %s' % c,
                  len(residues(fitted)) == len(chains[c]))


def long_names(env, work, check):
    """Codes and paths longer than the program keeps: each case (what, its
    output, the arguments, the status expected, the code the refusal names)."""
    template = open(os.path.join(EXAMPLES, 'lysozyme.ali')).read()
    entry = template[template.index('>P1;4LZT_A'):template.index('>P1;1A4V')]
    repeated = os.path.join(work, 'repeated.ali')
    with open(repeated, 'w') as f:
        f.write(template.replace(entry, entry + entry))
    # The target twice, the second entry another sequence.
    target = template[template.index('>P1;1A4V'):]
    target_twice = os.path.join(work, 'target_twice.ali')
    with open(target_twice, 'w') as f:
        f.write(template + target.replace('KQFTK', 'KQFTA'))
    long_code = 'hen_egg_white_lysozyme_4LZT_chainA'
    too_long = os.path.join(work, 'long_code.ali')
    with open(too_long, 'w') as f:
        f.write(template.replace('>P1;4LZT_A', '>P1;' + long_code))
    # Template files named as structure predictors name them (two names alike
    # up to character 51), and a target whose code is alike up to character 50.
    predicted = 'lysozyme_unrelaxed_rank_001_alphafold2_ptm_model_'
    for k, name in ((1, '4LZT_A.pdb'), (2, '1LZ1_A.pdb')):
        shutil.copyfile(os.path.join(EXAMPLES, name), os.path.join(work, '%s%d.pdb' % (predicted, k)))
    lalba = pir_entries(os.path.join(EXAMPLES, 'lactalbumin_unaligned.ali'))['1A4V'][1]
    fasta = os.path.join(work, 'predicted.fa')
    with open(fasta, 'w') as f:
        f.write('>%starget\n%s\n' % (predicted, lalba))
    # Inputs and output in a directory of 200 characters or more.
    deep = work
    while len(deep) < 200:
        deep = os.path.join(deep, 'models_of_lysozyme_c_type')
    os.makedirs(deep)
    for name in ('lysozyme.ali', '4LZT_A.pdb', '1LZ1_A.pdb'):
        shutil.copyfile(os.path.join(EXAMPLES, name), os.path.join(deep, name))
    shutil.copyfile(fasta, os.path.join(deep, 'predicted.fa'))
    out = {name: os.path.join(deep if name.startswith('deep') else work, name + '.pdb')
           for name in ('repeated', 'target_twice', 'long_code', 'predicted', 'deep', 'deep_seq')}
    # The codes given to the templates and the target (after a realignment).
    codes = {'predicted': [predicted[:30] + '_2', predicted[:30] + '_3', predicted[:32]],
             'deep_seq': ['4LZT_A', '1LZ1_A_A', predicted[:32]], 'deep': None}
    cases = (
        ('a code repeated', 'repeated', [repeated, '1A4V', out['repeated'], EXAMPLES], 2, 'code 4LZT_A'),
        ('the target repeated', 'target_twice', [target_twice, '1A4V', out['target_twice'], EXAMPLES], 2,
         'code 1A4V'),
        ('a code of 34 characters', 'long_code', [too_long, '1A4V', out['long_code'], EXAMPLES], 2, long_code),
        ('templates named beyond 32 characters', 'predicted',
         ['--sequence', fasta, out['predicted']] + [os.path.join(work, '%s%d.pdb' % (predicted, k))
                                                    for k in (1, 2)], 0, None),
        ('a deep directory', 'deep', ['--no-realign', os.path.join(deep, 'lysozyme.ali'), '1A4V', out['deep']],
         0, None),
        ('a deep directory, --sequence', 'deep_seq',
         ['--sequence', os.path.join(deep, 'predicted.fa'), out['deep_seq'], os.path.join(deep, '4LZT_A.pdb'),
          os.path.join(deep, '1LZ1_A.pdb:A')], 0, None))
    for what, name, args, status, named in cases:
        proc = model_sh(env, *args)
        check('%s: status %d %s' % (what, proc.returncode, proc.stderr[-300:]), proc.returncode == status)
        if status == 2:
            check('%s: the code named %r' % (what, proc.stderr), named in proc.stderr)
            check('%s: a file written' % what, not os.path.exists(out[name] + '.log'))
            continue
        if proc.returncode != 0:
            continue
        got = residues(atoms(out[name]))
        check('%s: %d residues' % (what, len(got)), len(got) == len(lalba))
        if codes[name]:
            # The codes cut to 32 characters and kept apart; the template
            # entries name their superposed copies beside the model.
            used = pir_entries(out[name] + '.ali')
            check('%s: codes %s' % (what, list(used)), list(used) == codes[name])
            files = [h.split(':')[1] for h, _ in used.values()][:2]
            check('%s: files %s' % (what, files), all(
                os.path.exists(os.path.join(os.path.dirname(out[name]), f)) for f in files))


def main():
    program, libs_lib, work = [os.path.abspath(a) for a in sys.argv[1:4]]
    part = sys.argv[4] if len(sys.argv) > 4 else 'all'
    if part not in ('all', 'runs', 'options', 'outputs', 'inputs'):
        sys.exit('model_run_test.py: the part is runs, options, outputs, inputs or all, not %s' % part)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, TESSARIN=program, LIBS_LIB6v1=libs_lib)
    failures = []

    def check(what, ok):
        if not ok:
            failures.append(what)

    if part in ('all', 'runs'):
        runs(env, work, check)
    if part in ('all', 'options'):
        options(env, work, check)
        trimmed_termini(env, work, check)
    if part in ('all', 'outputs'):
        outputs(env, work, check)
        closed_and_shared_outputs(env, work, check)
    if part in ('all', 'inputs'):
        template_inputs(env, work, check)
        one_file_two_templates(env, work, check)
        long_names(env, work, check)

    for f in failures:
        print('FAIL:', f)
    sys.exit(1 if failures else 0)


def runs(env, work, check):
    """The shipped example, two-chain targets, refusals."""
    # The shipped example.
    out = os.path.join(work, '1A4V.pdb')
    proc = model_sh(env, os.path.join(EXAMPLES, 'lysozyme.ali'), '1A4V', out, EXAMPLES)
    check('example: status %d %s' % (proc.returncode, proc.stderr[-500:]), proc.returncode == 0)
    if proc.returncode == 0:
        model = atoms(out)
        check('example: residues %s' % residues(model)[:3],
              residues(model) == [('A', k) for k in range(1, 124)])
        faults = geometry_faults(model)
        check('example: geometry %s' % faults[:5], not faults)
        log = open(out + '.log').read()
        check('example: time and memory in the log', 'Wall time' in log and 'Peak memory' in log)
        check('example: realigned by default %r' % proc.stderr[:200],
              'aligned to the templates again' in proc.stderr and os.path.exists(out + '.ali'))
        estimates = estimates_ok(check, 'example', out)
        if os.path.exists(NATIVE):
            share = within_4a(model, NATIVE)
            check('example: CA within 4 A of the native %.3f' % share, share >= 0.85)
            # The estimates rank the residues by their true error.
            errors = native_errors(model, NATIVE)
            rho = rank_correlation(estimates, errors) if errors is not None else float('nan')
            check('example: the estimated errors rank the CA errors, rho %.2f' % rho, rho >= 0.3)

    # Two chains, with and without chain identifiers in the target's header.
    # A header naming one chain for both (copied from a single chain) gives
    # the second chain the next letter. A break after the last residue (as
    # WRITE_ALIGNMENT writes after a structure's last chain) starts no chain.
    for header, ids, end in (('sequence:target:1:C:65:D:::-1.00:-1.00', 'CD', ''),
                             ('sequence:target:::::::-1.00:-1.00', 'AB', ''),
                             ('sequence:target:1:A:65:A:::-1.00:-1.00', 'AB', ''),
                             ('sequence:target:1:C:65:D:::-1.00:-1.00', 'CD', '/')):
        aln = two_chain_files(work, header, end)
        out = os.path.join(work, 'two_%s%s.pdb' % (ids, '_end' if end else ''))
        proc = model_sh(env, aln, 'target', out)
        check('two chains %s%s: status %d %s' % (ids, end, proc.returncode, proc.stderr[-500:]),
              proc.returncode == 0 and 'built from nothing' not in proc.stderr)
        if proc.returncode == 0:
            expected = [(ids[0], k) for k in range(1, 65)] + [(ids[1], k) for k in range(1, 66)]
            got = residues(atoms(out))
            check('two chains %s: residues %s ... %s' % (ids, got[:2], got[63:66]), got == expected)
            check('two chains %s: realigned at 100 %% identity' % ids, not os.path.exists(out + '.ali'))
            turned = side_chains_turned(atoms(out), atoms(os.path.join(work, 'two.pdb')))
            check('two chains %s: side chains turned off the template\'s %s' % (ids, turned), not turned)

    # Two chains realigned: the break stays after the first chain in the
    # alignment used, and the model keeps the two chains.
    out = os.path.join(work, 'hb.pdb')
    proc = model_sh(env, '--realign', os.path.join(EXAMPLES, 'haemoglobin.ali'), '2HHB', out, EXAMPLES)
    check('two chains realigned: status %d %s' % (proc.returncode, proc.stderr[-500:]), proc.returncode == 0)
    if proc.returncode == 0:
        used = {c: s for c, (_, s) in pir_entries(out + '.ali').items()}
        check('two chains realigned: breaks %s' % {c: s.find('/') for c, s in used.items()},
              sorted(used) == ['1HHO_AB', '2HHB'] and all(s.count('/') == 1 and s.index('/') == 141
                                                          for s in used.values()))
        got = residues(atoms(out))
        expected = [('A', k) for k in range(1, 142)] + [('B', k) for k in range(1, 147)]
        check('two chains realigned: residues %s ... %s' % (got[:1], got[140:142]), got == expected)
        faults = geometry_faults(atoms(out))
        check('two chains realigned: geometry %s' % faults[:3], not faults)
        estimates_ok(check, 'two chains realigned', out)

    # The target's sequence alone, of two chains: the FASTA records of its
    # chains, with two templates of two chains (the example's and a copy,
    # aligned with each other by their structures first), or one PIR entry
    # with '/' (its header naming the chains C and D) with one. Each entry's
    # first break stays after its first chain, and the model has both chains.
    hb = pir_entries(os.path.join(EXAMPLES, 'haemoglobin.ali'))['2HHB'][1]
    hb_fasta = os.path.join(work, 'hb.fa')
    with open(hb_fasta, 'w') as f:
        f.write('>2HHB_AB alpha\n%s\n>2HHB_B beta\n%s\n' % tuple(hb.split('/')))
    lz = pir_entries(os.path.join(work, 'two.ali'))['target'][1].rstrip('/')
    lz_pir = os.path.join(work, 'lz.ali')
    with open(lz_pir, 'w') as f:
        f.write('>P1;lz\nsequence:lz:1:C:65:D:::-1.00:-1.00\n%s*\n' % lz)
    hb_copy = os.path.join(work, 'hb_copy.pdb')
    shutil.copyfile(os.path.join(EXAMPLES, '1HHO_AB.pdb'), hb_copy)
    # A template read from its file has a chain break where a TER record ends a chain.
    lz_template = os.path.join(work, 'two_ter.pdb')
    with open(lz_template, 'w') as f:
        chain = None
        for line in open(os.path.join(work, 'two.pdb')):
            if line.startswith('ATOM') and chain not in (None, line[21]):
                f.write('TER\n')
            chain = line[21] if line.startswith('ATOM') else chain
            f.write(line)
    for what, seqfile, templates, code, ids, first in (
            ('FASTA', hb_fasta, [os.path.join(EXAMPLES, '1HHO_AB.pdb'), hb_copy], '2HHB_AB', 'AB', 141),
            ('PIR', lz_pir, [lz_template], 'lz', 'CD', 64)):
        out = os.path.join(work, 'seq2_%s.pdb' % what)
        proc = model_sh(env, '--sequence', seqfile, out, *templates)
        what = '--sequence of two chains (%s)' % what
        check('%s: status %d %s' % (what, proc.returncode, proc.stderr[-500:]), proc.returncode == 0)
        if proc.returncode != 0:
            continue
        used = {c: s for c, (_, s) in pir_entries(out + '.ali').items()}
        check('%s: breaks %s' % (what, {c: s.find('/') for c, s in used.items()}),
              code in used and len(used) == len(templates) + 1 and
              all(s.find('/') == first for s in used.values()))
        n = len(used.get(code, '').replace('/', ''))
        got = residues(atoms(out))
        expected = [(ids[0], k) for k in range(1, first + 1)] + [(ids[1], k) for k in range(1, n - first + 1)]
        check('%s: residues %s ... %s' % (what, got[:1], got[first - 1:first + 1]), got == expected)
        faults = geometry_faults(atoms(out))
        check('%s: geometry %s' % (what, faults[:3]), not faults)

    # Refusals: exit status 2 and no model.
    aln = os.path.join(EXAMPLES, 'lysozyme.ali')
    lone = os.path.join(work, 'lone.ali')
    with open(lone, 'w') as f:
        f.write('>P1;target\nsequence:target:::::::-1.00:-1.00\nKVFGRCELAAAMKRHGLDNYRG*\n')
    for what, args in (('no target entry', (aln, 'NONE', os.path.join(work, 'x.pdb'))),
                       ('no template entry', (lone, 'target', os.path.join(work, 'x.pdb')))):
        proc = model_sh(env, *args)
        check('%s: status %d' % (what, proc.returncode), proc.returncode == 2)
        check('%s: a model written' % what, not os.path.exists(args[2]))
    # A quote in a file's name: no name reaches the program as the text of
    # a statement, so any name a file may have is modelled.
    out = os.path.join(work, "it's.pdb")
    proc = model_sh(env, '--no-realign', aln, '1A4V', out, EXAMPLES)
    check('a quote in the output name: status %d %r' % (proc.returncode, proc.stderr[-300:]),
          proc.returncode == 0 and os.path.exists(out))


if __name__ == '__main__':
    main()
