#!/usr/bin/env python3
"""The end-to-end table's reader on rows made for it: what it takes, and what it refuses rather than drop a row."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import contract  # noqa: E402

ROW = "fifo | %s | 1 | unable:pipe | p pipe| | sh mkfifo pipe | pipe\n"
# hosts field, and what the reader must say: the error's words, or the file
# systems the row is left off on.
CASES = [
    ("posix", None, frozenset()),
    ("posix not-on:exfat,fat", None, frozenset({"exfat", "fat"})),
    ("posix not-on:rclone-*", None, frozenset(n for n in contract.FILE_SYSTEMS if n.startswith("rclone-"))),
    ("posix on:vfat", "no file system vfat", None),
    ("posix not-on:ext4,nosuchfs", "no file system nosuchfs", None),
    ("posix not-on:zz*", "no file system zz*", None),
    ("amigados", "no host 'amigados'", None),
]


def main():
    failed = 0
    with tempfile.TemporaryDirectory() as top:
        for hosts, error, not_on in CASES:
            path = os.path.join(top, "table.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(ROW % hosts)
            try:
                rows = contract.read_table(path)
                got = "read, left off on %s" % sorted(rows[0].not_on)
                ok = error is None and rows[0].not_on == not_on
            except contract.TableError as e:
                got = "refused: %s" % e
                ok = error is not None and error in str(e)
            print("%s %s: %s" % ("ok  " if ok else "FAIL", hosts, got))
            failed += not ok
    print("%d passed, %d failed" % (len(CASES) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
