"""Timing of whole commands for the benchmark scripts."""
import statistics
import subprocess
import time


def timed(cmds, cwd, env, runs):
    """Median wall time of each command, the commands run in turn so that
    the load of the machine falls on all of them alike."""
    times = [[] for _ in cmds]
    for _ in range(runs):
        for k, cmd in enumerate(cmds):
            t0 = time.perf_counter()
            subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            times[k].append(time.perf_counter() - t0)
    return [statistics.median(t) for t in times]
