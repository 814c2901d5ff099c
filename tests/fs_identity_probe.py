#!/usr/bin/env python3
"""What the file system under the current directory lets tell one file from another: whether each name of a file has an inode number of its own, whether a file has a change time of its own, and to what the times are kept.

Usage: fs_identity_probe.py   (prints one line)
"""
import os
import tempfile
import time


def main():
    top = tempfile.mkdtemp(prefix="identity-", dir=".")
    try:
        a, b = os.path.join(top, "a"), os.path.join(top, "b")
        with open(a, "wb") as f:
            f.write(b"x")
        try:
            os.link(a, b)
            apart = "yes" if os.lstat(a).st_ino != os.lstat(b).st_ino else "no"
            os.unlink(b)
        except OSError:
            apart = "no hard links"
        before = os.lstat(a).st_ctime_ns
        moved = False
        for pause in (0, 1.1):
            time.sleep(pause)
            try:
                os.chmod(a, 0o640)
                os.chmod(a, 0o600)
            except OSError:
                break
            if os.lstat(a).st_ctime_ns != before:
                moved = True
                break
        times = []
        for i in range(5):
            name = os.path.join(top, "t%d" % i)
            with open(name, "wb"):
                pass
            times.append(os.lstat(name).st_mtime_ns)
            time.sleep(0.013)
        if all(t % 1_000_000_000 == 0 for t in times):
            kept = "to the second or coarser"
        elif all(t % 1_000_000 == 0 for t in times):
            kept = "to the millisecond or coarser"
        else:
            kept = "finer than a millisecond"
        print("names numbered apart: %s; a change time of its own: %s; times kept %s" % (
            apart, "yes" if moved else "no", kept))
    finally:
        # The line is said by now. A file system that refuses a removal now
        # and then (rclone over sftp without its cache) must not hide it:
        # what is left goes with the mount.
        for d, _, names in os.walk(top, topdown=False):
            try:
                for n in names:
                    os.unlink(os.path.join(d, n))
                os.rmdir(d)
            except OSError:
                pass


if __name__ == "__main__":
    main()
