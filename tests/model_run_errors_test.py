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
              Each case of GOOD_CASES (alignments written in ways a user
              may choose): exit status 0 and a model of every residue.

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

# Target residues, template atoms and residues, and the alignment's headers
# and entries: bad cases of the same shape as CASES ...
CASES.update({
    'residue_without_topology': ('residue_without_topology.ali', None, None),
    'ambiguous_residue': ('ambiguous_residue.ali', None, None),
    'template_atom_twice': ('lysozyme.ali', 'atom_twice', None),
    'template_residue_missing': ('lysozyme.ali', 'residue_missing', None),
})

# ... and alignments a user may write that must give the model: (change to
# examples/lysozyme.ali, change to the template, a message the log must
# hold).
GOOD_CASES = {
    'target_first': ('target_first', None, None),
    'target_repeated': ('target_repeated', None,
                        'rdpir___781W> Entry code repeated in the alignment file; the repeat is '
                        'skipped: 1A4V'),
    'header_blank_range': ('header_blank_range', None, None),
    'header_any_chain': ('header_any_chain', 'two_chains', None),
}


def lysozyme_entries(text):
    """(comments, template entry, target entry) of examples/lysozyme.ali."""
    head, rest = text.split('>P1;4LZT_A')
    template, target = ('>P1;4LZT_A' + rest).split('>P1;1A4V')
    return head, template, '>P1;1A4V' + target


def changed_alignment(change, text):
    head, template, target = lysozyme_entries(text)
    if change == 'target_first':
        return head + target + template
    if change == 'target_repeated':
        return head + template + target + target.replace('KQFTK', 'KQFTA')
    if change == 'header_blank_range':
        return head + template.replace(':1:A:129:A:lysozyme:', ':::::lysozyme:') + target
    if change == 'header_any_chain':
        # The template in two chains, the break after residue 60 in both.
        template = template.replace(':1:A:129:A:lysozyme:', ':@:@:X:@:lysozyme:')
        lines = template.split('\n')
        lines[2] = lines[2][:60] + '/' + lines[2][60:]
        target_lines = target.split('\n')
        target_lines[2] = target_lines[2][:60] + '/' + target_lines[2][60:]
        return head + '\n'.join(lines) + '\n'.join(target_lines)
    raise ValueError(change)


def fresh_folder(work, name):
    case = os.path.join(work, name)
    shutil.rmtree(case, ignore_errors=True)
    os.makedirs(case)
    return case


def write_template(source, case, change):
    """examples/4LZT_A.pdb, changed as `change` says, into the case's folder."""
    with open(os.path.join(source, 'examples', '4LZT_A.pdb')) as f:
        pdb = f.read()
    if change:
        pdb = changed_template(change, pdb)
    with open(os.path.join(case, '4LZT_A.pdb'), 'w') as f:
        f.write(pdb)


def changed_template(change, pdb):
    lines = pdb.split('\n')
    if change == 'truncate':
        # Cut in the middle of an ATOM record of residue 38.
        return '\n'.join(lines[:300]) + '\n' + lines[300][:40]
    if change == 'atom_twice':
        # The CA of residue 38 given again, 5 A away.
        k = next(i for i, l in enumerate(lines) if l[12:16] == ' CA ' and l[22:26] == '  38')
        moved = lines[k][:30] + '%8.3f' % (float(lines[k][30:38]) + 5.0) + lines[k][38:]
        return '\n'.join(lines[:k + 1] + [moved] + lines[k + 1:])
    if change == 'residue_missing':
        return '\n'.join(l for l in lines if not (l.startswith('ATOM') and l[22:26] == '  38'))
    if change == 'two_chains':
        return '\n'.join(l[:21] + 'B' + l[22:] if l.startswith('ATOM') and int(l[22:26]) > 60
                          else l for l in lines)
    raise ValueError(change)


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


def model_faults(status, err, log, out):
    """What is wrong with a run that must write the model of all 123
    residues (in any chains)."""
    failures = []
    if status != 0:
        failures.append('exit status %d\n%s' % (status, err))
    if SANITIZER_REPORT.search(log):
        failures.append('sanitizer report in the log:\n' + log[-4000:])
    if os.path.exists(out):
        with open(out) as f:
            residues = {l[21:27] for l in f if l.startswith('ATOM') and l[12:16] == ' CA '}
        if len(residues) != 123:
            failures.append('model with %d CA atoms, not 123' % len(residues))
    return failures


def example(source, program, libs_lib, work):
    examples = os.path.join(source, 'examples')
    before = digests(examples)
    out = os.path.join(work, '1A4V.pdb')
    status, err, log = model_sh(source, program, libs_lib, os.path.join(examples, 'lysozyme.ali'),
                                '1A4V', out, examples)
    failures = model_faults(status, err, log, out)
    if digests(examples) != before:
        failures.append('examples/ changed by the run')
    return failures


def bad_case(name, source, program, libs_lib, work, update):
    aln_name, template_change, schedule = CASES[name]
    here = os.path.join(source, 'tests', 'model_runs')
    case = fresh_folder(work, name)
    aln_source = os.path.join(here, aln_name)
    if not os.path.exists(aln_source):
        aln_source = os.path.join(source, 'examples', aln_name)
    shutil.copyfile(aln_source, os.path.join(case, aln_name))
    write_template(source, case, template_change)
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


def good_case(name, source, program, libs_lib, work):
    aln_change, template_change, message = GOOD_CASES[name]
    case = fresh_folder(work, name)
    with open(os.path.join(source, 'examples', 'lysozyme.ali')) as f:
        aln = changed_alignment(aln_change, f.read())
    with open(os.path.join(case, name + '.ali'), 'w') as f:
        f.write(aln)
    write_template(source, case, template_change)
    out = os.path.join(work, name + '.pdb')
    status, err, log = model_sh(source, program, libs_lib, os.path.join(case, name + '.ali'),
                                '1A4V', out, case)
    failures = model_faults(status, err + '\n'.join(error_lines(log)), log, out)
    if status == 0 and message and message not in log:
        failures.append('no line %r in the log' % message)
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
            good = pool.map(lambda n: good_case(n, source, program, libs_lib, work), GOOD_CASES)
        failures = [f for r in results for f in r] + [f for r in good for f in r]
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
