#!/usr/bin/env python3
"""A synthetic archive of tune files, and the check of a rename run over it.

  collection.py generate DIR N   writes N tune files below DIR and prints what
                                 the archive holds
  collection.py check DIR OUT N  checks that the N files once below DIR were
                                 renamed into OUT as the title rule says
  collection.py rename DIR       renames every file below DIR into the current
                                 directory in this one process, checking
                                 first that the name is free: the yardstick
                                 for the forms that run a process a file

The archive is made afresh from N alone, so the checker knows every file's
old path and bytes without a manifest. Every file's bytes are its own.
"""
import collections
import os
import random
import sys

HEADER = b"PSID\0\2\0\x7c\0\0\x10\0\x10\x03\0\x01\0\x01\0\0\0\0"
FIELD = 32
PLACEHOLDER = b"<?>"
POPULAR = [b"Intro", b"Theme", b"Game Music", b"Demo Tune", b"Untitled", b"Loader"] + [
    b"Song %d" % k for k in range(1, 25)
]


def fresh_title(i, rng):
    """A title of its own, with the oddities that a real archive has."""
    r = rng.random()
    if r < 0.004:
        return b"Rock/Pop %d" % i  # a separator: keeps its name
    if r < 0.007:
        return b"Work:Song %d" % i
    if r < 0.013:
        return b"Caf\xe9 \xff %d" % i  # bytes above 0x7F, kept as stored
    if r < 0.073:
        return (b"%07d Long title filling the field" % i)[:FIELD]  # no NUL in 24 bytes
    if r < 0.080:
        return b" Blank %d" % i if i % 2 else b"Blank %d " % i
    if r < 0.0805:
        return b"-Dash %d" % i
    return b"Song number %d" % i


def archive(n):
    """(path, bytes) of each file, the same for the same n."""
    rng = random.Random(n)
    titles, files = [], []
    for i in range(n):
        r = rng.random()
        if r < 0.011:
            title = PLACEHOLDER  # the one large group, about 1%
        elif r < 0.041:
            title = rng.choice(POPULAR)  # a few dozen groups of some size
        elif r < 0.141 and titles:
            title = rng.choice(titles)  # shares an earlier file's title
        else:
            title = fresh_title(i, rng)
            titles.append(title)
        field = title + b"\0" * (FIELD - len(title))
        path = b"d%03d/f%06d.sid" % (i // 1000, i)
        files.append((path, HEADER + field + b"DATA %d\n" % i))
    return files


def target(data):
    """The title rule and the target-name rule of a POSIX host."""
    field = data[22:46]
    newline = field.find(b"\n")
    if newline >= 0:
        field = field[: newline + 1]
    title = field.split(b"\0")[0]
    return None if b"/" in title else title + b".dat"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write_files(top, files):
    """Writes each (path, bytes) of files below top."""
    for path, data in files:
        full = os.path.join(os.fsencode(top), path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)


def generate(top, n):
    files = archive(n)
    write_files(top, files)
    groups = collections.Counter(target(data) for _, data in files)
    kept = groups.pop(None, 0)
    titles = [data[22:46].split(b"\0")[0] for _, data in files]
    share = lambda count: "%d (%.1f%%)" % (count, 100.0 * count / n)
    print("archive: %d files, %d distinct target names" % (n, len(groups)))
    print("  lose a collision: %s; largest group: %d" % (share(n - kept - len(groups)), max(groups.values())))
    print("  with '/': %s; with ':': %s; a byte >= 0x80: %s" % (
        share(kept), share(sum(b":" in t for t in titles)), share(sum(max(t, default=0) >= 0x80 for t in titles))))
    print("  no NUL in 24 bytes: %s; blank at an end: %s; leading '-': %s" % (
        share(sum(b"\0" not in d[22:46] for _, d in files)),
        share(sum(t[:1] == b" " or t[-1:] == b" " for t in titles)), share(sum(t[:1] == b"-" for t in titles))))


def check(top, out, n):
    """Every problem found, as text; none means the run was right."""
    files = archive(n)
    problems = []
    claimants = collections.defaultdict(list)
    for path, data in files:
        name = target(data)
        if name is not None:
            claimants[name].append(data)
    present = {name: read(os.path.join(out, name)) for name in os.listdir(out)}
    winners = set()
    for name, wanted in claimants.items():
        if name not in present:
            problems.append("%r was not made" % name)
        elif present[name] not in wanted:
            problems.append("%r holds the bytes of none of its %d claimants" % (name, len(wanted)))
        else:
            winners.add(present[name])
    problems += ["%r should not be there" % name for name in present if name not in claimants]
    for path, data in files:
        old = os.path.join(top, path)
        stays = data not in winners
        if stays and (not os.path.lexists(old) or read(old) != data):
            problems.append("%r lost its file or bytes" % path)
        if not stays and os.path.lexists(old):
            problems.append("%r was renamed but is still there" % path)
    left = [read(os.path.join(d, f)) for d, _, names in os.walk(top) for f in names]
    if sorted(left + list(present.values())) != sorted(data for _, data in files):
        problems.append("the multiset of file contents changed")
    return problems


def rename_all(top):
    """The title rule and a check-then-rename, file after file: fast, but only safe while nothing else renames."""
    for d, _, names in os.walk(top):
        for name in names:
            old = os.path.join(d, name)
            with open(old, "rb") as f:
                new = target(f.read(46))
            if new is not None and not os.path.lexists(new):
                os.rename(old, new)


def main(argv):
    if len(argv) == 4 and argv[1] == "generate":
        generate(os.fsencode(argv[2]), int(argv[3]))
        return 0
    if len(argv) == 3 and argv[1] == "rename":
        rename_all(os.fsencode(argv[2]))
        return 0
    if len(argv) == 5 and argv[1] == "check":
        problems = check(os.fsencode(argv[2]), os.fsencode(argv[3]), int(argv[4]))
        for p in problems[:20]:
            print("  " + p)
        if len(problems) > 20:
            print("  ... and %d more" % (len(problems) - 20))
        return 1 if problems else 0
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
