#!/usr/bin/python3
"""The whole modelling run (`tessarin model` with lib/model.top), once on
the lysozyme example and once on each kind of bad input.

  example     1A4V from 4LZT as `scripts/run-example.sh model` runs it: exit
              status 0 and a model of every target residue.
  bad-input   each case of CASES (the alignment used as it is given,
              --no-realign): exit status 1, no model, the run's error
              messages as in tests/model_runs/CASE.log (what the terminal
              says with --quiet, and every error line of the log with its
              continuation lines),
              and every input file byte for byte as it was; and an output
              file in a directory that does not exist is refused (status 2).
              Each case of GOOD_CASES (alignments written in ways a user
              may choose): exit status 0 and a model of every residue.

Both modes fail on a report of AddressSanitizer or UndefinedBehaviorSanitizer
in the run's log or on its standard error.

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
# file, replacements (old, new) in lib/model.top).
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
    if change in ('huge', 'far', 'scaled', 'collapse'):
        pdb = changed_template(pdb, change)
    elif change:
        pdb = edited_template(change, pdb)
    with open(os.path.join(case, '4LZT_A.pdb'), 'w') as f:
        f.write(pdb)


def edited_template(change, pdb):
    """The template atom file with one of the changes of its records."""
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


# Bad force-field files and bad words in the script: each case runs
# lib/model.top changed by its replacements (old text, new text), with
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
    with open(os.path.join(source, 'lib', 'model.top')) as f:
        top = f.read()
    for old, new in edits:
        if old not in top:
            raise ValueError('%s: no %r in lib/model.top' % (name, old))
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


def model_sh(source, program, libs_lib, aln, target, out, atomdir, script=None,
             options=('--no-realign',)):
    """tessarin model on an alignment as it is given (the modelling run's own
    messages are the ones checked), or with other options; the terminal
    holds only warnings and errors (--quiet)."""
    env = dict(os.environ, LIBS_LIB6v1=libs_lib)
    if script:
        env['MODEL_SCRIPT'] = script
    else:
        env.pop('MODEL_SCRIPT', None)
    proc = subprocess.run([program, 'model', '--quiet'] + list(options) + [aln, target, out, atomdir], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)
    log = ''
    if os.path.exists(out + '.log'):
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
    if SANITIZER_REPORT.search(log + err):
        failures.append('sanitizer report in the log:\n' + (log + err)[-4000:])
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
                                '1A4V', out, examples, options=())
    failures = model_faults(status, err, log, out)
    if digests(examples) != before:
        failures.append('examples/ changed by the run')
    return failures


def bad_case(name, source, program, libs_lib, work, update):
    aln_name, template_change, schedule, edits = (CASES[name] + ((),) if name in CASES
                                                  else NUMBER_CASES[name])
    here = os.path.join(source, 'tests', 'model_runs')
    case = fresh_folder(work, name)
    aln_source = os.path.join(here, aln_name)
    if not os.path.exists(aln_source):
        aln_source = os.path.join(source, 'examples', aln_name)
    shutil.copyfile(aln_source, os.path.join(case, aln_name))
    write_template(source, case, template_change)
    script = None
    if schedule or edits:
        with open(os.path.join(source, 'lib', 'model.top')) as f:
            top = f.read()
        replacements = list(edits)
        if schedule:
            sch = os.path.join(case, schedule)
            if os.path.exists(os.path.join(here, schedule)):
                shutil.copyfile(os.path.join(here, schedule), sch)
            else:
                open(sch, 'w').close()
            replacements.append(('MAKE_SCHEDULE LIBRARY_SCHEDULE = 5', "READ_SCHEDULE FILE = '%s'" % sch))
        changed = top
        for old, new in replacements:
            if old not in changed:
                return ['lib/model.top has no %r to replace' % old]
            changed = changed.replace(old, new)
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
    if SANITIZER_REPORT.search(log + err):
        failures.append('sanitizer report in the log:\n' + (log + err)[-4000:])
    if digests(case) != before:
        failures.append('an input file changed')
    # The run's work folder differs from run to run.
    log = re.sub(r'\S*/tessarin-model\.\d+\.[A-Za-z0-9]{6}\b', '<tmp>', log)
    err = re.sub(r'\S*/tessarin-model\.\d+\.[A-Za-z0-9]{6}\b', '<tmp>', err)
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


FAKE_PROGRAM = """#!/bin/bash
# Stands in for the program in a fresh tree: for `model ... OUTPUT ...`
# writes the model and its log.
[ "$1" = model ] || exit 1
[ -r "${LIBS_LIB6v1:-}" ] || { echo "fake: no library keys ${LIBS_LIB6v1:-}" >&2; exit 1; }
echo 'ATOM      1  CA  ALA A   1' >"$5"
echo 'fake run' >"$5.log"
"""

FAKE_CMAKE = """cmake_minimum_required(VERSION 3.16)
project(fake NONE)
# A slow build of the stand-in program, counted in builds.txt.
add_custom_target(tessarin ALL
  COMMAND sleep 2
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/interpreter
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/fake_program ${CMAKE_BINARY_DIR}/interpreter/tessarin
  COMMAND sh ${CMAKE_SOURCE_DIR}/count_build.sh)
"""


def front_end(source, program, libs_lib, work):
    """tessarin model as a command-line tool: it refuses an output that is
    one of its inputs or a directory, and files the environment names that
    are not there; stops the program and cleans up on a signal; and
    scripts/model.sh builds the program once when several runs start
    together on a fresh tree, writing nothing but the model and its log into
    the current directory."""
    import signal
    import time
    failures = []
    base = os.path.join(work, 'front_end')
    os.makedirs(base)
    examples = os.path.join(source, 'examples')
    for name in ('lysozyme.ali', '4LZT_A.pdb'):
        shutil.copyfile(os.path.join(examples, name), os.path.join(base, name))
    aln = os.path.join(base, 'lysozyme.ali')
    fake = os.path.join(base, 'fake_program')
    with open(fake, 'w') as f:
        f.write(FAKE_PROGRAM)
    os.chmod(fake, 0o755)

    def run(args, cwd=None, **extra):
        env = dict(os.environ, LIBS_LIB6v1=libs_lib)
        env.pop('MODEL_SCRIPT', None)
        env.update(extra)
        return subprocess.run([program, 'model', '--no-realign'] + args, env=env, cwd=cwd,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)

    # An output that is an input, or a directory: refused, nothing changed.
    os.makedirs(os.path.join(base, 'adir'))
    before = digests(base)
    for what, out in (('the alignment', aln), ('the template', os.path.join(base, '4LZT_A.pdb')),
                      ('a directory', os.path.join(base, 'adir'))):
        proc = run([aln, '1A4V', out, base])
        if proc.returncode != 2 or b'tessarin model: ' not in proc.stderr:
            failures.append('output %s: status %d %r' % (what, proc.returncode, proc.stderr[-300:]))
    if digests(base) != before or os.listdir(os.path.join(base, 'adir')):
        failures.append('a refused output changed the inputs')
    # A model named after the target's code in the atom files' directory
    # (the target's entry is a sequence, whose atom file nothing reads): the
    # same command run again replaces it.
    again = os.path.join(base, '1A4V.pdb')
    for k in (1, 2):
        proc = run([aln, '1A4V', again, base])
        if proc.returncode != 0:
            failures.append('the model named after the target, run %d: status %d %r' %
                            (k, proc.returncode, proc.stderr[-300:]))
    for name in ('1A4V.pdb', '1A4V.pdb.log'):
        os.remove(os.path.join(base, name))

    # MODEL_SCRIPT and LIBS_LIB6v1 named from the current folder are the
    # script run and the library keys read; one that is not there is refused
    # before anything is written.
    with open(os.path.join(base, 'adapted.top'), 'w') as f:
        f.write('# an adapted copy\n' + open(os.path.join(source, 'lib', 'model.top')).read())
    shutil.copyfile(libs_lib, os.path.join(base, 'keys.lib'))
    for name, keys, status in (('adapted.top', 'keys.lib', 0), ('missing.top', libs_lib, 2),
                               ('adapted.top', 'missing.lib', 2)):
        proc = run([aln, '1A4V', 'adapted.pdb', base], cwd=base, LIBS_LIB6v1=keys, MODEL_SCRIPT=name)
        named = ('MODEL_SCRIPT' if name.startswith('missing') else 'LIBS_LIB6v1').encode()
        if proc.returncode != status or (status == 2) != (named in proc.stderr) or \
                (status == 2 and os.path.exists(os.path.join(base, 'adapted.pdb.log'))):
            failures.append('MODEL_SCRIPT %s, LIBS_LIB6v1 %s: status %d %r' %
                            (name, keys, proc.returncode, proc.stderr[-300:]))
        for f in ('adapted.pdb', 'adapted.pdb.log'):
            if os.path.exists(os.path.join(base, f)):
                os.remove(os.path.join(base, f))

    # A signal to the front end stops the program and removes the work folder.
    for sig in (signal.SIGTERM, signal.SIGINT):
        tmp = os.path.join(base, 'tmp_%d' % sig)
        os.makedirs(tmp)
        out = os.path.join(base, 'signalled.pdb')
        env = dict(os.environ, LIBS_LIB6v1=libs_lib, TMPDIR=tmp)
        env.pop('MODEL_SCRIPT', None)
        proc = subprocess.Popen([program, 'model', '--no-realign', aln, '1A4V', out, base], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def link(pid, name):
            try:
                return os.readlink('/proc/%s/%s' % (pid, name))
            except OSError:
                return ''

        running = []
        deadline = time.time() + 120
        while not running and time.time() < deadline and proc.poll() is None:
            time.sleep(0.05)
            running = [p for p in os.listdir('/proc') if p.isdigit() and
                       link(p, 'exe') == os.path.realpath(program) and
                       link(p, 'cwd').startswith(tmp)]
        time.sleep(0.3)
        proc.send_signal(sig)
        _, err = proc.communicate(timeout=60)
        time.sleep(0.5)

        def alive_pid(pid):
            try:
                return 'State:\tZ' not in open('/proc/%s/status' % pid).read()
            except OSError:
                return False

        alive = [p for p in running if alive_pid(p)]
        if not running or proc.returncode != 128 + sig or alive or os.listdir(tmp) or \
                os.path.exists(out):
            failures.append('signal %d: program seen %s, status %d, alive %s, left %s, model %s %r' %
                            (sig, running, proc.returncode, alive, os.listdir(tmp),
                             os.path.exists(out), err[-300:]))
        for p in alive:
            os.kill(int(p), signal.SIGKILL)

    # A fresh tree: three runs of scripts/model.sh at once build the program
    # once and all succeed; each writes only its model and log into the
    # current folder.
    tree = os.path.join(base, 'tree')
    os.makedirs(os.path.join(tree, 'scripts'))
    shutil.copyfile(os.path.join(source, 'scripts', 'model.sh'),
                    os.path.join(tree, 'scripts', 'model.sh'))
    shutil.copy(fake, os.path.join(tree, 'fake_program'))  # executable
    with open(os.path.join(tree, 'CMakeLists.txt'), 'w') as f:
        f.write(FAKE_CMAKE)
    with open(os.path.join(tree, 'count_build.sh'), 'w') as f:
        f.write('echo built >>"$(dirname "$0")/builds.txt"\n')
    # Library keys that are not there: refused before the build.
    env = dict(os.environ, LIBS_LIB6v1='missing.lib')
    for v in ('TESSARIN', 'MODEL_SCRIPT'):
        env.pop(v, None)
    proc = subprocess.run(['bash', os.path.join(tree, 'scripts', 'model.sh'), '--no-realign', aln, '1A4V',
                           os.path.join(base, 'unbuilt.pdb'), base], env=env, cwd=base,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    if proc.returncode != 2 or b'LIBS_LIB6v1' not in proc.stderr or os.path.exists(os.path.join(tree, 'build')):
        failures.append('library keys missing in a fresh tree: status %d, built %s, %r' % (
            proc.returncode, os.path.exists(os.path.join(tree, 'build')), proc.stderr[-300:]))
    procs = []
    for k in range(3):
        cwd = os.path.join(base, 'cwd%d' % k)
        os.makedirs(cwd)
        env = dict(os.environ, LIBS_LIB6v1=libs_lib)
        for v in ('TESSARIN', 'MODEL_SCRIPT'):
            env.pop(v, None)
        procs.append((cwd, subprocess.Popen(
            ['bash', os.path.join(tree, 'scripts', 'model.sh'), '--no-realign', aln, '1A4V', 'm.pdb',
             base],
            env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)))
    for cwd, p in procs:
        _, err = p.communicate(timeout=600)
        if p.returncode != 0 or sorted(os.listdir(cwd)) != ['m.pdb', 'm.pdb.log']:
            failures.append('concurrent first run: status %d, folder %s, %r' %
                            (p.returncode, sorted(os.listdir(cwd)), err[-300:]))
    builds = open(os.path.join(tree, 'builds.txt')).read().split() if \
        os.path.exists(os.path.join(tree, 'builds.txt')) else []
    if builds != ['built']:
        failures.append('concurrent first runs: %d builds, not 1' % len(builds))
    return ['front end: ' + f for f in failures]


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
                               list(CASES) + list(NUMBER_CASES))
            insertion = pool.submit(long_insertion, source, program, libs_lib, work)
            good = pool.map(lambda n: good_case(n, source, program, libs_lib, work), GOOD_CASES)
            failures = ([f for r in results for f in r] + [f for r in good for f in r] +
                        insertion.result())
        failures += front_end(source, program, libs_lib, work)
        # An output file in a directory that does not exist: refused before
        # anything runs.
        proc = subprocess.run([program, 'model', os.path.join(source, 'examples', 'lysozyme.ali'), '1A4V',
                               os.path.join(work, 'none', 'model.pdb')],
                              env=dict(os.environ, LIBS_LIB6v1=libs_lib),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if proc.returncode != 2 or b'tessarin model: no directory' not in proc.stderr:
            failures.append('output directory missing: status %d, %r' %
                            (proc.returncode, proc.stderr[-300:]))
    if failures:
        print('FAILED model run (%s)\n%s' % (mode, '\n'.join(failures)))
        return 1
    print('ok model run (%s)' % mode)
    return 0


if __name__ == '__main__':
    sys.exit(main())
