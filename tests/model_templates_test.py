#!/usr/bin/python3
"""Several templates in the modelling run (scripts/model.sh with
examples/model.top), modelled from the alignment as given (--no-realign).

- Templates in different frames: hen lysozyme (4LZT chain A) without
  residues 61-72, and the whole chain turned and moved far away; the target
  is the chain itself. The templates are superposed on each other before
  their coordinates are copied, so residues 61-72 (from the second template
  only) start in place (the model as the starting coordinates leave it,
  from an adapted script): CA RMS deviation from the chain below 1 A,
  residues 61-72 within 2 A, no CA-CA distance above 4.2 A; and so is the
  finished model.
- The residues that lose their template distances for standing beside a
  deletion (the script's subroutine DELETION_NEIGHBOURS, which model.sh
  writes with several templates): a table of alignments and the residue
  ranges removed; with one template the script keeps its own subroutine.
- A template much less identical to the target than the closest one fills
  only what the closer ones leave open: a table of alignments and the rows
  the program is given.
The last two run with a stand-in for the program that keeps the script and
the alignment it is given.

usage: model_templates_test.py PROGRAM LIBS_LIB WORK_DIR
"""
import math
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLES = os.path.join(ROOT, 'examples')
ONE_LETTER = {'ALA': 'A', 'ARG': 'R', 'ASN': 'N', 'ASP': 'D', 'CYS': 'C', 'GLN': 'Q', 'GLU': 'E',
              'GLY': 'G', 'HIS': 'H', 'ILE': 'I', 'LEU': 'L', 'LYS': 'K', 'MET': 'M', 'PHE': 'F',
              'PRO': 'P', 'SER': 'S', 'THR': 'T', 'TRP': 'W', 'TYR': 'Y', 'VAL': 'V'}

STAND_IN = r"""#!/bin/sh
# A stand-in for the program: keeps the modelling script it is given as
# $KEEP and the alignment that script reads as $KEEP.ali, and writes the
# model file the script names (a script that names none fails).
out=$(sed -n "s/^SET MODEL_FILE = '\(.*\)'$/\1/p" "$1")
[ -n "$out" ] || exit 1
cp "$1" "$KEEP"
cp "$(sed -n "s/^SET FILE = '\(.*\)'$/\1/p" "$1")" "$KEEP.ali"
printf 'REMARK   6 TESSARIN OBJECTIVE FUNCTION:      1.0000\nEND\n' >"$out"
"""


def model_sh(env, *args):
    return subprocess.run(['bash', os.path.join(ROOT, 'scripts', 'model.sh')] + list(args), env=env,
                          capture_output=True, text=True, timeout=600)


def ca_atoms(path):
    """[(residue number, xyz)] of the CA atoms of a file."""
    out = []
    for line in open(path):
        if line.startswith('ATOM') and line[12:16] == ' CA ':
            out.append((int(line[22:26]), tuple(float(line[c:c + 8]) for c in (30, 38, 46))))
    return out


def fitted_deviations(moving, fixed):
    """CA distances of moving to fixed (paired in order) after their
    least-squares superposition (Kabsch)."""
    import numpy as np
    p, q = np.array(moving), np.array(fixed)
    pc, qc = p - p.mean(0), q - q.mean(0)
    u, _, vt = np.linalg.svd(pc.T @ qc)
    d = np.sign(np.linalg.det(u @ vt))
    r = u @ np.diag([1, 1, d]) @ vt
    return np.linalg.norm(pc @ r - qc, axis=1)


def start_script(work):
    """A copy of examples/model.top that writes the model as it stands after
    the starting coordinates are built (template coordinates copied, the
    rest built), before any restraint."""
    text = open(os.path.join(EXAMPLES, 'model.top')).read()
    built = "BUILD_MODEL BUILD_METHOD = 'INTERNAL_COORDINATES', INITIALIZE_XYZ = OFF\n"
    at = text.rindex(built, 0, text.index('MAKE_RESTRAINTS')) + len(built)
    path = os.path.join(work, 'start.top')
    with open(path, 'w') as f:
        f.write(text[:at] + 'WRITE_MODEL FILE = MODEL_FILE\nSTOP\n' + text[at:])
    return path


def frames(env, work, check):
    """Residues 61-72 of hen lysozyme from the second template alone, which
    lies elsewhere: at the start of the model (the templates' coordinates
    copied) they lie in place, and the model is the chain."""
    lines = [l for l in open(os.path.join(EXAMPLES, '4LZT_A.pdb')) if l.startswith('ATOM')]
    numbers = list(dict.fromkeys(int(l[22:26]) for l in lines))
    sequence = ''.join(ONE_LETTER[l[17:20]] for l in lines if l[12:16] == ' CA ')
    missing = set(numbers[60:72])
    with open(os.path.join(work, 'part.pdb'), 'w') as f:
        f.writelines(l for l in lines if int(l[22:26]) not in missing)
        f.write('END\n')
    # The whole chain turned by 90 degrees about z and moved by 50 A.
    with open(os.path.join(work, 'moved.pdb'), 'w') as f:
        for l in lines:
            x, y, z = (float(l[c:c + 8]) for c in (30, 38, 46))
            f.write(l[:30] + '%8.3f%8.3f%8.3f' % (-y + 40.0, x - 30.0, z + 20.0) + l[54:])
        f.write('END\n')
    ali = os.path.join(work, 'frames.ali')
    with open(ali, 'w') as f:
        f.write('>P1;part\nstructureX:part.pdb:%d:A:%d:A::::\n%s*\n\n' % (
            numbers[0], numbers[-1], ''.join('-' if n in missing else c for n, c in zip(numbers, sequence))))
        f.write('>P1;moved\nstructureX:moved.pdb:%d:A:%d:A::::\n%s*\n\n' % (numbers[0], numbers[-1], sequence))
        f.write('>P1;target\nsequence:target::::::::\n%s*\n' % sequence)
    native = [x for _, x in ca_atoms(os.path.join(EXAMPLES, '4LZT_A.pdb'))]
    for what, script, out in (('at the start', start_script(work), 'frames_start.pdb'),
                              ('the model', None, 'frames_model.pdb')):
        out = os.path.join(work, out)
        run_env = dict(env, MODEL_SCRIPT=script) if script else env
        proc = model_sh(run_env, '--no-realign', ali, 'target', out, work)
        check('templates in different frames, %s: status %d %s' % (what, proc.returncode, proc.stderr[-300:]),
              proc.returncode == 0)
        if proc.returncode != 0:
            continue
        model = [x for _, x in ca_atoms(out)]
        if len(model) != len(native):
            check('templates in different frames, %s: every residue' % what, False)
            continue
        gaps = [math.dist(a, b) for a, b in zip(model, model[1:])]
        dev = fitted_deviations(model, native)
        rms = math.sqrt(sum(d * d for d in dev) / len(dev))
        check('templates in different frames, %s: longest CA-CA %.2f A, CA RMS deviation %.2f A, '
              'residues 61-72 at most %.2f A' % (what, max(gaps), rms, max(dev[60:72])),
              max(gaps) <= 4.2 and rms < 1.0 and max(dev[60:72]) < 2.0)


def pir(entries):
    """A PIR alignment of (code, row) entries, the last the target."""
    text = ''
    for code, row in entries[:-1]:
        text += '>P1;%s\nstructureX:%s.pdb:1:A:%d:A::::\n%s*\n\n' % (code, code, len(row.replace('-', '')), row)
    code, row = entries[-1]
    return text + '>P1;%s\nsequence:%s::::::::\n%s*\n' % (code, code, row)


def stand_in_run(env, work, name, entries):
    """The script and the alignment that the stand-in is given for a run of
    the alignment entries; (script, alignment rows {code: row}) or None."""
    ali = os.path.join(work, name + '.ali')
    with open(ali, 'w') as f:
        f.write(pir(entries))
    keep = os.path.join(work, name + '.kept')
    for f in (keep, keep + '.ali'):
        if os.path.exists(f):
            os.remove(f)
    proc = model_sh(dict(env, KEEP=keep), '--no-realign', ali, entries[-1][0], os.path.join(work, name + '.pdb'),
                    work)
    if proc.returncode != 0 or not os.path.exists(keep):
        return None, proc.stderr[-300:]
    rows, code = {}, None
    for line in open(keep + '.ali'):
        line = line.rstrip('\n')
        if line.startswith('>P1;'):
            code, state = line[4:], 1
        elif code and state == 1:
            state, rows[code] = 2, ''
        elif code and state == 2:
            rows[code] += line.replace('*', '')
    return open(keep).read(), rows


def subroutine(script, name):
    found = re.search(r"^SUBROUTINE ROUTINE_NAME = '%s'\n(.*?)^END_SUBROUTINE" % name, script, re.M | re.S)
    return found.group(1) if found else None


# Deletion neighbours: (what, entries, the residue ranges removed; None: the
# script's own subroutine, with the LOOPS segment). A deletion is a template
# residue facing a gap of the target.
DELETIONS = [
    ('one template', [('t1', 'ACDEFGHIKLMN'), ('q', 'ACDEF-HIKLMN')], None),
    ('a deletion in one template, the other aligned without',
     [('t1', 'ACDEFGHIKLMN'), ('t2', 'ACDEF-HIKLMN'), ('q', 'ACDEF-HIKLMN')], []),
    ('the same deletion in both templates',
     [('t1', 'ACDEFGHIKLMN'), ('t2', 'ACDEFWHIKLMN'), ('q', 'ACDEF-HIKLMN')], [(5, 6)]),
    ('a residue aligned by the deleting template alone',
     [('t1', 'ACDEFGHIKLMN'), ('t2', 'ACDE--HIKLMN'), ('q', 'ACDEF-HIKLMN')], [(5, 5)]),
    ('both sides aligned by the deleting template alone',
     [('t1', 'ACDEFGHIKLMN'), ('t2', 'ACDE---IKLMN'), ('q', 'ACDEF-HIKLMN')], [(5, 6)]),
    ('two deletions, one in each template',
     [('t1', 'ACDEFGHIKLMNPQ'), ('t2', 'ACDEF-HIKLMNPQ'), ('q', 'ACDEF-HIK-MNPQ')], [(8, 9)]),
    ('a deletion after the first residue does not count',
     [('t1', 'ACDEFGHIKLMN'), ('t2', 'ACDEFGHIKLMN'), ('q', 'A--EFGHIKLMN')], []),
]


def deletion_neighbours(env, work, check):
    for k, (what, entries, expected) in enumerate(DELETIONS):
        script, rows = stand_in_run(env, work, 'del%d' % k, entries)
        check('deletion neighbours, %s: a run (%s)' % (what, rows if script is None else 'ok'), script is not None)
        if script is None:
            continue
        body = subroutine(script, 'DELETION_NEIGHBOURS')
        if expected is None:
            check('deletion neighbours, %s: the script\'s own subroutine' % what,
                  body is not None and "'LOOPS'" in body and script.count("ROUTINE_NAME = 'DELETION_NEIGHBOURS'") == 2)
            continue
        ranges = [(int(a), int(b)) for a, b in re.findall(r"SELECTION_SEGMENT = '(\d+):' '(\d+):'", body or '')]
        check('deletion neighbours, %s: removed %s, expected %s' % (what, ranges, expected),
              body is not None and 'LOOPS' not in body and ranges == expected)


# Templates that fill only: (what, entries, the template rows the program
# is given, or None for the alignment as given). Identities: t1 10/12, t2
# 3/12 or 9/12 against the target.
FILLS = [
    ('a distant second template fills the gap of the close one',
     [('t1', 'ACDEFG--KLMNPQ'), ('t2', 'AWYEFGHIVVVVVV'), ('q', 'ACDEFGHIKLMNPQ')],
     {'t1': 'A-C-D-E-F-G---K-L-M-N-P-Q-', 't2': '-A-W-Y-E-F-GHI-V-V-V-V-V-V'}),
    ('two templates as close', [('t1', 'ACDEFG--KLMNPQ'), ('t2', 'ACDEFGHIVLMNPQ'), ('q', 'ACDEFGHIKLMNPQ')],
     None),
    ('a distant template\'s residues facing target gaps stay',
     [('t1', 'ACDEFG-KLMNPQR'), ('t2', 'AWYVVGHVVVVVVV'), ('q', 'ACDEFG-KLMNPQR')],
     {'t1': 'A-C-D-E-F-G--K-L-M-N-P-Q-R-', 't2': '-A-W-Y-V-V-GH-V-V-V-V-V-V-V'}),
]


def fills(env, work, check):
    for k, (what, entries, expected) in enumerate(FILLS):
        script, rows = stand_in_run(env, work, 'fill%d' % k, entries)
        check('fill only, %s: a run (%s)' % (what, rows if script is None else 'ok'), script is not None)
        if script is None:
            continue
        given = {c: r for c, r in entries[:-1]}
        want = expected or given
        got = {c: rows.get(c) for c in want}
        check('fill only, %s: rows %s, expected %s' % (what, got, want), got == want)
        if expected:
            # The target faces the moved residues with gaps, its own residues
            # in order.
            check('fill only, %s: target row' % what,
                  rows.get(entries[-1][0], '').replace('-', '') == entries[-1][1].replace('-', ''))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    program, libs, work = (os.path.abspath(a) for a in sys.argv[1:4])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, TESSARIN=program, LIBS_LIB6v1=libs)
    failed = []

    def check(what, ok):
        print('%s %s' % ('ok  ' if ok else 'FAIL', what), flush=True)
        if not ok:
            failed.append(what)

    frames(env, work, check)
    stand_in = os.path.join(work, 'stand_in.sh')
    with open(stand_in, 'w') as f:
        f.write(STAND_IN)
    os.chmod(stand_in, 0o755)
    stand_env = dict(env, TESSARIN=stand_in)
    deletion_neighbours(stand_env, work, check)
    fills(stand_env, work, check)
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
