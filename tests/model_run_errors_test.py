#!/usr/bin/python3
"""The whole modelling run (scripts/model.sh with examples/model.top), once on
the lysozyme example and once on each kind of bad input.

  example     1A4V from 4LZT as `scripts/run-example.sh model` runs it: exit
              status 0 and a model of every target residue.
  bad-input   each case of CASES: exit status 1, no model, the run's error
              messages as in tests/model_runs/CASE.log (model.sh's own line
              and every error line of the log with its continuation lines),
              and every input file byte for byte as it was; and an output
              file in a directory that does not exist is refused (status 2).

Both modes fail on a report of AddressSanitizer or UndefinedBehaviorSanitizer
in the run's log (model.sh writes the program's standard error there).

usage: model_run_errors_test.py SOURCE_DIR PROGRAM LIBS_LIB WORK_DIR example|bad-input [--update]
"""
import concurrent.futures
import hashlib
import os
import re
import shutil
import subprocess
import sys

SANITIZER_REPORT = re.compile(r'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: \w+Sanitizer')

# name: (alignment, change to the template atom file, schedule file read
# instead of the library block). Alignments and schedules are in
# tests/model_runs/, the template is examples/4LZT_A.pdb.
CASES = {
    'missing_template': ('missing_template.ali', None, None),
    'sequence_mismatch': ('sequence_mismatch.ali', None, None),
    'unknown_letter': ('unknown_letter.ali', None, None),
    'empty_target': ('empty_target.ali', None, None),
    'gap_target': ('gap_target.ali', None, None),
    'truncated_template': ('lysozyme.ali', 'truncate', None),
    'schedule_no_steps': ('lysozyme.ali', None, 'no_steps.sch'),
    'schedule_empty_file': ('lysozyme.ali', None, 'empty.sch'),
}

# Numbers the run cannot use: coordinates too large to be real, templates
# scaled or collapsed, negative schedule factors and optimiser settings out
# of range. name: (alignment, change to the template atom file, schedule
# file, replacements (old, new) in examples/model.top).
NUMBER_CASES = {
    'template_huge_coordinate': ('lysozyme.ali', 'huge', None, ()),
    'template_far_atom': ('lysozyme.ali', 'far', None, ()),
    'template_scaled': ('lysozyme.ali', 'scaled', None, ()),
    'template_collapsed': ('lysozyme.ali', 'collapse', None, ()),
    'schedule_negative_factor': ('lysozyme.ali', None, 'negative_factor.sch', ()),
    'md_negative_temperature': ('lysozyme.ali', None, None,
                                (('TEMPERATURE = 150.0', 'TEMPERATURE = -150.0'),)),
    'md_negative_time_step': ('lysozyme.ali', None, None,
                              (('MD_TIME_STEP = 4.0', 'MD_TIME_STEP = -4.0'),)),
    'md_negative_cap': ('lysozyme.ali', None, None,
                        (('CAP_ATOM_SHIFT = 0.39', 'CAP_ATOM_SHIFT = -1'),)),
    'md_runaway': ('lysozyme.ali', None, None,
                   (('MD_TIME_STEP = 4.0, CAP_ATOM_SHIFT = 0.39',
                     'MD_TIME_STEP = 1e6, CAP_ATOM_SHIFT = 1e30'),)),
}


def changed_template(pdb, change):
    """The template atom file with one of the NUMBER_CASES changes."""
    lines = pdb.split('\n')
    atoms = [k for k, l in enumerate(lines) if l.startswith('ATOM')]

    def with_xyz(line, xyz):
        return line[:30] + ''.join('%8.3f' % v for v in xyz) + line[54:]

    def xyz(line):
        return [float(line[30 + 8 * d:38 + 8 * d]) for d in range(3)]

    if change == 'huge':  # a coordinate of 1e30 in the SG of Cys 6
        k = atoms[49]
        lines[k] = lines[k][:30] + ' 1.0e+30' + lines[k][38:]
    elif change == 'far':  # one atom 99999.99 A out
        k = atoms[200]
        lines[k] = lines[k][:30] + '99999.99' + lines[k][38:]
    elif change in ('scaled', 'collapse'):
        for k in atoms:
            p = xyz(lines[k])
            # Scaled 12.5 times (as far as the columns allow), or all
            # within 0.01 A of one point.
            lines[k] = with_xyz(lines[k], [v * 12.5 if change == 'scaled' else 1.0 + 0.001 * (k % 7)
                                           for v in p])
    return '\n'.join(lines)


# A long stretch without a template: 100 residues inserted after residue 75
# of the target, aligned with nothing. The run joins the stretch: every CA-CA
# distance of consecutive residues within 4.2 A, and no warning of a broken
# link (message 865) from ENERGY.
INSERTION = ('MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQAPILSRVGDGTQDNLSGAEKAVQVKVKALPDAQFEVVHSLAKWKRQTLG'
             'QHDFSAGEGLYTHMKALR')


def broken_links(model):
    """The residue numbers of the first residue of each consecutive pair of
    one chain whose CA atoms lie more than 4.2 A apart."""
    cas = []
    with open(model) as f:
        for l in f:
            if l.startswith('ATOM') and l[12:16] == ' CA ':
                cas.append((l[21], int(l[22:26]), [float(l[30 + 8 * d:38 + 8 * d]) for d in range(3)]))
    out = []
    for (c1, n1, p1), (c2, n2, p2) in zip(cas, cas[1:]):
        if c1 == c2 and sum((a - b) ** 2 for a, b in zip(p1, p2)) > 4.2 ** 2:
            out.append(n1)
    return out


def long_insertion(source, program, libs_lib, work):
    case = os.path.join(work, 'long_insertion')
    os.makedirs(case)
    with open(os.path.join(source, 'examples', 'lysozyme.ali')) as f:
        text = f.read()
    entries = text.split('>P1;')
    template, target = entries[1], entries[2]
    def insert(entry, what):
        head = entry.split('\n')[:2]
        seq = ''.join(entry.split('\n')[2:])
        return '\n'.join(head) + '\n' + seq[:75] + what + seq[75:] + '\n'
    with open(os.path.join(case, 'insertion.ali'), 'w') as f:
        f.write(entries[0] + '>P1;' + insert(template, '-' * len(INSERTION)) + '>P1;' +
                insert(target, INSERTION))
    shutil.copyfile(os.path.join(source, 'examples', '4LZT_A.pdb'), os.path.join(case, '4LZT_A.pdb'))
    out = os.path.join(work, 'long_insertion.pdb')
    status, err, log = model_sh(source, program, libs_lib, os.path.join(case, 'insertion.ali'),
                                '1A4V', out, case)
    if status != 0 or not os.path.exists(out):
        return ['long_insertion: exit status %d, no model\n%s' % (status, err)]
    failures = []
    broken = broken_links(out)
    if broken:
        failures.append('long_insertion: consecutive CA atoms more than 4.2 A apart after residues %s'
                        % broken)
    if '865W>' in log:
        failures.append('long_insertion: warning 865 in the log')
    return failures


def digests(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, 'rb') as f:
                out[name] = hashlib.sha256(f.read()).hexdigest()
    return out


def model_sh(source, program, libs_lib, aln, target, out, atomdir, script=None):
    env = dict(os.environ, TESSARIN=program, LIBS_LIB6v1=libs_lib)
    if script:
        env['MODEL_SCRIPT'] = script
    else:
        env.pop('MODEL_SCRIPT', None)
    proc = subprocess.run(['bash', os.path.join(source, 'scripts', 'model.sh'), aln, target, out,
                           atomdir], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=900)
    with open(out + '.log', encoding='latin-1') as f:
        log = f.read()
    return proc.returncode, proc.stderr.decode('latin-1'), log


def error_lines(log):
    """Every error line of the log (routine, number, E>) with the indented
    lines that continue it."""
    out, keep = [], False
    for line in log.split('\n'):
        if re.match(r'^\S+E> ', line):
            out.append(line.rstrip())
            keep = True
        elif keep and line.startswith(' ') and line.strip():
            out.append(line.rstrip())
        else:
            keep = False
    return out


def example(source, program, libs_lib, work):
    examples = os.path.join(source, 'examples')
    before = digests(examples)
    out = os.path.join(work, '1A4V.pdb')
    status, err, log = model_sh(source, program, libs_lib, os.path.join(examples, 'lysozyme.ali'),
                                '1A4V', out, examples)
    failures = []
    if status != 0:
        failures.append('exit status %d\n%s' % (status, err))
    if SANITIZER_REPORT.search(log):
        failures.append('sanitizer report in the log:\n' + log[-4000:])
    if os.path.exists(out):
        with open(out) as f:
            residues = {l[22:27] for l in f if l.startswith('ATOM') and l[12:16] == ' CA '}
        if len(residues) != 123:
            failures.append('model with %d CA atoms, not 123' % len(residues))
    if digests(examples) != before:
        failures.append('examples/ changed by the run')
    return failures


def bad_case(name, source, program, libs_lib, work, update):
    aln_name, template_change, schedule, edits = (CASES[name] + ((),) if name in CASES
                                                  else NUMBER_CASES[name])
    here = os.path.join(source, 'tests', 'model_runs')
    case = os.path.join(work, name)
    shutil.rmtree(case, ignore_errors=True)
    os.makedirs(case)
    aln_source = os.path.join(here, aln_name)
    if not os.path.exists(aln_source):
        aln_source = os.path.join(source, 'examples', aln_name)
    shutil.copyfile(aln_source, os.path.join(case, aln_name))
    with open(os.path.join(source, 'examples', '4LZT_A.pdb')) as f:
        pdb = f.read()
    if template_change == 'truncate':
        # Cut in the middle of an ATOM record of residue 38.
        lines = pdb.split('\n')
        pdb = '\n'.join(lines[:300]) + '\n' + lines[300][:40]
    elif template_change:
        pdb = changed_template(pdb, template_change)
    with open(os.path.join(case, '4LZT_A.pdb'), 'w') as f:
        f.write(pdb)
    script = None
    if schedule or edits:
        with open(os.path.join(source, 'examples', 'model.top')) as f:
            top = f.read()
        replacements = list(edits)
        if schedule:
            sch = os.path.join(case, schedule)
            if os.path.exists(os.path.join(here, schedule)):
                shutil.copyfile(os.path.join(here, schedule), sch)
            else:
                open(sch, 'w').close()
            replacements.append(('MAKE_SCHEDULE LIBRARY_SCHEDULE = 1', "READ_SCHEDULE FILE = '%s'" % sch))
        changed = top
        for old, new in replacements:
            if old not in changed:
                return ['examples/model.top has no %r to replace' % old]
            changed = changed.replace(old, new)
        script = os.path.join(case, 'model.top')
        with open(script, 'w') as f:
            f.write(changed)
    before = digests(case)
    out = os.path.join(work, name + '.pdb')
    status, err, log = model_sh(source, program, libs_lib, os.path.join(case, aln_name), '1A4V',
                                out, case, script)
    failures = []
    if status != 1:
        failures.append('exit status %d, expected 1' % status)
    if os.path.exists(out):
        failures.append('a model was written')
    if SANITIZER_REPORT.search(log):
        failures.append('sanitizer report in the log:\n' + log[-4000:])
    if digests(case) != before:
        failures.append('an input file changed')
    # model.sh's own work folder (mktemp -d) differs from run to run.
    log = re.sub(r'\S*/tmp\.[A-Za-z0-9]{10}\b', '<tmp>', log)
    actual = [err.replace(work, '<work>').rstrip('\n')] + error_lines(log.replace(work, '<work>'))
    actual = '\n'.join(actual) + '\n'
    golden = os.path.join(here, name + '.log')
    if update:
        with open(golden, 'w') as f:
            f.write(actual)
    else:
        with open(golden) as f:
            expected = f.read()
        if expected != actual:
            failures.append('messages differ:\n--- expected\n%s--- actual\n%s' % (expected, actual))
    return ['%s: %s' % (name, f) for f in failures]


def main():
    source, program, libs_lib, work = [os.path.abspath(a) for a in sys.argv[1:5]]
    mode = sys.argv[5]
    update = '--update' in sys.argv[6:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if mode == 'example':
        failures = example(source, program, libs_lib, work)
    else:
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = pool.map(lambda n: bad_case(n, source, program, libs_lib, work, update),
                               list(CASES) + list(NUMBER_CASES))
            insertion = pool.submit(long_insertion, source, program, libs_lib, work)
            failures = [f for r in results for f in r] + insertion.result()
        # An output file in a directory that does not exist: refused before
        # anything runs.
        proc = subprocess.run(['bash', os.path.join(source, 'scripts', 'model.sh'),
                               os.path.join(source, 'examples', 'lysozyme.ali'), '1A4V',
                               os.path.join(work, 'none', 'model.pdb')],
                              env=dict(os.environ, TESSARIN=program, LIBS_LIB6v1=libs_lib),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if proc.returncode != 2 or b'model.sh: no directory' not in proc.stderr:
            failures.append('output directory missing: status %d, %r' %
                            (proc.returncode, proc.stderr[-300:]))
    if failures:
        print('FAILED model run (%s)\n%s' % (mode, '\n'.join(failures)))
        return 1
    print('ok model run (%s)' % mode)
    return 0


if __name__ == '__main__':
    sys.exit(main())
