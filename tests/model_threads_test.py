#!/usr/bin/python3
"""A model is the same whatever the number of threads.

The two-chain haemoglobin of examples/ (2HHB from 1HHO_AB.pdb, 287
residues: its evaluations are shared out in chunks) is modelled by
scripts/model.sh with TESSARIN_THREADS = 1, 2, 3 and 8: the model files and
the logs must be the same byte for byte apart from the run's times and
memory. A value that is not a number of threads gives message 650 once,
and then the same model.

usage: model_threads_test.py SOURCE_DIR PROGRAM LIBS_LIB WORK
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_script_test import first_difference, mask  # noqa: E402

# Lines model.sh adds to the log: what the run took.
VOLATILE = re.compile(r'^(Wall time \[seconds\]|Peak memory \[kB\]):.*$', re.M)


def main():
    source, program, libs_lib, work = [os.path.abspath(a) for a in sys.argv[1:5]]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    examples = os.path.join(source, 'examples')
    for name in ('haemoglobin.ali', '1HHO_AB.pdb'):
        shutil.copy(os.path.join(examples, name), work)

    def run(threads):
        env = dict(os.environ, TESSARIN=program, LIBS_LIB6v1=libs_lib, TESSARIN_THREADS=threads)
        out = os.path.join(work, 'model_%s.pdb' % threads)
        p = subprocess.run(['bash', os.path.join(source, 'scripts', 'model.sh'), 'haemoglobin.ali',
                            '2HHB', out, '.'], cwd=work, env=env, capture_output=True, text=True,
                           timeout=900)
        if p.returncode != 0:
            sys.exit('model.sh with TESSARIN_THREADS=%s ended with status %d:\n%s' % (
                threads, p.returncode, p.stderr[-3000:]))
        with open(out, encoding='latin-1') as f:
            model = mask(f.read(), [])
        with open(out + '.log', encoding='latin-1') as f:
            log = VOLATILE.sub(r'\1: <masked>', mask(f.read(), [(out, 'MODEL')]))
        return model, log

    failures = []
    one_model, one_log = run('1')
    if one_model.count('\nATOM') < 2000:
        failures.append('the one-thread model lacks its atoms')
    for threads in ('2', '3', '8', 'two'):
        model, log = run(threads)
        if threads == 'two':
            warned = [ln for ln in log.split('\n') if '_650W>' in ln]
            if len(warned) != 1 or 'two' not in warned[0]:
                failures.append('TESSARIN_THREADS=two: message 650 not written once: %r' % warned)
            log = '\n'.join(ln for ln in log.split('\n') if '_650W>' not in ln)
        for what, expected, actual in (('model', one_model, model), ('log', one_log, log)):
            diff = first_difference(expected, actual)
            if diff:
                failures.append('TESSARIN_THREADS=%s: the %s differs from one thread at %s' % (
                    threads, what, diff))
    if failures:
        print('FAILED\n' + '\n'.join(failures))
        return 1
    print('ok')
    return 0


if __name__ == '__main__':
    sys.exit(main())
