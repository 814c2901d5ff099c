#!/usr/bin/env python3
"""A collection renamed in batches on every core, as the README's batch form does, stopped by SIGINT to its whole process group at random moments and then run to its end, judged by the contents of every file left.

Usage: fs_interrupted.py TUNETAG N STOPS   (TUNETAG_COLLECTION_PORTABLE=1: titles that make portable names alone;
                                            TUNETAG_STOP_SEED: the moments' seed, else a fresh one, which is shown)

A stop may end a command anywhere but between its claim on a name and the
claim's end: afterwards every tune is there exactly once, under its old name
or its new one, no empty claim is left among the named files, and no file
has a second name. What a run did is judged by the multiset of the
contents of every file below the collection, which a second name, a claim
or a lost tune each changes.
"""
import collections
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "bench"))
sys.path.insert(0, here)
import collection  # noqa: E402
import fs_collection  # noqa: E402

# The README's batch form, with the command as $T.
BATCHES = ("find ../incoming -type f -name '*.sid' -print0 | "
           "xargs -0 -n 100 -P\"$(nproc)\" sh -c 'for f; do \"$T\" \"$f\"; done' sh")


def run(tunetag, named, stop_after):
    """One run of the batch form in a process group of its own, stopped by SIGINT after stop_after seconds unless it has ended; whether it was stopped."""
    env = dict(os.environ, T=tunetag)
    p = subprocess.Popen(["sh", "-c", BATCHES], cwd=named, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        p.wait(timeout=stop_after)
        return False
    except subprocess.TimeoutExpired:
        pass
    # The group is this run's own and its leader has not been reaped, so
    # the signal reaches no stranger.
    os.killpg(p.pid, signal.SIGINT)
    try:
        p.wait(timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
    # A batch that outlives its leader by a moment still belongs to the group.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            os.killpg(p.pid, 0)
        except ProcessLookupError:
            break
        time.sleep(0.05)
    return True


def main(argv):
    if len(argv) != 4:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    tunetag, n, stops = os.path.abspath(argv[1]), int(argv[2]), int(argv[3])
    seed = int(os.environ.get("TUNETAG_STOP_SEED") or random.randrange(1 << 30))
    rng = random.Random(seed)
    top = tempfile.mkdtemp(prefix="interrupted-", dir=".")
    incoming, named = os.path.join(top, "incoming"), os.path.join(top, "named")
    os.makedirs(named)
    files = collection.archive(n)
    if os.environ.get("TUNETAG_COLLECTION_PORTABLE"):
        files = [(path, data) for path, data in files if fs_collection.portable(collection.target(data))]
    collection.write_files(incoming, files)

    # A stop falls at a random moment up to a limit; a run that ends before
    # its stop halves the limit, so that every stop still finds a run under
    # way, whatever the file system's pace.
    start = time.monotonic()
    stopped = tries = 0
    limit = 1.0
    while stopped < stops and tries < 4 * stops:
        tries += 1
        if run(tunetag, named, rng.uniform(0.02, limit)):
            stopped += 1
        else:
            limit = max(0.05, limit / 2)
    run(tunetag, named, None)
    took = time.monotonic() - start

    problems = []
    left = {}
    for d, _, names in os.walk(os.fsencode(top)):
        for name in names:
            where = os.path.join(d, name)
            left[where] = (fs_collection.read(where), os.lstat(where))
    named_b = os.fsencode(named)
    claims = [w for w, (data, st) in left.items() if w.startswith(named_b + b"/") and st.st_size == 0]
    second = [w for w, (data, st) in left.items() if st.st_nlink > 1]
    have = collections.Counter(data or b"" for data, _ in left.values())
    want = collections.Counter(data for _, data in files)
    for w in claims[:5]:
        problems.append("an empty claim is left: %r" % w)
    for w in second[:5]:
        problems.append("a tune has a second name: %r" % w)
    if len(claims) > 5 or len(second) > 5:
        problems.append("%d empty claims and %d names of tunes with two" % (len(claims), len(second)))
    lost = sum((want - have).values())
    extra = sum((have - want).values())
    if lost or extra:
        problems.append("the multiset of file contents changed: %d gone, %d more than there were" % (lost, extra))
    renamed = sum(1 for w in left if w.startswith(named_b + b"/"))
    if stopped < stops:
        problems.append("only %d of %d runs were under way at their stop" % (stopped, tries))
    for p in problems:
        print("     " + p)
    print("     (seed %d: %d of %d runs stopped by SIGINT, then one to the end; %d of %d tunes renamed, in %.1f s)" % (
        seed, stopped, tries, renamed, len(files), took))
    print("%s collection in batches, stopped by SIGINT: no claim left, no second name, nothing lost" % (
        "FAIL" if problems else "ok  "))
    print("%d passed, %d failed, 0 skipped" % ((0, 1) if problems else (1, 0)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
