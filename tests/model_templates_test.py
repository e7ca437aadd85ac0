#!/usr/bin/python3
"""Several templates in the modelling run (tessarin model with
lib/model.top), modelled from the alignment as given (--no-realign).

- Templates in different frames: hen lysozyme (4LZT chain A) without
  residues 61-72, and the whole chain turned and moved far away; the target
  is the chain itself. The templates are superposed on each other before
  their coordinates are copied, so residues 61-72 (from the second template
  only) start in place (the model as the starting coordinates leave it,
  from an adapted script): CA RMS deviation from the chain below 1 A,
  residues 61-72 within 2 A, no CA-CA distance above 4.2 A; and so is the
  finished model.
- The residues beside a deletion (1A4V residues 13 and 14 on 4LZT, from
  examples/lysozyme.ali): after the loops are built they have CA-CA
  template distances as every other residue has, each pair twice (as sets
  2 and 3 give it); with two templates that both place them beside the
  deletion, none.
(Which residues lose their template distances with several templates, and
the templates that fill only, are tested by
modelling/tests/several_templates_test.cpp.)

usage: model_templates_test.py PROGRAM LIBS_LIB WORK_DIR
"""
import math
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLES = os.path.join(ROOT, 'examples')
ONE_LETTER = {'ALA': 'A', 'ARG': 'R', 'ASN': 'N', 'ASP': 'D', 'CYS': 'C', 'GLN': 'Q', 'GLU': 'E',
              'GLY': 'G', 'HIS': 'H', 'ILE': 'I', 'LEU': 'L', 'LYS': 'K', 'MET': 'M', 'PHE': 'F',
              'PRO': 'P', 'SER': 'S', 'THR': 'T', 'TRP': 'W', 'TYR': 'Y', 'VAL': 'V'}

def run_model(env, program, *args):
    return subprocess.run([program, 'model'] + list(args), env=env, capture_output=True, text=True, timeout=600)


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
    """A copy of lib/model.top that writes the model as it stands after
    the starting coordinates are built (template coordinates copied, the
    rest built), before any restraint."""
    text = open(os.path.join(ROOT, 'lib', 'model.top')).read()
    built = "BUILD_MODEL BUILD_METHOD = 'INTERNAL_COORDINATES', INITIALIZE_XYZ = OFF\n"
    at = text.rindex(built, 0, text.index('MAKE_RESTRAINTS')) + len(built)
    path = os.path.join(work, 'start.top')
    with open(path, 'w') as f:
        f.write(text[:at] + 'WRITE_MODEL FILE = MODEL_FILE\nSTOP\n' + text[at:])
    return path


def frames(env, program, work, check):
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
        proc = run_model(run_env, program, '--no-realign', ali, 'target', out, work)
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


def deletion_neighbours(env, program, work, check):
    """The CA-CA template distances of the residues beside a deletion
    once the loops are built, with one template and with two."""
    text = open(os.path.join(ROOT, 'lib', 'model.top')).read()
    call = "CALL ROUTINE_NAME = 'DELETION_NEIGHBOUR_DISTANCES'\n"
    rsr = os.path.join(work, 'after_loops.rsr')
    script = os.path.join(work, 'after_loops.top')
    with open(script, 'w') as f:
        f.write(text.replace(call, call + "WRITE_RESTRAINTS FILE = '%s', RESTRAINT_FORMAT = 'USER'\nSTOP\n" % rsr))
    entries = [l for l in open(os.path.join(EXAMPLES, 'lysozyme.ali')) if not l.startswith('C;')]
    shutil.copy(os.path.join(EXAMPLES, '4LZT_A.pdb'), os.path.join(work, '4LZT_A.pdb'))
    shutil.copy(os.path.join(EXAMPLES, '4LZT_A.pdb'), os.path.join(work, 'copy.pdb'))
    template = ''.join(entries[:4]).replace('4LZT_A', 'copy')
    for what, ali, beside in (('one template', ''.join(entries), 2), ('two templates', template + ''.join(entries), 0)):
        path = os.path.join(work, 'deletion.ali')
        with open(path, 'w') as f:
            f.write(ali)
        if os.path.exists(rsr):
            os.remove(rsr)
        proc = run_model(dict(env, MODEL_SCRIPT=script), program, '--no-realign', path, '1A4V',
                         os.path.join(work, 'deletion.pdb'), work)
        if not os.path.exists(rsr):
            check('beside a deletion, %s: restraints written (status %d %s)' % (
                what, proc.returncode, proc.stderr[-300:]), False)
            continue
        pairs = {}
        for line in open(rsr):
            w = line.split()
            # Template distances: group 9, less the loops' CA restraints
            # (one Gaussian of standard deviation LOOP_SD: 1 A, 0.3 A
            # between two CA atoms of loops built).
            if (w[:5] == ['R', '3', '1', '1', '9'] and float(w[9]) not in (1.0, 0.3)) or (
                    w[:2] == ['R', '4'] and w[3:5] == ['1', '9']):
                a, b = (int(x.split(':')[1]) for x in w[-2:])
                pairs[(min(a, b), max(a, b))] = pairs.get((min(a, b), max(a, b)), 0) + 1
        for residue in (13, 14):
            mine = [n for (a, b), n in pairs.items() if residue in (a, b)]
            # Residue 30, far from any gap, has its distances as before.
            usual = [n for (a, b), n in pairs.items() if 30 in (a, b)]
            ok = (len(mine) > 10 and set(mine) == {beside}) if beside else not mine
            check('beside a deletion, %s: residue %d in %d CA-CA pairs, each %s time(s); residue 30 in %d, '
                  'each %s' % (what, residue, len(mine), sorted(set(mine)), len(usual), sorted(set(usual))),
                  ok and len(usual) > 10 and set(usual) == {2})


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

    frames(env, program, work, check)
    deletion_neighbours(env, program, work, check)
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
