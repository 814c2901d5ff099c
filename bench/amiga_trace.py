"""Runs an AmigaOS command once under vamos, as the tests do, and counts what the run costs: the 68000 instructions that it executes in its own code, and its dos.library calls.

Usage: vamos-python amiga_trace.py [VAMOS_RUN OPTION...] PROGRAM [ARGUMENT...]

vamos traces every instruction that the CPU executes. Those at an address
inside the program's segments are the command's own; the rest are vamos's
library jump tables and traps, which stand for what AmigaOS's libraries do.
It prints two lines, then exits with the program's return code:
    instructions: N
    dos.library calls: K NAME...
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import vamos_run  # noqa: E402

SEGMENT = re.compile(r"\[Segment:addr=([0-9a-f]+),size=([0-9a-f]+)\]")
INSTRUCTION = re.compile(r"\binstr:\s+INFO:\s+\S+\s+([0-9a-f]{6})\s")
DOS_CALL = re.compile(r"CALL: \(dos\.library\)\s+\d+ (\w+)\(")


def main(argv):
    with tempfile.TemporaryDirectory(prefix="amiga-trace-") as scratch:
        log = os.path.join(scratch, "log")
        status = vamos_run.main(["-I", "-l", "lib:info,proc:info", "-L", log] + argv)
        segments, addresses, calls = [], [], []
        with open(log, encoding="latin-1") as lines:
            for line in lines:
                m = INSTRUCTION.search(line)
                if m:
                    addresses.append(int(m.group(1), 16))
                    continue
                m = SEGMENT.search(line)
                if m:
                    segments.append((int(m.group(1), 16), int(m.group(2), 16)))
                    continue
                m = DOS_CALL.search(line)
                if m:
                    calls.append(m.group(1))
    if not segments:
        print("amiga_trace: vamos logged no segment of the program", file=sys.stderr)
        return 2
    own = sum(1 for a in addresses if any(start <= a < start + size for start, size in segments))
    print("instructions: %d" % own)
    print("dos.library calls: %d %s" % (len(calls), " ".join(calls)))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
