"""Reads the end-to-end table, tests/contract.txt, for the runners that carry it out, and checks that a runner reported every row of its host.

Usage:
    python3 contract.py shell HOST          the rows of a shell runner's host, for end_to_end.sh
    python3 contract.py check HOST RESULTS  whether RESULTS, a runner's output, reports every row of HOST

The fs-uae runner imports it. The table's own header says what its fields hold.
"""
import fnmatch
import os
import re
import shlex
import sys
from collections import namedtuple

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "contract.txt")
SHELL_HOSTS = ("native", "qemu", "wine", "vamos", "powerup")
HOSTS = SHELL_HOSTS + ("fsuae",)
GROUPS = {"all": HOSTS, "posix": ("native", "qemu"), "amiga": ("vamos", "fsuae")}
COMMON_STEPS = {"dir", "tune", "raw", "header", "sample", "cwd", "as", "line"}
STEPS = {host: COMMON_STEPS | ({"needs", "sh"} if host in SHELL_HOSTS else
                               {"away", "volume", "protect", "lock", "ram", "look"}) for host in HOSTS}
NEEDS = {"strace", "other-volume", "unprivileged"}

# stderr is (kind, value): ("usage", NAME or None), or ("bytes", BYTES).
# steps are (verb, path, value), with None where a step has no such part;
# arguments are a list of byte strings, or None when there are none; an
# argument field of sh WORDS gives shell_arguments instead.
Row = namedtuple("Row", "name hosts status stderr listing steps arguments shell_arguments comment line on not_on")
# The file systems that tests/filesystems.sh sets up, one set-up a file in
# tests/filesystems/ or, for the layer's own controls, in TUNETAG_FS_SETUPS;
# a run there names its own in TUNETAG_FS.
SETUP_DIRS = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "filesystems")] + (
    [os.environ["TUNETAG_FS_SETUPS"]] if os.environ.get("TUNETAG_FS_SETUPS") else [])
FILE_SYSTEMS = {name[:-3] for d in SETUP_DIRS for name in os.listdir(d) if name.endswith(".sh") and not name.startswith("_")}


class TableError(Exception):
    pass


def decode(text):
    """A field's text as bytes: {TEXT*N} repeated, then \\\\, \\n, \\t, \\0 and \\xHH."""
    repeat = re.compile(r"\{([^{}]*)\*(\d+)\}")
    while repeat.search(text):
        text = repeat.sub(lambda m: m.group(1) * int(m.group(2)), text)
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("latin-1")
            i += 1
            continue
        e = text[i + 1:i + 2]
        if e == "x" and re.fullmatch(r"[0-9a-fA-F]{2}", text[i + 2:i + 4]):
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
            continue
        if e not in ("\\", "n", "t", "0"):
            raise TableError("unknown escape \\%s in %r" % (e, text))
        out += {"\\": b"\\", "n": b"\n", "t": b"\t", "0": b"\0"}[e]
        i += 2
    return bytes(out)


def parse_steps(text, where):
    steps = []
    if text == "-":
        return steps
    for step in text.split("; "):
        verb, _, rest = step.partition(" ")
        if verb in ("sh",):
            steps.append((verb, None, rest))
        elif verb in ("ram",):
            steps.append((verb, None, None))
        elif verb in ("needs",):
            if rest not in NEEDS:
                raise TableError("%s: needs %r: not one of %s" % (where, rest, ", ".join(sorted(NEEDS))))
            steps.append((verb, None, rest))
        elif verb in ("tune", "raw", "header", "away", "protect", "look"):
            path, eq, value = rest.partition("=")
            if not eq and verb != "header":
                raise TableError("%s: %s wants PATH=VALUE" % (where, verb))
            steps.append((verb, decode(path), decode(value) if eq else None))
        elif verb in ("dir", "sample", "cwd", "as", "line", "volume", "lock"):
            steps.append((verb, decode(rest), None))
        else:
            raise TableError("%s: no step %r" % (where, verb))
    return steps


def parse_stderr(text):
    if text == "-":
        return ("bytes", b"")
    if text == "usage":
        return ("usage", None)
    if text.startswith("usage:"):
        return ("usage", decode(text[len("usage:"):]))
    if text.startswith("unable:"):
        return ("bytes", b"Unable to open file: " + decode(text[len("unable:"):]) + b"\n")
    return ("bytes", decode(text))


def read_table(path=TABLE):
    rows, comment, seen = [], [], set()
    with open(path, encoding="utf-8") as f:
        for number, text in enumerate(f, start=1):
            text = text.rstrip("\n")
            if not text.strip():
                comment = []
                continue
            if text.startswith("#"):
                comment.append(text[1:].strip())
                continue
            where = "%s:%d" % (os.path.basename(path), number)
            fields = text.split(" | ")
            if len(fields) != 7:
                raise TableError("%s: %d fields, wanted 7" % (where, len(fields)))
            name, hosts_text, status, stderr, listing, setup, arguments = fields
            hosts, on, not_on = [], None, frozenset()
            for h in hosts_text.split():
                kind, colon, names = h.partition(":")
                if colon and kind in ("on", "not-on"):
                    # A name may be a pattern (rclone-*) for a family of set-ups.
                    systems = set()
                    for pattern in names.split(","):
                        matched = fnmatch.filter(FILE_SYSTEMS, pattern)
                        if not matched:
                            raise TableError("%s: no file system %s" % (where, pattern))
                        systems.update(matched)
                    systems = frozenset(systems)
                    if kind == "on":
                        on = systems
                    else:
                        not_on = systems
                    continue
                if h not in GROUPS and h not in HOSTS:
                    raise TableError("%s: no host %r" % (where, h))
                hosts += GROUPS.get(h, (h,))
            # A row for some file systems alone is native alone; a row left
            # out on some is at least native.
            if (on and hosts != ["native"]) or (not_on and "native" not in hosts):
                raise TableError("%s: only native rows run on other file systems" % where)
            steps = parse_steps(setup, where)
            for host in hosts:
                if (name, host) in seen:
                    raise TableError("%s: a second row %r for %s" % (where, name, host))
                seen.add((name, host))
                wrong = [verb for verb, _, _ in steps if verb not in STEPS[host]]
                if wrong:
                    raise TableError("%s: %s cannot take the steps %s" % (where, host, " ".join(wrong)))
            shell_arguments = None
            args = None
            if arguments.startswith("sh "):
                if any(h not in SHELL_HOSTS for h in hosts):
                    raise TableError("%s: sh arguments are for the shell runners alone" % where)
                shell_arguments = arguments[3:]
            elif arguments != "-":
                args = [decode(word) for word in shlex.split(arguments)]
            line = next((path for verb, path, _ in steps if verb == "line"), None)
            if line is not None and args is not None:
                raise TableError("%s: a line and arguments both" % where)
            rows.append(Row(name, tuple(hosts), int(status), parse_stderr(stderr),
                            b"" if listing == "-" else decode(listing), steps, args, shell_arguments,
                            " ".join(comment), line, on, not_on))
    return rows


def rows_for(host, path=TABLE, fs=None):
    """The rows of host; on one of the file systems that the file-system layer mounts, as fs says."""
    if host not in HOSTS:
        raise TableError("no host %r" % host)
    if fs is None:
        fs = os.environ.get("TUNETAG_FS") or None
    if fs is not None and fs not in FILE_SYSTEMS:
        raise TableError("no file system %r" % fs)
    return [row for row in read_table(path) if host in row.hosts and
            (fs in row.on if row.on else fs not in row.not_on)]


def amiga_line(args):
    """The AmigaDOS argument line for args, quoted as the shell quotes (and as vamos quotes), without its newline."""
    words = []
    for arg in args:
        if arg and not any(c in arg for c in b' "*\n\x1b'):
            words.append(arg)
            continue
        quoted = arg.replace(b"*", b"**").replace(b'"', b'*"').replace(b"\n", b"*N").replace(b"\x1b", b"*E")
        words.append(b'"' + quoted + b'"')
    return b" ".join(words)


def shell_word(value):
    """value as one bash word, in $'...' with every byte that is not plain as \\xHH."""
    return "$'" + "".join(chr(c) if chr(c).isalnum() or chr(c) in "._/-:+,@" else "\\x%02x" % c for c in value) + "'"


def printf_format(value):
    """value as a printf format that prints exactly it, in single quotes."""
    return "'" + "".join(chr(c) if 0x20 <= c < 0x7F and chr(c) not in "%\\'" else "\\x%02x" % c for c in value) + "'"


def setup_code(row):
    code = []
    for verb, path, value in row.steps:
        if verb == "dir":
            code.append("mkdir -p -- %s" % shell_word(path))
        elif verb == "tune":
            code.append("tune %s %s" % (shell_word(path), printf_format(value)))
        elif verb == "raw":
            code.append("raw %s %s" % (shell_word(path), printf_format(value)))
        elif verb == "header":
            code.append("{ psid_header; printf %s; } >%s" % (printf_format(value or b""), shell_word(path)))
        elif verb == "sample":
            code.append('cp "$sample_tune" %s' % shell_word(path))
        elif verb == "cwd":
            code.append("run_in=%s" % shell_word(path))
        elif verb == "as":
            code.append("copy_as %s" % shell_word(path))
        elif verb == "line":
            code.append("runner_options+=(--line %s)" % shell_word(path))
        elif verb == "sh":
            code.append(value)
    return "; ".join(code)


def shell(host):
    """Each row as fields separated by 0x1F and ended by 0x1E: name, status, stderr's kind and value, listing, needs, setup code and argument words."""
    out = sys.stdout.buffer
    for row in rows_for(host):
        kind, value = row.stderr
        needs = " ".join(v for verb, _, v in row.steps if verb == "needs")
        if row.shell_arguments is not None:
            arguments = row.shell_arguments
        else:
            arguments = " ".join(shell_word(a) for a in row.arguments or [])
        fields = [row.name.encode(), b"%d" % row.status, kind.encode(), value or b"", row.listing, needs.encode(),
                  setup_code(row).encode("latin-1"), arguments.encode("latin-1")]
        out.write(b"\x1f".join(fields) + b"\x1e")


def unreported(host, lines):
    """What a runner's report lines say wrong about the rows of host: a row not run, run twice, or skipped in CI.

    Every row must be reported once as ok or FAIL; a skip counts only outside
    CI, which installs all that the rows need.
    """
    def reports(name):
        return [text[:4].strip() for text in lines
                if text in ("ok   " + name, "FAIL " + name) or text.startswith("skip %s: " % name)]

    problems = []
    ci = os.environ.get("CI") == "true"
    for row in rows_for(host):
        got = reports(row.name)
        if not got:
            problems.append("the row %r was not run" % row.name)
        elif len(got) > 1:
            problems.append("the row %r was reported %d times" % (row.name, len(got)))
        elif got == ["skip"] and ci:
            problems.append("the row %r was skipped, and CI installs all that it needs" % row.name)
    return problems


def check(host, results):
    with open(results, "rb") as f:
        lines = f.read().decode("latin-1").splitlines()
    problems = unreported(host, lines)
    for text in problems:
        print("FAIL %s" % text)
    print("%s every row of the table for %s was run" % ("FAIL" if problems else "ok  ", host))
    return 1 if problems else 0


def main(argv):
    try:
        if len(argv) == 2 and argv[0] == "shell":
            shell(argv[1])
            return 0
        if len(argv) == 3 and argv[0] == "check":
            return check(argv[1], argv[2])
    except TableError as e:
        print("contract: %s" % e, file=sys.stderr)
        return 2
    print(__doc__.split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
