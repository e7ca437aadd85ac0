#!/usr/bin/python3
"""Exit status and the log of runs that end in other ways than a script test
shows: a missing library-key file or script, and a run out of memory.

usage: exit_status_test.py PROGRAM LIBS_LIB WORK_DIR [--no-memory-limit]
"""
import os
import resource
import shutil
import subprocess
import sys


def run(program, work, env, script, limit_kb=None):
    def limit():
        if limit_kb:
            resource.setrlimit(resource.RLIMIT_AS, (limit_kb * 1024, limit_kb * 1024))
    proc = subprocess.run([program, script], cwd=work, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, preexec_fn=limit)
    return proc.returncode, proc.stdout.decode('latin-1'), proc.stderr.decode('latin-1')


def main():
    program, libs_lib, work = [os.path.abspath(a) for a in sys.argv[1:4]]
    memory_limit = '--no-memory-limit' not in sys.argv[4:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, LIBS_LIB6v1=libs_lib)
    failures = []

    def check(what, ok):
        if not ok:
            failures.append(what)

    # No library-key file: the immediate stop, status 1.
    status, out, err = run(program, work, dict(env, LIBS_LIB6v1=work + '/none.lib'), 'x.top')
    check('missing library-key file: status %d' % status, status == 1)
    check('missing library-key file: stderr %r' % err, 'cannot open the library-key file' in err)

    # No script: message 230 and the orderly end, status 1.
    status, out, err = run(program, work, env, 'none.top')
    check('missing script: status %d' % status, status == 1)
    check('missing script: log', 'fullfn__230E>' in out and 'Total CPU time' in out)

    # Errors that the script lets pass, then STOP: a normal end, status 0.
    with open(os.path.join(work, 'stop.top'), 'w') as f:
        f.write("SET STOP_ON_ERROR = 99\nREAD_MODEL FILE = 'none.pdb'\nSTOP\n")
    status, out, err = run(program, work, env, 'stop.top')
    check('STOP after errors: status %d' % status, status == 0)
    check('STOP after errors: log', 'pdbnam__217E>' in out and 'act3____529' in out)

    # Out of memory: a file too large for the address space left is read in
    # pieces until an allocation fails; the run ends through its message and
    # the orderly end, the log complete. Several limits, since the room the
    # program itself takes differs between builds; at least one must bite.
    if memory_limit:
        with open(os.path.join(work, 'big.pdb'), 'w') as f:
            line = 'REMARK' + ' ' * 73 + '\n'
            f.write(line * 500000)
        with open(os.path.join(work, 'big.top'), 'w') as f:
            f.write("READ_MODEL FILE = 'big.pdb'\n")
        bitten = False
        for limit_kb in (24000, 30000, 36000):
            status, out, err = run(program, work, env, 'big.top', limit_kb)
            check('memory limit %d: killed by signal %d' % (limit_kb, -status), status >= 0)
            if 'tes_____845E> Out of memory' in out:
                bitten = True
                check('out of memory: status %d' % status, status == 1)
                check('out of memory: closing lines', 'Total CPU time' in out)
        check('no memory limit made an allocation fail', bitten)

    if failures:
        print('FAILED exit_status\n' + '\n'.join(failures))
        return 1
    print('ok exit_status')
    return 0


if __name__ == '__main__':
    sys.exit(main())
