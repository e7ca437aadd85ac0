"""Timing of whole commands for the benchmark scripts."""
import os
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


def timed_cpu(cmds, cwd, env, runs):
    """Median processor time (user + system) of each command, the commands
    run in turn as in timed()."""
    times = [[] for _ in cmds]
    for _ in range(runs):
        for k, cmd in enumerate(cmds):
            proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
            if proc.returncode != 0:
                raise subprocess.CalledProcessError(proc.returncode, cmd)
            times[k].append(usage.ru_utime + usage.ru_stime)
    return [statistics.median(t) for t in times]
