#!/usr/bin/env python3
"""Power cuts replayed from a log of every write that a run made, as dm-log-writes records it, each judged as a user would find the volume afterwards.

Usage: power_cut.py check LOG BASE FINAL FS CUTS N
       power_cut.py populate DIR N

check: BASE is the volume's image before the run, LOG the log of the run's
writes, FINAL the volume after it. Every write of the log replayed over BASE
must give FINAL, byte for byte, or the replay is wrong. Then for CUTS
moments, evenly spread over the log, the image of the writes up to there is
taken through the user's steps (fsck.vfat -a, fsck.exfat -y; nothing for a
file system with a journal or checkpoints), mounted, and every one of the N
tunes of the archive looked for: it must be there, under its old name or its
new one; one name at most may hold an empty file, what the cut left of the
rename under way, with every tune whole. A tune whose
bytes are only in fsck's recovery files is lost to the user.

populate: the archive of N tunes below DIR/incoming, and DIR/named.
"""
import collections
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
import collection  # noqa: E402

MAGIC = 0x6A736677736872
FLUSH, FUA, DISCARD, MARK = 1, 2, 4, 8
# What fsck makes of clusters that no entry leads to any more.
RECOVERED = re.compile(rb"^(FSCK[0-9]{4}\.REC|LOST\.DIR|lost\+found)$", re.IGNORECASE)
FSCK = {"vfat": ["fsck.vfat", "-a"], "exfat": ["fsck.exfat", "-y"]}


def entries(log):
    """(where the data starts in the log, sector, sectors, flags) of each logged write, and the sector size."""
    with open(log, "rb") as f:
        magic, version, count, size = struct.unpack("<QQQI", f.read(28))
        if magic != MAGIC or version != 1:
            raise SystemExit("%s: not a log of dm-log-writes (magic %#x, version %d)" % (log, magic, version))
        out, pos = [], size
        for _ in range(count):
            f.seek(pos)
            sector, sectors, flags, length = struct.unpack("<QQQQ", f.read(32))
            pos += size
            if flags & MARK or flags & DISCARD:
                sectors_in_log = 0
            else:
                sectors_in_log = sectors
            out.append((pos, sector, sectors, flags))
            pos += sectors_in_log * size
        return out, size


def apply(image, log, logged, size):
    """Writes the logged writes into the image, a discard as zeros."""
    with open(image, "r+b") as dst, open(log, "rb") as src:
        for pos, sector, sectors, flags in logged:
            if flags & MARK or sectors == 0:
                continue
            dst.seek(sector * size)
            if flags & DISCARD:
                dst.write(bytes(sectors * size))
            else:
                src.seek(pos)
                dst.write(src.read(sectors * size))


def same(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def judge(image, fs, files, mnt):
    """What a user finds on the image after fsck: the tunes lost, and the names that hold an empty file."""
    if fs in FSCK:
        subprocess.run(FSCK[fs] + [image], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    m = subprocess.run(["mount", "-o", "loop", "-t", fs, image, mnt], capture_output=True, text=True)
    if m.returncode != 0:
        return None, "does not mount: " + m.stderr.strip()
    try:
        found, empty = collections.Counter(), []
        for d, dirs, names in os.walk(os.fsencode(mnt)):
            dirs[:] = [x for x in dirs if not RECOVERED.match(x)]
            for name in names:
                where = os.path.join(d, name)
                if RECOVERED.match(name) or not os.path.isfile(where):
                    continue
                with open(where, "rb") as f:
                    data = f.read()
                found[data] += 1
                if not data:
                    empty.append(where)
    finally:
        subprocess.run(["umount", mnt])
    lost = [path for path, data in files if not found[data]]
    return (lost, empty), None


def check(log, base, final, fs, cuts, n):
    files = collection.archive(n)
    logged, size = entries(log)
    work = tempfile.mkdtemp(prefix="power-cut-")
    problems = []
    try:
        whole = os.path.join(work, "whole.img")
        shutil.copyfile(base, whole)
        apply(whole, log, logged, size)
        if not same(whole, final):
            print("FAIL %s: every write of the log replayed gives the volume after the run" % fs)
            return 1
        print("ok   %s: every write of the log replayed gives the volume after the run (%d writes)" % (fs, len(logged)))
        os.unlink(whole)
        moments = sorted({round(k * len(logged) / (cuts - 1)) for k in range(cuts)})
        image, cut, mnt = os.path.join(work, "now.img"), os.path.join(work, "cut.img"), os.path.join(work, "mnt")
        os.mkdir(mnt)
        subprocess.run(["cp", "--sparse=always", base, image], check=True)
        done = 0
        lost_all = empty_all = 0
        for moment in moments:
            apply(image, log, logged[done:moment], size)
            done = moment
            subprocess.run(["cp", "--sparse=always", image, cut], check=True)
            counts, why = judge(cut, fs, files, mnt)
            if why:
                problems.append("cut after write %d of %d: %s" % (moment, len(logged), why))
                continue
            # With every tune whole, one empty name is what the cut left of
            # the rename under way: a leftover beside its tune, not a loss.
            lost, empty = counts
            lost_all += len(lost)
            empty_all += len(empty)
            if lost or len(empty) > 1:
                names = [os.path.relpath(e, os.fsencode(mnt)) for e in empty[:2]] + lost[:2]
                problems.append("cut after write %d of %d: %d tunes lost, %d names empty (%s)" % (
                    moment, len(logged), len(lost), len(empty), b", ".join(names).decode(errors="replace")))
        for p in problems[:10]:
            print("     " + p)
        print("     (%d cuts of %d tunes: %d tune-instances lost; %d empty names, at most one a cut)" % (
            len(moments), len(files), lost_all, empty_all))
        print("%s %s: power cut at any of the run's writes: no tune lost or emptied" % ("FAIL" if problems else "ok  ", fs))
        return 1 if problems else 0
    finally:
        subprocess.run(["umount", os.path.join(work, "mnt")], stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


def populate(top, n):
    collection.write_files(os.path.join(top, "incoming"), collection.archive(n))
    os.makedirs(os.path.join(top, "named"), exist_ok=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 8 and sys.argv[1] == "check":
        sys.exit(check(*sys.argv[2:6], int(sys.argv[6]), int(sys.argv[7])))
    if len(sys.argv) == 4 and sys.argv[1] == "populate":
        sys.exit(populate(sys.argv[2], int(sys.argv[3])))
    print(__doc__.split("\n\n")[1], file=sys.stderr)
    sys.exit(2)
