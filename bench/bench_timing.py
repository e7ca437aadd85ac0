"""Timing of whole commands for the benchmark scripts."""
import os
import statistics
import subprocess
import tempfile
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


def measured(cmd, cwd=None, env=None):
    """Runs one command: (wall seconds, processor seconds (user and system),
    peak resident memory in MB, exit status, standard output as text). The
    times are the system's accounting of the process; the peak comes from
    /usr/bin/time, whose own small process starts the command, so that the
    peak is the command's alone and not that of the Python process that
    forked it."""
    fd, peak_file = tempfile.mkstemp(prefix='peak.')
    os.close(fd)
    try:
        t0 = time.perf_counter()
        p = subprocess.Popen(['/usr/bin/time', '-f', '%M %x', '-o', peak_file] + list(cmd), cwd=cwd, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        out = p.stdout.read()
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t0
        p.returncode = os.waitstatus_to_exitcode(status)
        p.stdout.close()
        with open(peak_file) as f:
            fields = f.read().split()
    finally:
        os.unlink(peak_file)
    peak_kb, code = (int(fields[-2]), int(fields[-1])) if len(fields) >= 2 else (0, p.returncode or 1)
    return (wall, usage.ru_utime + usage.ru_stime, peak_kb / 1024.0, code, out.decode('latin-1'))


def timed_cpu(cmds, cwd, env, runs, seconds=0.0):
    """Median processor time (user + system) of each command, the commands
    run in turn as in timed(): `runs` rounds, and with `seconds` more rounds
    until the commands' processor times add up to that many seconds (at most
    100 times `runs` rounds), so that a short command is timed as often as
    its median needs."""
    times = [[] for _ in cmds]
    done = 0
    while done < runs or (seconds > 0 and done < 100 * runs and sum(map(sum, times)) < seconds):
        done += 1
        for k, cmd in enumerate(cmds):
            proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
            if proc.returncode != 0:
                raise subprocess.CalledProcessError(proc.returncode, cmd)
            times[k].append(usage.ru_utime + usage.ru_stime)
    return [statistics.median(t) for t in times]


def output_and_cpu(cmd, cwd=None, env=None):
    """Runs a command: its standard output (and error) as text and its
    processor time (user + system). A failure raises RuntimeError with the
    end of the output."""
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.stdout.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError('%s failed: %s' % (cmd[0], out.decode(errors='replace')[-2000:]))
    return out.decode(errors='replace'), usage.ru_utime + usage.ru_stime


def wall_and_cpu(cmd, cwd=None, env=None):
    """Runs a command alone: its wall seconds and processor seconds (user +
    system); a failure raises CalledProcessError."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        raise subprocess.CalledProcessError(os.waitstatus_to_exitcode(status), cmd)
    return wall, usage.ru_utime + usage.ru_stime
