"""elf2hunk on small m68k ELF images that this test writes itself, each row read back hunk by hunk.

Usage: python3 elf2hunk_test.py ELF2HUNK

An image has a code section at 0, a data section at 0x40000000 and a BSS
section at 0x80000000, as the linker script lays them out, with 32-bit
absolute references from the code into the others, whose values the linker
has already written in place. A row gives the sections' contents and
relocations, and either the hunks that must come out or the words that
elf2hunk must refuse the image with.
"""
import os
import struct
import subprocess
import sys
import tempfile

HUNK_HEADER, HUNK_CODE, HUNK_DATA, HUNK_BSS, HUNK_RELOC32, HUNK_END = 0x3F3, 0x3E9, 0x3EA, 0x3EB, 0x3EC, 0x3F2
SHT_PROGBITS, SHT_SYMTAB, SHT_RELA, SHT_NOBITS = 1, 2, 4, 8
SHF_WRITE, SHF_ALLOC, SHF_EXECINSTR = 1, 2, 4
R_68K_32, R_68K_16, R_68K_PC32 = 1, 2, 4
ADDRESSES = {"code": 0x00000000, "data": 0x40000000, "bss": 0x80000000}
# Section indexes in the image: 0 is the null section.
INDEX = {"code": 1, "data": 2, "bss": 3}


def elf_image(code, data=b"", bss=0, relocations=()):
    """A linked ELF32 big-endian m68k executable; relocations are (offset in code, target section, type)."""
    sections = [(0, 0, 0, b"", 0, 0, 0, 0)]  # type, flags, address, bytes, size, link, info, entry size
    sections.append((SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, ADDRESSES["code"], code, len(code), 0, 0, 0))
    sections.append((SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, ADDRESSES["data"], data, len(data), 0, 0, 0))
    sections.append((SHT_NOBITS, SHF_ALLOC | SHF_WRITE, ADDRESSES["bss"], b"", bss, 0, 0, 0))
    # One section symbol for each section, as --emit-relocs writes them.
    symbols = b"\0" * 16
    for name in ("code", "data", "bss"):
        symbols += struct.pack(">IIIBBH", 0, ADDRESSES[name], 0, 3, 0, INDEX[name])
    symbol_of = {"code": 1, "data": 2, "bss": 3}
    rela = b"".join(struct.pack(">III", at, symbol_of[target] << 8 | kind, 0) for at, target, kind in relocations)
    symtab_index = len(sections) + 1
    sections.append((SHT_RELA, 0, 0, rela, len(rela), symtab_index, INDEX["code"], 12))
    sections.append((SHT_SYMTAB, 0, 0, symbols, len(symbols), 0, 1, 16))

    body = b""
    offsets = []
    for kind, _, _, contents, _, _, _, _ in sections:
        offsets.append(52 + len(body) if kind != SHT_NOBITS else 0)
        body += contents + b"\0" * (-len(contents) % 4)
    table = 52 + len(body)
    header = b"\x7fELF" + bytes([1, 2, 1]) + b"\0" * 9
    header += struct.pack(">HHIIIIIHHHHHH", 2, 4, 1, ADDRESSES["code"], 0, table, 0, 52, 0, 0, 40, len(sections), 0)
    entries = b"".join(
        struct.pack(">IIIIIIIIII", 0, kind, flags, address, offset, size, link, info, 4, entry)
        for (kind, flags, address, _, size, link, info, entry), offset in zip(sections, offsets))
    return header + body + entries


def read_hunks(out):
    """The header's sizes and each hunk as (type, size in longwords, bytes or None, {hunk: offsets})."""
    words = list(struct.unpack(">%dI" % (len(out) // 4), out))
    problems = []
    if len(out) % 4 or words[:2] != [HUNK_HEADER, 0]:
        return None, None, ["no HUNK_HEADER without resident libraries at the start"]
    count, first, last = words[2:5]
    sizes = words[5:5 + count]
    at = 5 + count
    hunks = []
    for _ in range(count):
        kind, size = words[at], words[at + 1]
        at += 2
        contents = None
        if kind in (HUNK_CODE, HUNK_DATA):
            contents = out[at * 4:(at + size) * 4]
            at += size
        relocations = {}
        if at < len(words) and words[at] == HUNK_RELOC32:
            at += 1
            while words[at] != 0:
                n, target = words[at], words[at + 1]
                relocations[target] = tuple(words[at + 2:at + 2 + n])
                at += 2 + n
            at += 1
        if at >= len(words) or words[at] != HUNK_END:
            problems.append("hunk %d is not followed by HUNK_END" % len(hunks))
            return sizes, hunks, problems
        at += 1
        hunks.append((kind, size, contents, relocations))
    if (first, last) != (0, count - 1):
        problems.append("the header's hunks run %d to %d" % (first, last))
    if at != len(words):
        problems.append("%d bytes follow the last hunk" % ((len(words) - at) * 4))
    return sizes, hunks, problems


# A reference from the code into the data at offset 4, and one into the BSS at 8.
CODE = bytes.fromhex("4e71 2039") + struct.pack(">I", 0x40000004) + bytes.fromhex("2239") + struct.pack(">I", 0x80000008) + bytes.fromhex("4e75")
DATA = b"$VER: x\0"
ROWS = [
    # name, image, wanted hunks (type, longwords, bytes, relocations) or the words of the refusal
    ("code, data and BSS with references",
     elf_image(CODE, DATA, 12, [(4, "data", R_68K_32), (10, "bss", R_68K_32)]),
     [(HUNK_CODE, 4, CODE[:4] + struct.pack(">I", 4) + CODE[8:10] + struct.pack(">I", 8) + CODE[14:],
       {1: (4,), 2: (10,)}),
      (HUNK_DATA, 2, DATA, {}),
      (HUNK_BSS, 3, None, {})]),
    ("sizes that are not whole longwords are rounded up",
     elf_image(b"\x4e\x71\x4e\x75\x4e", b"abcde", 5),
     [(HUNK_CODE, 2, b"\x4e\x71\x4e\x75\x4e\0\0\0", {}),
      (HUNK_DATA, 2, b"abcde\0\0\0", {}),
      (HUNK_BSS, 2, None, {})]),
    ("code alone",
     elf_image(b"\x70\x00\x4e\x75"),
     [(HUNK_CODE, 1, b"\x70\x00\x4e\x75", {})]),
    ("a relocation type it does not know",
     elf_image(CODE, DATA, 0, [(4, "data", R_68K_16)]),
     "unsupported relocation type"),
    ("a PC-relative reference into another section",
     elf_image(CODE, DATA, 0, [(4, "data", R_68K_PC32)]),
     "PC-relative reference between sections"),
    ("a reference past the end of its section",
     elf_image(CODE, DATA, 0, [(14, "data", R_68K_32)]),
     "relocation outside its section"),
]


def run_row(elf2hunk, scratch, name, image, want):
    source = os.path.join(scratch, "in.elf")
    target = os.path.join(scratch, "out")
    if os.path.exists(target):
        os.remove(target)
    with open(source, "wb") as f:
        f.write(image)
    result = subprocess.run([elf2hunk, source, target], capture_output=True, text=True)
    if isinstance(want, str):
        problems = []
        if result.returncode == 0:
            problems.append("it was accepted")
        if want not in result.stderr:
            problems.append("stderr was [%s], wanted a line with [%s]" % (result.stderr.strip(), want))
        if os.path.exists(target):
            problems.append("it wrote %s all the same" % target)
        return problems
    if result.returncode != 0:
        return ["status %d: %s" % (result.returncode, result.stderr.strip())]
    with open(target, "rb") as f:
        sizes, hunks, problems = read_hunks(f.read())
    if problems and hunks is None:
        return problems
    if sizes != [longwords for _, longwords, _, _ in want]:
        problems.append("the header gives the sizes %s, wanted %s in longwords" %
                        (sizes, [longwords for _, longwords, _, _ in want]))
    if hunks != want:
        problems.append("the hunks are %s, wanted %s" % (hunks, want))
    return problems


def main(argv):
    elf2hunk = argv[0]
    passes = failures = 0
    with tempfile.TemporaryDirectory(prefix="elf2hunk-test-") as scratch:
        for name, image, want in ROWS:
            problems = run_row(elf2hunk, scratch, name, image, want)
            if problems:
                failures += 1
                print("FAIL %s" % name)
                for problem in problems:
                    print("     %s" % problem)
            else:
                passes += 1
                print("ok   %s" % name)
    print("%d passed, %d failed" % (passes, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
