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

# Bad force-field files and bad words in the script: each case runs
# examples/model.top changed by its replacements (old text, new text), with
# the force-field files it names written into the case folder from the
# shipped ones by a change of their text (None: an empty file). The file
# names stand in the script as {case}/NAME.
SCRIPT_CASES = {
    'parameters_nan': (
        [("READ_PARAMETERS FILE = '${LIB}parameters.lib'",
          "READ_PARAMETERS FILE = '{case}/parameters.lib'")],
        {'parameters.lib': ('parameters.lib', ('\nCT1  C       250.000', '\nCT1  C       nan'))}),
    'parameters_empty': (
        [("READ_PARAMETERS FILE = '${LIB}parameters.lib'",
          "READ_PARAMETERS FILE = '{case}/parameters.lib'")],
        {'parameters.lib': None}),
    'topology_repeated_atom': (
        [("READ_TOPOLOGY FILE = '${LIB}topology.lib'",
          "READ_TOPOLOGY FILE = '{case}/topology.lib'")],
        {'topology.lib': ('topology.lib', ('ATOM CB   CT3', 'ATOM CA   CT1    0.07\nATOM CB   CT3'))}),
    'misspelled_command': ([('WRITE_MODEL FILE = MODEL_FILE', 'WRTIE_MODEL FILE = MODEL_FILE')], {}),
    'misspelled_variable': ([('OPTIMIZE OPTIMIZATON_METHOD = 1, MAX_ITERATIONS = 500',
                              'OPTIMIZE OPTIMIZATION_METHOD = 1, MAX_ITERATIONS = 500')], {}),
    'unknown_model_format': ([('TRANSFER_XYZ CLUSTER_CUT = 1.5\n',
                               "TRANSFER_XYZ CLUSTER_CUT = 1.5\n"
                               "WRITE_MODEL FILE = 'start.pdb', MODEL_FORMAT = 'PBD'\n")], {}),
    'pick_missing_residue': ([('TRANSFER_XYZ CLUSTER_CUT = 1.5\n',
                               "TRANSFER_XYZ CLUSTER_CUT = 1.5\n"
                               "PICK_ATOMS SELECTION_SEGMENT = 'FIRST:@' '999:A'\n")], {}),
}
CASES.update({name: ('lysozyme.ali', None, None) for name in SCRIPT_CASES})
CASES['schedule_text_row'] = ('lysozyme.ali', None, 'text_row.sch')


def script_case(name, source, case):
    """Writes the force-field files and the changed script of a case of
    SCRIPT_CASES into its folder; returns the script's path."""
    edits, files = SCRIPT_CASES[name]
    for file_name, change in files.items():
        text = ''
        if change:
            shipped, (old, new) = change
            with open(os.path.join(source, 'lib', shipped)) as f:
                text = f.read()
            if old not in text:
                raise ValueError('%s: no %r in lib/%s' % (name, old, shipped))
            text = text.replace(old, new, 1)
        with open(os.path.join(case, file_name), 'w') as f:
            f.write(text)
    with open(os.path.join(source, 'examples', 'model.top')) as f:
        top = f.read()
    for old, new in edits:
        if old not in top:
            raise ValueError('%s: no %r in examples/model.top' % (name, old))
        top = top.replace(old, new.replace('{case}', case), 1)
    script = os.path.join(case, 'model.top')
    with open(script, 'w') as f:
        f.write(top)
    return script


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
    aln_name, template_change, schedule = CASES[name]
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
    with open(os.path.join(case, '4LZT_A.pdb'), 'w') as f:
        f.write(pdb)
    script = None
    if schedule:
        sch = os.path.join(case, schedule)
        if os.path.exists(os.path.join(here, schedule)):
            shutil.copyfile(os.path.join(here, schedule), sch)
        else:
            open(sch, 'w').close()
        with open(os.path.join(source, 'examples', 'model.top')) as f:
            top = f.read()
        changed = top.replace('MAKE_SCHEDULE LIBRARY_SCHEDULE = 1', "READ_SCHEDULE FILE = '%s'" % sch)
        if changed == top:
            return ['examples/model.top has no MAKE_SCHEDULE line to replace']
        script = os.path.join(case, 'model.top')
        with open(script, 'w') as f:
            f.write(changed)
    if name in SCRIPT_CASES:
        script = script_case(name, source, case)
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
                               CASES)
        failures = [f for r in results for f in r]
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
