#!/usr/bin/env python3
"""tunetag-collection on a network share, in turn and with --jobs, on the mount under the current directory.

Usage: fs_jobs.py COMPANION N JOBS

N tunes are renamed in turn with a log, put back by the undo, then renamed
with JOBS at a time and put back again: each run must rename what its trial
said (in turn, the same lines; in jobs, as many), and each undo put back
every tune with its bytes. In the machine that boots Debian's kernel, the
loopback to the server is given a delay of DELAY_MS each way for the runs
(tc's netem), as a NAS on a LAN has, so that each call waits on the server;
elsewhere it runs with none, and says so. The figure, the time with jobs
against the time in turn, is shown with its goal, but is no verdict: a
test that a slow moment could fail would fail by chance.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
import collection  # noqa: E402
import fs_collection  # noqa: E402

DELAY_MS = float(os.environ.get("TUNETAG_JOBS_DELAY_MS", "1"))


def check(files, incoming, named):
    """The problems of a run: a tune gone from its old name but not under its
    target name, or a name that holds no tune that claimed it."""
    problems = []
    claimants = {}
    for path, data in files:
        claimants.setdefault(collection.target(data), []).append(data)
    for path, data in files:
        old = os.path.join(os.fsencode(incoming), path)
        if os.path.lexists(old):
            if collection.read(old) != data:
                problems.append("%r lost its bytes" % path)
        elif collection.read(os.path.join(os.fsencode(named), collection.target(data))) != data:
            problems.append("%r left its name, but its target does not hold it" % path)
    for name in os.listdir(os.fsencode(named)):
        if collection.read(os.path.join(os.fsencode(named), name)) not in claimants.get(name, []):
            problems.append("%r holds no tune that claimed it" % name)
    return problems


def main(argv):
    if len(argv) != 4:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    companion, n, jobs = argv[1], int(argv[2]), argv[3]
    top = tempfile.mkdtemp(prefix="jobs-", dir=".")
    incoming = os.path.join(top, "incoming")
    # UTF-8 names alone: the figure is of the calls, and the kernel's SMB
    # client, after the undo, keeps entries of names that are not UTF-8
    # under the server's spelling of them, so that a second run finds them
    # gone.
    # Spread over 40 folders, as a collection's musicians are.
    files = [(b"d%02d/" % (k % 40) + os.path.basename(path), data) for k, (path, data) in enumerate(collection.archive(n))
             if fs_collection.portable(collection.target(data))]
    collection.write_files(incoming, files)
    problems, times = [], {}
    delayed = False
    if os.environ.get("TUNETAG_MACHINE") and DELAY_MS > 0:
        delayed = subprocess.run(["tc", "qdisc", "add", "dev", "lo", "root", "netem", "delay", "%gms" % DELAY_MS],
                                 capture_output=True).returncode == 0
    try:
        trial = subprocess.run([companion, "--trial", "incoming", "named"], cwd=top, capture_output=True)
        told = trial.stderr.replace(b"would rename", b"renamed").replace(b"would keep", b"kept")
        for form, extra in (("in turn", []), ("--jobs " + jobs, ["--jobs", jobs])):
            log = os.path.abspath(top) + ".log"
            start = time.monotonic()
            run = subprocess.run([companion, "--log", log] + extra + ["incoming", "named"], cwd=top, capture_output=True)
            times[form] = time.monotonic() - start
            if run.returncode != 0:
                problems.append("%s: status %d, %r" % (form, run.returncode, run.stderr[-200:]))
            elif not extra and run.stderr != told:
                problems.append("in turn: the run's summary is not the trial's")
            elif extra and run.stderr.splitlines()[0] != told.splitlines()[0]:
                problems.append("%s: %r, but the trial said %r" % (form, run.stderr.splitlines()[0], told.splitlines()[0]))
                kept = {line.rsplit(b": ", 1)[0] for line in told.splitlines()[1:]}
                problems += ["%s: %r" % (form, line) for line in run.stderr.splitlines()[1:]
                             if line.rsplit(b": ", 1)[0] not in kept and b"taken by" not in line][:5]
            problems += ["%s: %s" % (form, p) for p in check(files, incoming, os.path.join(top, "named"))]
            undo = subprocess.run([companion, "--undo", log], cwd=top, capture_output=True)
            os.unlink(log)
            gone = [path for path, data in files if collection.read(os.path.join(os.fsencode(incoming), path)) != data]
            if undo.returncode != 0 or gone:
                problems.append("%s: the undo gave %d and left %d tunes out" % (form, undo.returncode, len(gone)))
    finally:
        if delayed:
            subprocess.run(["tc", "qdisc", "del", "dev", "lo", "root"], capture_output=True)
    for p in problems[:10]:
        print("     " + p)
    turn, parallel = times.get("in turn", 0), times.get("--jobs " + jobs, 0)
    if turn and parallel:
        print("     %d tunes, %s: in turn %.1f s, with --jobs %s %.1f s" % (
            len(files), "%g ms each way to the server" % DELAY_MS if delayed else "no delay to the server", turn, jobs, parallel))
        print("     %-60s %5.2f, goal 0.25: %s" % ("tunetag-collection --jobs %s against in turn" % jobs, parallel / turn,
                                                  "met" if parallel / turn <= 0.25 else "missed"))
    print("%s companion: %d tunes in turn and with --jobs %s, each run as its trial said, each undone" % (
        "FAIL" if problems else "ok  ", len(files), jobs))
    print("%d passed, %d failed, 0 skipped" % ((0, 1) if problems else (1, 0)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
