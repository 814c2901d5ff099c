#!/usr/bin/env python3
"""The Amiga hosts' own harness, on made inputs: the dos.library calls that vamos_run.py puts in vamos's place, and the rules by which tests/fsuae/machine.py judges a boot.

Usage: vamos-python harness_test.py
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "fsuae"))
import machine  # noqa: E402
import vamos_run  # noqa: E402


class Registers:
    def __init__(self, values):
        self.values = values

    def r_reg(self, reg):
        return self.values[reg]


class Memory:
    def __init__(self):
        self.written = b""

    def r_block(self, address, size):
        return b"w" * size

    def w_block(self, address, data):
        self.written += data


class Handle:
    def __init__(self):
        self.taken = b""

    def read(self, size):
        return b"r" * size

    def write(self, data):
        self.taken += data


class Context:
    def __init__(self, size):
        self.cpu = Registers({vamos_run.REG_D1: 1, vamos_run.REG_D2: 0x1000, vamos_run.REG_D3: size})
        self.mem = Memory()


class Dos:
    def __init__(self, handle):
        self.file_mgr = type("files", (), {"get_by_b_addr": lambda _self, addr, write: handle})()

    def setioerr(self, ctx, error):
        self.error = error


def short_read(most, size):
    ctx = Context(size)
    got = vamos_run.short_read("part:%d" % most)(Dos(Handle()), ctx)
    return got, len(ctx.mem.written)


def short_write(most, size):
    handle = Handle()
    got = vamos_run.faulty_write("part:%d" % most)(Dos(handle), Context(size))
    return got, len(handle.taken)


# (what, what it gave, what it must give)
CASES = [
    ("a Read of 32 under part:5 gives 5", lambda: short_read(5, 32), (5, 5)),
    ("a Read of 32 under part:1 gives 1", lambda: short_read(1, 32), (1, 1)),
    ("a Read of 3 under part:5 gives 3", lambda: short_read(5, 3), (3, 3)),
    ("a Write of 32 under part:5 takes 5", lambda: short_write(5, 32), (5, 5)),
    ("a Write of 2 under part:5 takes 2", lambda: short_write(5, 2), (2, 2)),
    ("loud: no quiet line is a problem", lambda: bool(machine.loud({})), True),
    ("loud: no screen is silent", lambda: machine.loud({"quiet.quiet": b"screens=0\n"}), []),
    ("loud: a screen is a problem", lambda: bool(machine.loud({"quiet.quiet": b"screens=1\n"})), True),
    ("midway: a hang before the runs ended is the emulator's",
     lambda: machine.midway(False, False, "at r03") is not None, True),
    ("midway: a hang after the runs ended is not", lambda: machine.midway(False, True, "at the end"), None),
    ("midway: a boot that ended did not hang", lambda: machine.midway(True, True, "all"), None),
]


def main():
    failed = 0
    for what, run, wanted in CASES:
        got = run()
        ok = got == wanted
        failed += not ok
        print("%s %s%s" % ("ok  " if ok else "FAIL", what, "" if ok else ": gave %r, not %r" % (got, wanted)))
    print("%d passed, %d failed" % (len(CASES) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
