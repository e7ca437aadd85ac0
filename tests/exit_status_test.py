#!/usr/bin/python3
"""Exit status and the log of runs that end in other ways than a script test
shows: the command line (usage, version, a script named after "--"), a
missing library-key file or script, the build's library-key file found
without LIBS_LIB6v1, a log that reaches its file while the run goes on, a
log that cannot be written, a file-size limit, and a run out of memory.

usage: exit_status_test.py PROGRAM LIBS_LIB WORK_DIR [--no-memory-limit]
"""
import os
import re
import resource
import select
import shutil
import subprocess
import sys
import time


def run(program, work, env, script, limit_kb=None, args=None, file_limit=None, log=subprocess.PIPE):
    """Runs the program; log None closes its standard output."""
    def limit():
        if limit_kb:
            resource.setrlimit(resource.RLIMIT_AS, (limit_kb * 1024, limit_kb * 1024))
        if file_limit:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
        if log is None:
            os.close(1)
    argv = [program] + (args if args is not None else [script])
    proc = subprocess.run(argv, cwd=work, env=env, stdout=log,
                          stderr=subprocess.PIPE, timeout=120, preexec_fn=limit)
    out = proc.stdout.decode('latin-1') if proc.stdout is not None else ''
    return proc.returncode, out, proc.stderr.decode('latin-1')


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

    # The command line: a help request writes the usage on standard output
    # with status 0; no script, too many arguments or an unknown option (also
    # before a script) write it on standard error with status 2 and say what
    # is wrong. Nothing runs.
    for args, status_expected, said in (
            (['--help'], 0, None), (['-h'], 0, None), (['--help', 'a.top'], 0, None),
            ([], 2, None), (['--'], 2, None),
            (['a.top', 'b.top'], 2, 'tessarin: more than one argument; one script is run at a time'),
            (['--', 'a.top', 'b.top'], 2, 'tessarin: more than one argument; one script is run at a time'),
            (['--verbose'], 2, 'tessarin: unknown option --verbose'),
            (['--hlep', 'x.top'], 2, 'tessarin: unknown option --hlep')):
        status, out, err = run(program, work, env, None, args=args)
        usage = out if status_expected == 0 else err
        check('%s: status %d' % (args, status), status == status_expected)
        check('%s: the other stream %r' % (args, (err, out)[status_expected != 0]),
              (err, out)[status_expected != 0] == '')
        check('%s: usage %r' % (args, usage[:200]),
              usage.count('usage: tessarin SCRIPT') == 1 and 'tessarin model' in usage and
              'LIBS_LIB6v1' in usage and 'README' in usage)
        check('%s: the README is there' % args,
              any(os.path.isfile(l.split(': ', 1)[1]) for l in usage.splitlines()
                  if l.startswith('README: ')))
        check('%s: says what is wrong %r' % (args, err.splitlines()[:1]),
              said is None or err.startswith(said + '\n'))
    status, out, err = run(program, work, env, None, args=['--version'])
    check('--version: status %d' % status, status == 0)
    check('--version: %r %r' % (out, err), re.fullmatch(r'TESSARIN \S+, \d+ \w\w\w \d{4}\n', out)
          and err == '')
    check('--version: no files written', os.listdir(work) == [])

    # No library-key file: the immediate stop, status 1.
    status, out, err = run(program, work, dict(env, LIBS_LIB6v1=work + '/none.lib'), 'x.top')
    check('missing library-key file: status %d' % status, status == 1)
    check('missing library-key file: stderr %r' % err, 'cannot open the library-key file' in err)

    # Without LIBS_LIB6v1: the library-key file of the build the program
    # belongs to; a copy of the program away from any build says where it
    # looked.
    with open(os.path.join(work, 'banner.top'), 'w') as f:
        f.write("STOP\n")
    # After "--", a script whose name starts with a dash, or is an option's.
    for name in ('-x.top', '--version'):
        shutil.copy(os.path.join(work, 'banner.top'), os.path.join(work, name))
        status, out, err = run(program, work, env, None, args=['--', name])
        check('-- %s: status %d %r' % (name, status, err), status == 0 and 'act3____529' in out)
    bare = {k: v for k, v in env.items() if k != 'LIBS_LIB6v1'}
    status, out, err = run(program, work, bare, 'banner.top')
    check('build keys: status %d %r' % (status, err), status == 0 and 'act3____529' in out)
    lone = os.path.join(work, 'alone', 'bin')
    os.makedirs(lone)
    shutil.copy(program, lone)
    status, out, err = run(os.path.join(lone, os.path.basename(program)), work, bare, 'banner.top')
    check('no build keys: status %d' % status, status == 1)
    check('no build keys: places %r' % err, 'LIBS_LIB6v1 is not set' in err and
          os.path.join(lone, 'lib', 'libs.lib') in err and os.path.join(work, 'alone', 'lib', 'libs.lib') in err)
    # The one-command model of that copy: why, then that it could not start,
    # and no explanation of a message that was never written.
    with open(os.path.join(work, 'one.ali'), 'w') as f:
        f.write('>P1;tpl\nstructureX:tpl.pdb:FIRST:A:LAST:A::::\nAC*\n>P1;target\nsequence:target:::::::\nAC*\n')
    status, out, err = run(os.path.join(lone, os.path.basename(program)), work, bare, None,
                           args=['model', 'one.ali', 'target', 'model.pdb'])
    os.remove(os.path.join(work, 'one.ali'))
    check('model, no build keys: status %d' % status, status == 1)
    check('model, no build keys: said %r' % err,
          'cannot open the library-key file' in err and 'the program could not read its libraries' in err and
          'the program could not start; no model written' in err and 'docs/messages.md' not in err)
    shutil.rmtree(os.path.join(work, 'alone'))

    # A copied library-key file that lost a line: the key and the file are
    # named before the blank file name fails, status 1.
    with open(libs_lib) as f:
        kept = [l for l in f if not l.startswith('RADII14_LIB ')]
    lost = os.path.join(work, 'lost_line.lib')
    with open(lost, 'w') as f:
        f.writelines(kept)
    status, out, err = run(program, work, dict(env, LIBS_LIB6v1=lost), 'banner.top')
    check('key missing: status %d' % status, status == 1)
    check('key missing: named %r' % out[:2000],
          ('inienv__929W> The library-key file names no file for a key; the library of that key '
           'cannot be read (key, library-key file): RADII14_LIB %s\n' % lost) in out
          and out.count('_929W>') == 1)

    # The banner: the version and the build's date, the same as --version.
    status, out, err = run(program, work, env, 'banner.top')
    version = run(program, work, env, None, args=['--version'])[1].strip()
    check('banner: version %r' % version, (' ' * 25 + version) in out.split('\n'))

    # A script path longer than a file name holds: refused as too long, not
    # cut into the name of a file that is not there.
    deep = os.path.join(work, 'd' * 120, 'e' * 120)
    os.makedirs(deep)
    shutil.copy(os.path.join(work, 'banner.top'), deep)
    status, out, err = run(program, work, env, os.path.join(deep, 'banner.top'))
    check('long script path: status %d' % status, status == 1)
    check('long script path: log %r' % out[-400:],
          'openf5__223E> Too small: LEN(FNAME) needed:' in out and 'fullfn__230E' not in out)
    shutil.rmtree(os.path.join(work, 'd' * 120))

    # The log goes out as the run goes: while the run waits in a loop for a
    # file to appear, what it wrote before the loop has come out.
    gate = os.path.join(work, 'gate')
    with open(os.path.join(work, 'wait.top'), 'w') as f:
        f.write("SET OUTPUT_CONTROL = 1 1 1 1 0\n"
                "SET OUTPUT_CONTROL = 1 0 1 1 0\n"
                "LABEL WAIT\n"
                "INQUIRE FILE = 'gate'\n"
                "IF ARGUMENTS = FILE_EXISTS 0, OPERATION = 'EQ', THEN_COMMAND = 'GO_TO WAIT'\n"
                "STOP\n")
    proc = subprocess.Popen([program, 'wait.top'], cwd=work, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    early, deadline = b'', time.time() + 60
    while b'SET OUTPUT_CONTROL = 1 0 1 1 0' not in early and time.time() < deadline:
        if select.select([proc.stdout], [], [], 1.0)[0]:
            piece = os.read(proc.stdout.fileno(), 65536)
            if not piece:
                break
            early += piece
    check('log written while the run goes on: %r' % early[-200:],
          b'SET OUTPUT_CONTROL = 1 0 1 1 0' in early)
    open(gate, 'w').close()
    try:
        out = proc.communicate(timeout=60)[0]
        check('waiting run: status %d' % proc.returncode,
              proc.returncode == 0 and b'act3____529' in out)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        check('waiting run: did not end', False)

    # A log that cannot be written (a full device, standard output closed):
    # status 1 and a line on standard error. With standard output closed, the
    # file the script opens holds its own text only, not the log.
    with open(os.path.join(work, 'summary.top'), 'w') as f:
        f.write("SET OUTPUT_CONTROL = 1 1 1 1 0\n"
                "OPEN IO_UNIT = 21, OPEN_FILE = 'summary.txt'\n"
                "WRITE IO_UNIT = 21, TEXT_LINES = 'one line'\n"
                "CLOSE IO_UNIT = 21\n")
    lost = 'tessarin: the log could not be written to standard output; it is incomplete\n'
    with open('/dev/full', 'w') as full:
        status, out, err = run(program, work, env, 'summary.top', log=full)
    check('log to /dev/full: status %d %r' % (status, err), status == 1 and err == lost)
    status, out, err = run(program, work, env, 'summary.top', log=None)
    check('standard output closed: status %d %r' % (status, err), status == 1 and lost in err)
    with open(os.path.join(work, 'summary.txt')) as f:
        summary = f.read()
    check('standard output closed: summary.txt %r' % summary[:200], summary == 'one line \n')

    # Standard error after the end of a run: nothing after a normal end;
    # after an end by an error, the first error message and where the log
    # is: its file's name when the log goes to a file, else "see the log".
    with open(os.path.join(work, 'failing.top'), 'w') as f:
        f.write("SET OUTPUT_CONTROL = 1 0 1 1 0\n"
                "READ_MODEL FILE = 'no_such_atoms'\n"
                "STOP\n")
    for script, to_file, expected in (
            ('banner.top', True, ''), ('banner.top', False, ''),
            ('failing.top', True, 'tessarin: pdbnam__217E> Atom file not found: no_such_atoms\n'),
            ('failing.top', False, 'tessarin: pdbnam__217E> Atom file not found: no_such_atoms\n')):
        log_name = os.path.join(work, 'run.log')
        if to_file:
            with open(log_name, 'w') as log:
                status, out, err = run(program, work, env, script, log=log)
        else:
            status, out, err = run(program, work, env, script)
        where = ('tessarin: see the log %s\n' % log_name) if to_file else 'tessarin: see the log\n'
        ok = err == '' if not expected else err.startswith(expected) and err.endswith(where)
        check('%s, log to %s: status %d, stderr %r' % (script, 'a file' if to_file else 'a pipe', status, err),
              status == (1 if expected else 0) and ok)

    # A file-size limit reached while a model is written: the write is
    # reported (840) and ends the run with status 1; the previous file stays
    # and no temporary is left.
    limited = os.path.join(work, 'limited')
    os.makedirs(limited)
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'scripts', 'optimize',
                             'small.pdb'), limited)
    with open(os.path.join(limited, 'out.pdb'), 'w') as f:
        f.write('PREVIOUS MODEL\n')
    with open(os.path.join(limited, 'write.top'), 'w') as f:
        f.write("READ_MODEL FILE = 'small.pdb'\nWRITE_MODEL FILE = 'out.pdb'\n")
    status, out, err = run(program, limited, env, 'write.top', file_limit=1024)
    check('file-size limit: status %d' % status, status == 1)
    check('file-size limit: reported', 'E> Write failed' in out and 'out.pdb' in out)
    with open(os.path.join(limited, 'out.pdb')) as f:
        check('file-size limit: the previous file kept', f.read() == 'PREVIOUS MODEL\n')
    check('file-size limit: files left %s' % sorted(os.listdir(limited)),
          sorted(os.listdir(limited)) == ['out.pdb', 'small.pdb', 'write.top'])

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

        # Out of memory while the program starts, before its message library
        # is read: the program's own line, never a message the library does
        # not hold yet, and never an exception that nothing catches. These
        # limits lie just below the least a run needs, found by bisection
        # and then scanned finely; below them the process cannot start at
        # all (the C library's own error, or a signal, and no log).
        with open(os.path.join(work, 'stop.top'), 'w') as f:
            f.write('STOP\n')
        low, high = 1000, 256000
        while high - low > 16:
            middle = (low + high) // 2
            if run(program, work, env, 'stop.top', middle)[0] == 0:
                high = middle
            else:
                low = middle
        early = 0
        for limit_kb in range(max(1000, high - 1600), high, 16):
            status, out, err = run(program, work, env, 'stop.top', limit_kb)
            what = 'start with %d kB: status %d, %r %r' % (limit_kb, status, out[-300:], err[-300:])
            check(what, 'msg_level out of range' not in out and 'terminate called' not in err)
            if out:
                check(what, status in (0, 1) and (status == 0 or 'Out of memory' in out))
            early += 'Out of memory before' in out
        check('no limit ran out of memory before the messages were read', early > 0)

    if failures:
        print('FAILED exit_status\n' + '\n'.join(failures))
        return 1
    print('ok exit_status')
    return 0


if __name__ == '__main__':
    sys.exit(main())
