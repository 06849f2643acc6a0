#!/usr/bin/env python3
"""Runs one command and prints what it took, as the kernel counted it for
the process and all its threads (wait4's resource usage): wall-clock
seconds, processor seconds (user and system) and context switches
(voluntary and involuntary), on one line. Its output is thrown away.

    bench/measure.py [--cpu N] -- COMMAND ...

--cpu N pins the command, all its threads, to processor N. Exits with the
command's status, or 127 when it cannot be started.
"""
import os
import sys
import time


def main():
    args = sys.argv[1:]
    cpu = None
    if len(args) >= 2 and args[0] == "--cpu":
        cpu = int(args[1])
        args = args[2:]
    if args and args[0] == "--":
        args = args[1:]
    if not args:
        sys.exit("usage: measure.py [--cpu N] -- COMMAND ...")
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            if cpu is not None:
                os.sched_setaffinity(0, {cpu})
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 1)
            os.dup2(null, 2)
            os.execvp(args[0], args)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    print(f"{wall:.6f} {usage.ru_utime + usage.ru_stime:.6f} {usage.ru_nvcsw + usage.ru_nivcsw}")
    sys.exit(os.waitstatus_to_exitcode(status))


main()
