"""A whole tree of drawers of tunes renamed on a whole emulated Amiga, as its user renames one, loaded and resident, and the command's segment shown pure.

Usage: vamos-python drawer.py TUNETAG HELPER SAMPLE

A tree of drawers, nested three deep as an archive's musicians are, holding
250 tunes, 110 of whose titles name something that is taken (titles that
they share, targets that are there already, some in another case), with
blanks and ISO-8859-1 bytes in their names, beside icons and texts that are
no tunes and must keep their names, is renamed by the ROM shell's
own Execute, from the drawer beside the tree's top, in one boot with no
Inhibit pair and no disk change until the end. AROS's ROM has no List, so
the test writes the script exactly as the README's List line, with PAT #?.sid, ALL and
the drawer's path (%P) in each line, would: one line a file, a drawer's
files in the order in which it holds them, then each of its drawers in
turn. It runs once
with the command loaded from disk for every line, once resident. The host
then reads the volume back block by block: every file must be where a model
of the rule says, with its bytes, and no name may be there twice. Each boot
must stay silent, with no screen open at its end, and end by itself; one
that hangs in the middle of the drawer, in one of the emulator's races, is
run once more from fresh drives, and the log says so.

A third boot shows that the command is pure: one loaded segment run many
times from the shell and once from the Workbench keeps every byte, and two
processes that run the resident segment at the same time, each on a file of
its own, both rename it right.
"""
import os
import shutil
import sys
import tempfile
import threading

import machine

PSID_HEADER = b"PSID\0\2\0\x7c\0\0\x10\0\x10\x03\0\x01\0\x01\0\0\0\0"
LIMIT = 300


def tune(title, serial):
    """A header that nothing checks, the title field, and tune data that tells every file apart."""
    return PSID_HEADER + title + b"\0" * (32 - len(title)) + b"DATA %d" % serial


def fold(name):
    """How the non-international FFS compares names: only ASCII letters fold."""
    return bytes(c - 32 if 0x61 <= c <= 0x7A else c for c in name)


def drawer():
    """The tunes as (file name, title) and the entries already in the drawer that the command runs in, as (name, bytes)."""
    tunes, there = [], []
    for i in range(100):
        # Free titles, every fourth with ISO-8859-1 bytes in its name too.
        name = b"tune %03d.sid" % i if i % 4 else b"m\xfcsik %03d \xe9.SID" % i
        tunes.append((name, b"Song %03d" % i if i % 3 else b"Chanson %03d \xe9t\xe9" % i))
    for i in range(30):
        # Titles that two tunes share: the first that the script names wins.
        tunes.append((b"pair %02d a.sid" % i, b"Shared %02d" % i))
        tunes.append((b"pair %02d b.sid" % i, b"Shared %02d" % i))
    for i in range(40):
        tunes.append((b"old one %02d.sid" % i, b"Old %02d" % i))
        there.append((b"Old %02d.dat" % i, b"kept %d" % i))
    for i in range(40):
        # The name in another case is the same name to the file system...
        tunes.append((b"case %02d.sid" % i, b"Case %02d" % i))
        there.append((b"CASE %02d.DAT" % i, b"other case %d" % i))
    for i in range(10):
        # ...but on the non-international FFS, e-acute and E-acute differ.
        tunes.append((b"accent %02d.sid" % i, b"\xc9t\xe9 %02d" % i))
        there.append((b"\xe9t\xe9 %02d.dat" % i, b"accented %d" % i))
    for i in range(10):
        tunes.append((b"sep %02d.sid" % i, b"Rock/Pop %02d" % i if i % 2 else b"Vol:%02d" % i))
    for i in range(10):
        # Icons and texts beside the tunes, which the pattern leaves out.
        tunes.append((b"tune %03d.sid.info" % i if i % 2 else b"readme %02d" % i, b"Not A Tune %02d" % i))
    return tunes, there


def is_tune(name):
    """Whether List's PAT #?.sid, which ignores case, takes the file."""
    return name.lower().endswith(b".sid")


# The drawers below tunes/ that the tunes are spread over, a parent before
# its drawers.
DRAWERS = [b"", b"MUSICIANS", b"MUSICIANS/A", b"MUSICIANS/A/Alpha", b"MUSICIANS/B", b"MUSICIANS/B/Beta Band",
           b"GAMES"]


def placed_in(n, name):
    """The path below tunes/ of the nth tune, spread over the drawers."""
    drawer = DRAWERS[n % len(DRAWERS)]
    return drawer + b"/" + name if drawer else name


def script_line(path):
    """The line that List /tunes PAT #?.sid FILES ALL LFORMAT "tunetag *"%P%N*"" writes for a tune: %P is its drawer's path
    as the argument gave it."""
    return b'tunetag "/tunes/' + path + b'"\n'


def listed(image):
    """The tunes' paths below tunes/ in the order that List ... PAT #?.sid ALL gives them: a drawer's tunes as it
    holds them, then each of its drawers, in the order it holds them, the same way."""
    drawers = {b"tunes/" + d for d in DRAWERS if d}
    order = []

    def walk(directory):
        inner = []
        for name in machine.listed_order(image, directory):
            path = directory + b"/" + name
            if path in drawers:
                inner.append(path)
            elif is_tune(name):
                order.append(path[len(b"tunes/"):])
        for d in inner:
            walk(d)

    walk(b"tunes")
    return order


def model(order, titles, there):
    """Where each file ends up ({path on the volume: bytes}) for the tunes in the script's order, and how many found their name taken."""
    taken = {fold(name) for name, _ in there}
    placed = {}
    refusals = 0
    for name in order:
        title, data = titles[name]
        target = title + b".dat"
        if b"/" in title or b":" in title or fold(target) in taken:
            refusals += b"/" not in title and b":" not in title
            placed[b"tunes/" + name] = data
        else:
            taken.add(fold(target))
            placed[b"run/" + target] = data
    for name, (_, data) in titles.items():
        if not is_tune(name):
            placed[b"tunes/" + name] = data
    for name, data in there:
        placed[b"run/" + name] = data
    return placed, refusals


def drawer_boot(scratch, programs, resident, report):
    label = "resident" if resident else "loaded from disk"
    scratch = os.path.join(scratch, "resident" if resident else "loaded")
    os.makedirs(scratch)
    tunes, there = drawer()
    titles = {placed_in(n, name): (title, tune(title, n)) for n, (name, title) in enumerate(tunes)}
    image = os.path.join(scratch, "work.hdf")
    files = [(b"tunes/" + path, data) for path, (_, data) in titles.items()]
    files += [(b"run/" + name, data) for name, data in there]
    # Execute copies its script to T: on the current directory's volume. The
    # command comes from C: on the boot drive: loaded from the FFS volume
    # that the renames change, AROS's handler hung now and then.
    machine.make_image(image, "Work", "2Mi", [b"tunes"] + [b"tunes/" + d for d in DRAWERS if d] + [b"run", b"T"], files)
    order = listed(image)
    script = b"".join(script_line(path) for path in order)
    startup = (b"Resident tunetag DH0:C/tunetag PURE\n" if resident else b"") + \
        b"C:tt-helper DH0:R/start\nCD Work:run\nExecute DH0:R/drawer\nC:tt-helper DH0:R/plan\n"
    boot_files = {"R/drawer": script, "R/start": b"clock\tc0\n"}
    plan = b"clock\tc1\n" + machine.QUIET + b"inhibit\tDH1:\nexit\n"
    results, seconds, ended = machine.boot(scratch, programs, plan, [image], LIMIT, startup, boot_files)
    entries, problems = machine.read_tree(image)
    want, refusals = model(order, titles, there)
    clocks = [parse_fields(results.get("c%d.clock" % i, b"")) for i in (0, 1)]
    if all("rate" in c for c in clocks):
        ticks = (int(clocks[1]["high"], 16) << 32 | int(clocks[1]["low"], 16)) - \
            (int(clocks[0]["high"], 16) << 32 | int(clocks[0]["low"], 16))
        per_file = ticks / int(clocks[0]["rate"], 16) / len(order)
        report.note("drawer, %s: %d files, %d of them with a name that is taken, in a boot of %.1f s; the A500's own "
                    "time per file through Execute: %.0f ms" % (label, len(order), refusals, seconds, per_file * 1000))
    problems += machine.loud(results)
    if not ended:
        problems.append("the boot did not end within %d s: the handler or the command hung" % LIMIT)
    got = {path: data for path, kind, data in entries if kind == "f" and not path.startswith(b"T/")}
    for path in sorted(set(want) | set(got)):
        if path not in got:
            problems.append("%r is missing" % path)
        elif path not in want:
            problems.append("%r is there, and should not be" % path)
        elif got[path] != want[path]:
            problems.append("%r holds the bytes of another file" % path)
    report.row("tree of drawers of %d tunes, %s" % (len(order), label), problems[:12] + (
        ["and %d more problems" % (len(problems) - 12)] if len(problems) > 12 else []))
    left = sum(1 for path in got if path.startswith(b"tunes/") and is_tune(path))
    return machine.midway(ended, "c1.clock" in results, "with %d of %d tunes still in the drawer" % (left, len(order)))


def parse_fields(text):
    return dict(field.split("=", 1) for field in text.decode("latin-1").split())


RUNS = 40


def pure_boot(scratch, programs, report):
    scratch = os.path.join(scratch, "pure")
    os.makedirs(scratch)
    image = os.path.join(scratch, "work.hdf")
    files = [(b"in/keep", tune(b"Kept", 0)), (b"run/Kept.dat", b"mine"),
             (b"in/a", tune(b"Twin A", 1)), (b"in/b", tune(b"Twin B", 2))]
    machine.make_image(image, "Work", "1Mi", [b"in", b"run", b"streams"], files)
    startup = b"Resident tunetag DH0:C/tunetag PURE\nC:tt-helper DH0:R/plan\n"
    plan = (b"pure\tp1\tWork:run\tDH0:C/tunetag\t%d\t/in/keep\n"
            b"twin\tt1\ttunetag\tWork:run\tWork:streams/\t/in/a\t/in/b\n"
            b"%sinhibit\tDH1:\nexit\n" % (RUNS, machine.QUIET))
    results, seconds, ended = machine.boot(scratch, programs, plan, [image], LIMIT, startup)
    report.note("boot with the pure rows: %.1f s" % seconds)
    entries, read_problems = machine.read_tree(image)
    tree = {path: data for path, kind, data in entries if kind == "f"}

    problems = list(read_problems)
    fields = parse_fields(results.get("p1.pure", b""))
    if fields.get("runs") != "%x" % RUNS or fields.get("same") != "%x" % RUNS or fields.get("rc") != "0":
        problems.append("the shell runs gave %r" % fields)
    if fields.get("replied") != "1" or fields.get("ended") != "1":
        problems.append("the Workbench start on the segment did not reply and end: %r" % fields)
    before, after = results.get("p1.before"), results.get("p1.after")
    if not before or before != after:
        problems.append("the segment's bytes changed, or were not read (%d and %d bytes)" % (
            len(before or b""), len(after or b"")))
    for stream in ("p1.err", "p1.out"):
        if results.get(stream):
            problems.append("%s holds %r" % (stream, results[stream]))
    if tree.get(b"in/keep") != tune(b"Kept", 0) or tree.get(b"run/Kept.dat") != b"mine":
        problems.append("the files of the pure runs changed")
    report.row("one loaded segment, %d shell runs and a Workbench start, keeps every byte" % RUNS, problems)

    problems = []
    fields = parse_fields(results.get("t1.twin", b"no=result"))
    for i in ("1", "2"):
        if fields.get("started" + i) != "1" or fields.get("ended" + i) != "1" or fields.get("rc" + i) != "0":
            problems.append("process %s: %r" % (i, fields))
        for stream in (".err", ".out"):
            written = tree.get(b"streams/t1-%s%s" % (i.encode(), stream.encode()))
            if written is None:
                problems.append("process %s had no %s" % (i, stream))
            elif written:
                problems.append("process %s wrote %r" % (i, written))
    before, after = results.get("t1.before"), results.get("t1.after")
    if not before or before != after:
        problems.append("the resident segment's bytes changed, or were not read")
    if tree.get(b"run/Twin A.dat") != tune(b"Twin A", 1) or tree.get(b"run/Twin B.dat") != tune(b"Twin B", 2) or \
            b"in/a" in tree or b"in/b" in tree:
        problems.append("the two files were not both renamed: %r" % sorted(tree))
    problems += machine.loud(results)
    if not ended:
        problems.append("the boot did not end within %d s" % LIMIT)
    report.row("two processes on one resident segment at the same time", problems)
    return machine.midway(ended, "t1.twin" in results, "in the pure rows")


def run_boot(scratch, programs, report, boot, *extra):
    """Runs one boot into report, once more from fresh drives when it hung in the middle of its runs, and says so."""
    def attempt(where):
        attempt_report = Report()
        return boot(where, programs, *extra, attempt_report), attempt_report

    result, hang = machine.run_again_after_a_race(scratch, attempt)
    if hang:
        report.note("NOTE %s%s %s, and was run once more from fresh drives" % (
            boot.__name__, "".join(" %s" % e for e in extra), hang))
    for name, problems in result.rows:
        report.row(name, problems)
    for text in result.notes:
        report.note(text)


class Report:
    def __init__(self):
        self.rows, self.notes, self.lock = [], [], threading.Lock()

    def row(self, name, problems):
        with self.lock:
            self.rows.append((name, problems))

    def note(self, text):
        with self.lock:
            self.notes.append(text)


def main(argv):
    tunetag, helper = argv
    if shutil.which("fs-uae") is None:
        print("%s fs-uae (Debian's fs-uae) is not installed" % ("FAIL" if os.environ.get("CI") == "true" else "skip"))
        return 1 if os.environ.get("CI") == "true" else 77
    programs = {"tunetag": tunetag, "tt-helper": helper}
    report = Report()
    with tempfile.TemporaryDirectory(prefix="fsuae-drawer-") as scratch:
        threads = [threading.Thread(target=run_boot, args=(os.path.join(scratch, "loaded"), programs, report,
                                                            drawer_boot, False)),
                   threading.Thread(target=run_boot, args=(os.path.join(scratch, "resident"), programs, report,
                                                            drawer_boot, True)),
                   threading.Thread(target=run_boot, args=(os.path.join(scratch, "pure"), programs, report,
                                                            pure_boot))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    for text in report.notes:
        print(text)
    for name, problems in sorted(report.rows):
        print("%s %s" % ("FAIL" if problems else "ok  ", name))
        for p in problems:
            print("     %s" % p)
    failures = sum(1 for _, problems in report.rows if problems)
    print("%d passed, %d failed" % (len(report.rows) - failures, failures))
    return 1 if failures or len(report.rows) != 4 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
