#!/usr/bin/python3
"""Files the program writes are never left cut: a run killed by SIGTERM
while WRITE_MODEL writes a model of 60,000 atoms leaves the model file as it
was before (complete) and no temporary beside it; a run killed by SIGKILL
leaves the file complete, and the temporary it leaves is removed by the
next write of the file.

The run reads a model of 60 copies of the example template and writes it
again and again; it is stopped at times spread over its writing. Each time
the file must be the complete model of the first run. The number of writes
follows the speed of the build: 150 in an optimised one, fewer where one
write takes much longer (under the sanitizers), so that the run keeps to a
few seconds of writing.

usage: written_files_test.py PROGRAM LIBS_LIB SOURCE_DIR WORK_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import time


def big_model(source, path, copies=60):
    """The example template repeated, each copy shifted and renumbered."""
    atoms = [l for l in open(os.path.join(source, 'examples', '4LZT_A.pdb'))
             if l.startswith('ATOM')]
    with open(path, 'w') as f:
        serial = 0
        for k in range(copies):
            for l in atoms:
                serial += 1
                number = int(l[22:26]) + 130 * k
                x = float(l[30:38]) + 40.0 * (k % 8)
                y = float(l[38:46]) + 40.0 * (k // 8)
                f.write('%s%5d%s%4d%s%8.3f%8.3f%s' % (l[:6], serial % 100000, l[11:22], number,
                                                     l[26:30], x, y, l[46:]))
        f.write('END\n')
    return serial


def body(text):
    """The file without the header lines that hold the time of writing."""
    return b'\n'.join(l for l in text.split(b'\n')
                      if not l.startswith((b'HEADER', b'REMARK   6 MODEL')))


def main():
    program, libs_lib, source, work = [os.path.abspath(a) for a in sys.argv[1:5]]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    natoms = big_model(source, os.path.join(work, 'big.pdb'))
    env = dict(os.environ, LIBS_LIB6v1=libs_lib)
    failures = []

    # The whole model, once.
    with open(os.path.join(work, 'once.top'), 'w') as f:
        f.write("SET OUTPUT_CONTROL = 1 0 1 1 0\nREAD_MODEL FILE = 'big.pdb'\n"
                "WRITE_MODEL FILE = 'out.pdb'\n")
    start = time.time()
    subprocess.run([program, 'once.top'], cwd=work, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300, check=True)
    once = time.time() - start
    writes = max(10, min(150, int(75 / max(once, 1e-3))))
    with open(os.path.join(work, 'script.top'), 'w') as f:
        f.write("SET OUTPUT_CONTROL = 1 0 1 1 0\nREAD_MODEL FILE = 'big.pdb'\n")
        f.write("WRITE_MODEL FILE = 'out.pdb'\n" * writes)
    with open(os.path.join(work, 'out.pdb'), 'rb') as f:
        complete = f.read()
    count = sum(1 for l in complete.split(b'\n') if l.startswith(b'ATOM'))
    if count != natoms or not complete.rstrip().endswith(b'END'):
        failures.append('the first run wrote %d of %d atoms' % (count, natoms))

    # How long one run takes, to spread the signals over it.
    start = time.time()
    subprocess.run([program, 'script.top'], cwd=work, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600)
    whole = time.time() - start
    for k in range(8):
        proc = subprocess.Popen([program, 'script.top'], cwd=work, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(whole * (0.2 + 0.08 * k))
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=60)
        with open(os.path.join(work, 'out.pdb'), 'rb') as f:
            now = f.read()
        if body(now) != body(complete):
            failures.append('stop %d: out.pdb of %d bytes, not the complete %d' %
                            (k, len(now), len(complete)))
        extra = sorted(set(os.listdir(work)) -
                       {'big.pdb', 'script.top', 'once.top', 'out.pdb'})
        if extra:
            failures.append('stop %d: left %s' % (k, extra))
    # A run killed where nothing can tidy up (SIGKILL) leaves its temporary
    # beside the file. The next run that writes the file removes it, once it
    # has been left a minute (made older here), as no process holds it.
    def temporaries():
        return [n for n in os.listdir(work) if n.startswith('.out.pdb.') and len(n) == len('.out.pdb.') + 6]
    left = []
    for k in range(8):
        proc = subprocess.Popen([program, 'script.top'], cwd=work, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Killed while a write is under way: once its temporary is seen, some
        # writes later.
        deadline = time.time() + 4 * whole + 60
        while not temporaries() and proc.poll() is None and time.time() < deadline:
            time.sleep(0.005)
        time.sleep(whole * 0.02 * k)
        proc.kill()
        proc.wait(timeout=60)
        left = temporaries()
        if left:
            break
    if not left:
        failures.append('no run killed by SIGKILL left a temporary')
    with open(os.path.join(work, 'out.pdb'), 'rb') as f:
        if body(f.read()) != body(complete):
            failures.append('after SIGKILL: out.pdb is not the complete model')
    for name in left:
        old = time.time() - 120
        os.utime(os.path.join(work, name), (old, old))
    subprocess.run([program, 'once.top'], cwd=work, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300, check=True)
    extra = sorted(set(os.listdir(work)) - {'big.pdb', 'script.top', 'once.top', 'out.pdb'})
    if extra:
        failures.append('a write after SIGKILL left %s' % extra)
    for f in failures:
        print('FAIL:', f)
    print('%s written files (%d atoms, %d writes a run)' %
          ('FAILED' if failures else 'ok', natoms, writes))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
