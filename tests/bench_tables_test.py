#!/usr/bin/python3
"""The held-out tables of bench/model_quality.py shared by two checkouts:
each checkout's runs read its own protocol and libraries (its key file and
library folder), the files written without the family from the shared
cache, and a run of one checkout leaves the other's folder as it was.

usage: bench_tables_test.py WORK_DIR
"""
import os
import shutil
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'bench'))
import model_quality as mq  # noqa: E402


def write(path, text=''):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)


def checkout(work, name):
    """A checkout with a protocol, the shipped pair potential, and a build's
    key file naming its files."""
    root = os.path.join(work, name)
    for f in ('model.top', 'statpot.lib', 'messages.lib'):
        write(os.path.join(root, 'lib', f), name + ' ' + f)
    write(os.path.join(root, 'build', 'lib', 'libs.lib'),
          ''.join('%s %s\n' % (k, v) for k, v in (
              ('MESSAGES_LIB', os.path.join(root, 'lib', 'messages.lib')),
              ('QFX_INI', os.path.join(root, 'lib', 'qfx.ini')),
              ('QFX_LIB', os.path.join(root, 'build', 'lib', 'qfx.lib')),
              ('LIB_TESSARIN', os.path.join(root, 'lib')))))
    return root


def keys(path):
    return dict(l.split() for l in open(path))


def main():
    work = sys.argv[1]
    shutil.rmtree(work, ignore_errors=True)
    a, b = checkout(work, 'a'), checkout(work, 'b')
    # Tables cached by an earlier run of checkout a in the former layout:
    # its library folder a link to a's protocol beside the held-out potential.
    out = os.path.join(work, 'cache', 'digest', 'family')
    write(os.path.join(out, 'qfx.lib'), 'tables')
    write(os.path.join(out, 'qfx.ini'))
    write(os.path.join(out, 'lib', 'statpot.lib'), 'held out')
    os.symlink(os.path.join(a, 'lib', 'model.top'), os.path.join(out, 'lib', 'model.top'))
    found = {}
    for root in (a, b, a):
        mq.ROOT = root
        found[root] = mq.checkout_libs(out)
    failures = []
    for root in (a, b):
        k = keys(found[root])
        lib = k['LIB_TESSARIN']
        expect = {
            'messages': (k['MESSAGES_LIB'], os.path.join(root, 'lib', 'messages.lib')),
            'tables': (k['QFX_LIB'], os.path.join(out, 'qfx.lib')),
            'protocol': (os.path.realpath(os.path.join(lib, 'model.top')), os.path.join(root, 'lib', 'model.top')),
            'potential': (os.path.realpath(os.path.join(lib, 'statpot.lib')), os.path.join(out, 'lib', 'statpot.lib')),
        }
        for what, (got, want) in expect.items():
            if got != want:
                failures.append('%s of checkout %s: %s, not %s' % (what, os.path.basename(root), got, want))
    if found[a] == found[b]:
        failures.append('both checkouts have one key file')
    for f in failures:
        print(f)
    print('%d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
