#!/usr/bin/python3
"""fuzz/seeds.sh takes the shared data as the rest of the tree does.

The real structures of the pdb corpus come from TESSARIN_DATA_DIR, else
TESSARIN_DATA; a data folder without them is named on standard error and the
corpus starts from the tree's files.

usage: fuzz_seeds_test.py SOURCE_DIR WORK_DIR
"""
import os
import shutil
import subprocess
import sys

# A structure of the name the pdb corpus takes, with text no real file has.
FAKE = 'REMARK   fake structure of the seeds test\nATOM      1  CA  GLY A   1       0.000   0.000   0.000\nEND\n'


def seeds(root, work, name, env_vars):
    corpus = os.path.join(work, 'corpus_' + name)
    os.makedirs(corpus)
    env = {k: v for k, v in os.environ.items() if k not in ('TESSARIN_DATA_DIR', 'TESSARIN_DATA')}
    env.update(env_vars)
    run = subprocess.run(['bash', os.path.join(root, 'fuzz', 'seeds.sh'), 'pdb', corpus],
                         env=env, capture_output=True, text=True)
    return run, corpus


def fake_seeds(corpus):
    """The seeds made from the test's own structure (a seed is named by its
    path, which depends on where the work folder lies)."""
    found = []
    for f in os.listdir(corpus):
        with open(os.path.join(corpus, f)) as text:
            if text.read() == FAKE:
                found.append(f)
    return found


def main():
    root, work = (os.path.abspath(a) for a in sys.argv[1:3])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, 'data', 'structures'))
    with open(os.path.join(work, 'data', 'structures', '4PTI.pdb'), 'w') as f:
        f.write(FAKE)
    data = os.path.join(work, 'data')
    failures = []
    for name, env_vars in (('dir', {'TESSARIN_DATA_DIR': data}),
                           ('data', {'TESSARIN_DATA': data}),
                           ('both', {'TESSARIN_DATA_DIR': data, 'TESSARIN_DATA': '/nonexistent'})):
        run, corpus = seeds(root, work, name, env_vars)
        if run.returncode != 0 or not fake_seeds(corpus) or run.stderr:
            failures.append(f'{name}: status {run.returncode}, stderr {run.stderr!r}')
    run, corpus = seeds(root, work, 'none', {'TESSARIN_DATA_DIR': os.path.join(work, 'none')})
    tree_seeds = [f for f in os.listdir(corpus) if f != 'empty-seed']
    if (run.returncode != 0 or 'no real structures' not in run.stderr
            or os.path.join(work, 'none') not in run.stderr or not tree_seeds
            or fake_seeds(corpus)):
        failures.append(f'none: status {run.returncode}, stderr {run.stderr!r}, seeds {tree_seeds}')
    for f in failures:
        print('FAILED', f)
    print(f'{4 - len(failures)} passed, {len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
