#!/usr/bin/python3
"""Runs one end-to-end TOP script and compares its log with the expected one.

A test is a folder tests/scripts/NAME/ holding script.top, any input files,
expected.log (the log on standard output), optionally expected/ (files the
run must write, compared byte for byte) and optionally expected.status (the
exit status of the run; 0 when the file is absent: 1 for a run that an error
ends). The folder is copied to a fresh work
directory and the program runs there. Values that change from run to run
(dates, times, host, CPU time, memory totals, the paths of the checkout and
the build) are masked.

usage: run_script_test.py PROGRAM LIBS_LIB TEST_DIR WORK_ROOT [--update]
"""
import os
import re
import shutil
import subprocess
import sys

MASKED = [
    re.compile(r'^(Starting time +: ).*$'),
    re.compile(r'^(Closing time +: ).*$'),
    re.compile(r'^(Total CPU time \[seconds\] +: ).*$'),
    re.compile(r'^(Kind, OS, HostName, Kernel, Processor: ).*$'),
    re.compile(r'^(Date and time of compilation +: ).*$'),
    # The version with the build's date: in the banner and in written
    # topology files.
    re.compile(r'^( {25}TESSARIN \S+, ).*$'),
    re.compile(r'^(\* CHARMM 22 residue topology file created by TESSARIN \S+, ).*$'),
    re.compile(r'^(Job starting time \(YY/MM/DD HH:MM:SS\): ).*$'),
    # The dates in the header records of written model files.
    re.compile(r'^(HEADER    THEORETICAL MODEL +)\S.*$'),
    re.compile(r'^(REMARK   6 MODEL, TESSARIN Version  6v1 ).*$'),
    re.compile(r'^(\* Produced by TESSARIN: ).*$'),
    # Memory totals follow the sizes of the records, which grow as the
    # program does; the memory report's own tests fix its format.
    re.compile(r'^(Dynamically allocated memory at .*\]: ).*$'),
    # The numbers of command words and variables of top.ini grow as the
    # program does (every branch that adds a variable would change every log).
    re.compile(r'^(rditop__541_> top.ini read; command words and REAL, INTEGER, STRING, LOGICAL slots: ).*$'),
]


def mask(text, paths):
    for path, name in paths:
        text = text.replace(path, name)
    out = []
    for line in text.split('\n'):
        for pattern in MASKED:
            line = pattern.sub(r'\1<masked>', line)
        out.append(line)
    return '\n'.join(out)


def first_difference(expected, actual):
    e, a = expected.split('\n'), actual.split('\n')
    for i in range(max(len(e), len(a))):
        el = e[i] if i < len(e) else '<end of log>'
        al = a[i] if i < len(a) else '<end of log>'
        if el != al:
            return 'line %d:\n  expected: %r\n  actual:   %r' % (i + 1, el, al)
    return None


def main():
    program, libs_lib, test_dir, work_root = [os.path.abspath(a) for a in sys.argv[1:5]]
    update = '--update' in sys.argv[5:]
    name = os.path.basename(os.path.normpath(test_dir))
    work = os.path.join(work_root, name)
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(test_dir, work, ignore=shutil.ignore_patterns('expected*'))
    env = dict(os.environ, LIBS_LIB6v1=libs_lib)
    proc = subprocess.run([program, 'script.top'], cwd=work, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    # Paths of this checkout and build are shown by name only.
    build = os.path.dirname(os.path.dirname(libs_lib))
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    actual = mask(proc.stdout.decode('latin-1'), [(build, '<build>'), (source, '<source>')])
    failures = []
    # A sanitized build reports on standard error and may still end with the
    # status the test expects.
    if re.search(r'ERROR: (Address|Leak)Sanitizer|runtime error:', proc.stderr.decode('latin-1')):
        failures.append('sanitizer report on standard error')
    status_file = os.path.join(test_dir, 'expected.status')
    want_status = 0
    if os.path.exists(status_file):
        with open(status_file) as f:
            want_status = int(f.read().strip())
    if update:
        if proc.returncode != 0:
            with open(status_file, 'w') as f:
                f.write('%d\n' % proc.returncode)
        elif os.path.exists(status_file):
            os.remove(status_file)
    elif proc.returncode != want_status:
        failures.append('exit status %d, expected %d' % (proc.returncode, want_status))
    expected_log = os.path.join(test_dir, 'expected.log')
    if update:
        with open(expected_log, 'w', encoding='latin-1') as f:
            f.write(actual)
    else:
        with open(expected_log, encoding='latin-1') as f:
            diff = first_difference(mask(f.read(), []), actual)
        if diff:
            failures.append('log differs at ' + diff)
    expected_files = os.path.join(test_dir, 'expected')
    if os.path.isdir(expected_files):
        for fname in sorted(os.listdir(expected_files)):
            produced = os.path.join(work, fname)
            if update and os.path.exists(produced):
                shutil.copyfile(produced, os.path.join(expected_files, fname))
                continue
            if not os.path.exists(produced):
                failures.append('file not written: ' + fname)
                continue
            with open(os.path.join(expected_files, fname), encoding='latin-1') as f:
                want = mask(f.read(), [])
            with open(produced, encoding='latin-1') as f:
                got = mask(f.read(), [])
            diff = first_difference(want, got)
            if diff:
                failures.append('%s differs at %s' % (fname, diff))
    if failures:
        print('FAILED %s\n%s' % (name, '\n'.join(failures)))
        print('--- stderr ---\n' + proc.stderr.decode('latin-1'))
        return 1
    print('ok ' + name)
    return 0


if __name__ == '__main__':
    sys.exit(main())
