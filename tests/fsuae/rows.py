"""The built tunetag end to end on a whole emulated Amiga, on FFS volumes, from the shell and from the Workbench.

Usage: vamos-python rows.py TUNETAG HELPER FLOOR EARLY-REPLY SAMPLE

Every row that the end-to-end table (tests/contract.txt) gives fs-uae runs in
one boot: each in a directory rNN of its own on the volume Work (DH1:), as
the shell runs a command, with its error stream and its output in files. A
row checks the return code, the exact bytes of both streams, that no window
opened, and what its directory holds afterwards; no file's bytes may change.
Two more boots, at the same time, start the command as the Workbench does,
beside two controls that the Workbench start must catch: a tool that never
replies, and one that replies and then runs on in its own code. A boot that
raises fails its run.

With TUNETAG_FSUAE_CONTROL=contents, the dostype boot alone runs, each
volume's first tune given other bytes of the same title just before the
command runs on it: each of those rows, and no other, must fail.

Two faults of AROS's FFS handler shape the run. A file renamed out of a
subdirectory into its parent, or inside one directory, can be lost when the
new name shares a slot of the directory's hash table with the subdirectory
or with another entry, so a row whose layout would meet that fails before it
runs. After about 45 refused renames the handler stops refusing, so an
Inhibit pair follows every 20 runs and ends the boot. A directory read back
with two entries of one name fails the row. Every boot must stay silent,
with no screen open at its end, and end by itself; one that hangs in the
middle of its runs, in one of the emulator's races, is run once more.
"""
import os
import shutil
import sys
import tempfile
import threading

import machine

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import contract  # noqa: E402

PSID_HEADER = b"PSID\0\2\0\x7c\0\0\x10\0\x10\x03\0\x01\0\x01\0\0\0\0"
USAGE = (b" Usage: %s psidsong.dat \n"
         b" Renames a PSID tune file to its tune title plus .dat in the current directory. \n"
         b" tunetag 1.0, a small tool of the tunetag project. \n")
LIMIT = 60
INHIBIT_EVERY = 20


def tune(title):
    """A 22-byte header that nothing checks, the title field (the title, then NUL padding) and some tune data."""
    return PSID_HEADER + title + b"\0" * 32 + b"DATA"


def usage(name=b"tunetag"):
    return USAGE % name


SAMPLE = None  # the bundled sample's bytes, read in main
CONTROL = os.environ.get("TUNETAG_FSUAE_CONTROL")
PROTECTION = {b"read": machine.DENY_READ, b"delete": machine.DENY_DELETE}


def ffs_slot(name):
    """The slot of a directory's hash table that FFS gives a name."""
    h = len(name)
    for c in name:
        h = (h * 13 + (c - 32 if 0x61 <= c <= 0x7A else c)) & 0x7FF
    return h % machine.HASH_SIZE


def layout_problem(row):
    """Where a row would meet the FFS handler's fault that loses a renamed file, which the layout must avoid."""
    made = [path for verb, path, _ in row.steps if verb in ("dir", "tune", "raw", "header", "sample")]
    subdirs = {path.split(b"/")[0] for path in made if b"/" in path}
    tops = [path for path in made if b"/" not in path]
    for entry in row.listing.split(b"|")[:-1]:
        name = entry[2:]
        if b"/" in name or name in made:
            continue
        # A new name in the row's directory: a file renamed into it.
        for subdir in subdirs:
            if ffs_slot(name) == ffs_slot(subdir):
                return "%r shares its hash slot with the directory %r it comes out of" % (name, subdir)
        shared = [top for top in tops if ffs_slot(top) == ffs_slot(name)]
        if len(shared) > 1:
            return "%r shares its hash slot with %r in one directory" % (name, shared)
    return None


def file_bytes(verb, value):
    if verb == "tune":
        return tune(value)
    if verb == "header":
        return PSID_HEADER + (value or b"")
    if verb == "sample":
        return SAMPLE
    return value


def lay_out(rows):
    """Each row's directory, setup and plan line on its volume; rows are (number, row) pairs."""
    volumes = {"Work": ([], [], []), "Away": ([], [], []), "Locked": ([], [], [])}
    plan = []
    laid = []
    runs = 0
    for number, row in rows:
        row_dir = b"r%02d" % number
        steps = {verb: (path, value) for verb, path, value in row.steps}
        volume = steps["volume"][0].decode() if "volume" in steps else "Work"
        ram = "ram" in steps
        dirs, files, protect = volumes[volume]
        dirs.append(row_dir)
        looks = []
        for verb, path, value in row.steps:
            if verb in ("tune", "raw", "header", "sample") and ram:
                plan.append(b"make\tRAM:%s\t%s\n" % (path, file_bytes(verb, value)))
            elif verb == "dir":
                dirs.append(row_dir + b"/" + path)
            elif verb in ("tune", "raw", "header", "sample"):
                files.append((row_dir + b"/" + path, file_bytes(verb, value)))
            elif verb == "away":
                volumes["Away"][0].append(row_dir)
                volumes["Away"][1].append((row_dir + b"/" + path, tune(value)))
            elif verb == "protect":
                protect.append((row_dir + b"/" + path, PROTECTION[value]))
            elif verb == "look":
                looks.append((path, value == b"yes"))
        if ram:
            cwd = b"RAM:"
        elif "cwd" in steps:
            cwd = b"%s:%s/%s" % (volume.encode(), row_dir, steps["cwd"][0])
        else:
            cwd = b"%s:%s" % (volume.encode(), row_dir)
        program_name = steps["as"][0] if "as" in steps else b"tunetag"
        lock = b"%s:%s/%s" % (volume.encode(), row_dir, steps["lock"][0]) if "lock" in steps else b""
        line = row.line if row.line is not None else contract.amiga_line(row.arguments or [])
        plan.append(b"run\t%02d\t%s\tDH0:C/tunetag\t%s\t%s\t%s\n" % (
            number, cwd, program_name, lock, line.replace(b"{row}", row_dir)))
        for i, (look_name, _) in enumerate(looks):
            plan.append(b"look\t%02d-%d\tRAM:%s\n" % (number, i, look_name))
        runs += 1
        if runs % INHIBIT_EVERY == 0:
            plan.append(b"inhibit\tDH1:\n")
        kind, value = row.stderr
        err = usage(value or b"tunetag") if kind == "usage" else value
        laid.append((number, row.name, row.status, err, row.listing.replace(b"{row}", row_dir).decode("latin-1"),
                     volume, row_dir, looks, layout_problem(row)))
    plan = [b"protect\tDH3:\n"] + plan + [machine.QUIET, b"inhibit\tDH1:\n", b"inhibit\tDH2:\n", b"exit\n"]
    return volumes, b"".join(plan), laid


def listing_text(entries):
    """(kind, path) pairs in the end-to-end table's form: "KIND PATH|" for each, sorted as the shell runner's
    listing is, by its bytes, the kind first."""
    return "".join(entry + "|" for entry in sorted("%s %s" % (kind, path.decode("latin-1")) for kind, path in entries))


def listing_of(entries, prefix, away_entries):
    """The row's entries in the end-to-end table's form."""
    mine = [(kind, path[len(prefix):]) for path, kind, _ in entries if path.startswith(prefix)]
    mine += [(kind, b"away/" + path) for path, kind, _ in away_entries if path.startswith(prefix) or path == prefix[:-1]]
    return listing_text(mine)


def run_problems(results, number, status, err, ended):
    """What the helper wrote of run number against the status and error stream wanted, and its fields (None when
    it did not run)."""
    rc = results.get("%02d.rc" % number)
    if rc is None:
        return ["the row did not run: the boot %s" % ("ended before it" if ended else
                                                    "was stopped after %d s" % LIMIT)], None
    problems = []
    fields = parse_fields(rc)
    got = int(fields["rc"], 16)
    got = got - (1 << 32) if got >= 1 << 31 else got
    if got != status:
        problems.append("return code %d, wanted %d" % (got, status))
    got_err = results.get("%02d.err" % number, b"")
    if got_err != err:
        problems.append("error stream [%r], wanted [%r]" % (got_err, err))
    got_out = results.get("%02d.out" % number, b"")
    if got_out:
        problems.append("output was not empty: [%r]" % got_out)
    return problems, fields


def boot_ends(report, what, results, ended, numbers):
    """The row that a boot stays silent and ends by itself, and what a hang in its middle showed (see midway)."""
    problems = machine.loud(results)
    if not ended:
        problems.append("fs-uae was stopped after %d s" % LIMIT)
    report.row(what, problems)
    ran = sum(1 for number in numbers if "%02d.rc" % number in results)
    return machine.midway(ended, ran == len(numbers), "after %d of %d rows" % (ran, len(numbers)))


def contents(entries, prefix):
    return sorted(data for path, kind, data in entries if kind == "f" and path.startswith(prefix))


class Report:
    """The rows' outcomes, kept until both boots are done."""

    def __init__(self):
        self.rows = []
        self.notes = []

    def row(self, name, problems):
        self.rows.append((name, problems))

    def note(self, text):
        self.notes.append(text)

    def show(self):
        for text in self.notes:
            print(text)
        for name, problems in self.rows:
            print("%s %s" % ("FAIL" if problems else "ok  ", name))
            for p in problems:
                print("     %s" % p)
        failures = sum(1 for _, problems in self.rows if problems)
        print("%d passed, %d failed" % (len(self.rows) - failures, failures))
        return failures


def parse_fields(text):
    return dict(field.split("=", 1) for field in text.decode("latin-1").split())


# The shell rows go in two boots at once, each with its own drives.
SHELL_BOOTS = 2


def shell_boot(scratch, programs, report, part):
    rows = list(enumerate(contract.rows_for("fsuae"), start=1))[part::SHELL_BOOTS]
    scratch = os.path.join(scratch, "shell-%d" % part)
    os.makedirs(scratch)
    volumes, plan, laid = lay_out(rows)
    images = {}
    for volume, (dirs, files, protect) in volumes.items():
        images[volume] = os.path.join(scratch, volume.lower() + ".hdf")
        machine.make_image(images[volume], volume, "2Mi", dirs, files, protect)
    before = {v: machine.read_tree(images[v])[0] for v in images}
    drives = [images["Work"], images["Away"], images["Locked"]]
    results, seconds, ended = machine.boot(scratch, programs, plan, drives, LIMIT)
    report.note("boot with %d shell rows: %.1f s" % (len(laid), seconds))
    trees = {}
    for volume in images:
        entries, problems = machine.read_tree(images[volume])
        trees[volume] = entries
        if problems:
            report.row("volume %s of shell boot %d reads back" % (volume, part + 1), problems)
    for number, name, status, err, listing, volume, row_dir, looks, layout in laid:
        problems = ["its layout meets the FFS handler's fault that loses a file: " + layout] if layout else []
        seen, fields = run_problems(results, number, status, err, ended)
        problems += seen
        if fields is None:
            report.row(name, problems)
            continue
        windows = fields["windows"].split("/")
        if windows[0] != windows[1]:
            problems.append("windows open before and after: %s" % fields["windows"])
        prefix = row_dir + b"/"
        away = trees["Away"] if volume == "Work" else []
        got_listing = listing_of(trees[volume], prefix, away)
        if got_listing != listing:
            problems.append("listing [%s], wanted [%s]" % (got_listing, listing))
        for i, (ram_name, wanted) in enumerate(looks):
            look = results.get("%02d-%d.look" % (number, i), b"")
            if look != (b"found=1\n" if wanted else b"found=0\n"):
                problems.append("RAM:%s is %s" % (ram_name.decode(), "missing" if wanted else "there"))
        if contents(trees[volume], prefix) + contents(away, prefix) != \
                contents(before[volume], prefix) + contents(before["Away"] if volume == "Work" else [], prefix):
            problems.append("file contents changed")
        report.row(name, problems)
    return boot_ends(report, "shell boot %d stays silent and ends by itself" % (part + 1), results, ended,
                     [number for number, *_ in laid])


# The dostypes that AROS's ROM handler serves by rules of their own, each a
# volume of its own in one boot: OFS (DOS\\0), FFS (DOS\\1), FFS with
# international folding (DOS\\3) and FFS with a DirCache (DOS\\5), which
# folds as INTL does. Names that differ only in case are one name on all
# four, in ASCII; on INTL and DirCache volumes also in ISO-8859-1's letters
# from 0xC0 and 0xE0 on, but for the signs 0xD7 and 0xF7 and for 0xDF and
# 0xFF, which have no other case. Each row is judged by its volume's rule.
DOSTYPES = [("Ofs", 0, False), ("Ffs", 1, False), ("Intl", 3, True), ("Cache", 5, True)]


def dostype_rows(intl):
    """(name, dirs, files, argument, the listing afterwards as (kind, path) pairs) for a volume that folds as intl says."""
    mine = b"mine"

    def pair(title, other):
        taken = [("d", b"songs"), ("f", b"songs/tune1"), ("f", other)]
        renamed = [("d", b"songs"), ("f", title + b".dat"), ("f", other)]
        return ([b"songs"], [(b"songs/tune1", tune(title)), (other, mine)], b"songs/tune1", taken if intl else renamed)

    return [
        ("a free name", [b"songs"], [(b"songs/tune1", tune(b"Sample Tune"))], b"songs/tune1",
         [("d", b"songs"), ("f", b"Sample Tune.dat")]),
        ("a taken name", [b"songs"], [(b"songs/tune1", tune(b"Sample Tune")), (b"Sample Tune.dat", mine)],
         b"songs/tune1", [("d", b"songs"), ("f", b"Sample Tune.dat"), ("f", b"songs/tune1")]),
        ("a name taken in another case", [b"songs"],
         [(b"songs/tune1", tune(b"Sample Tune")), (b"SAMPLE TUNE.DAT", mine)], b"songs/tune1",
         [("d", b"songs"), ("f", b"SAMPLE TUNE.DAT"), ("f", b"songs/tune1")]),
        ("its own name in another case", [], [(b"sample tune.dat", tune(b"Sample Tune"))], b"sample tune.dat",
         [("f", b"Sample Tune.dat")]),
        ("typed as its target, stored in another case", [], [(b"sample tune.dat", tune(b"Sample Tune"))],
         b"Sample Tune.dat", [("f", b"Sample Tune.dat")]),
        ("\xc9mile and \xe9mile.dat",) + pair(b"\xc9mile", b"\xe9mile.dat"),
        ("\xc0\xc7\xd6\xde and \xe0\xe7\xf6\xfe.dat",) + pair(b"\xc0\xc7\xd6\xde", b"\xe0\xe7\xf6\xfe.dat"),
        ("x\xf7\xff and x\xd7\xdf.dat, which no volume folds", [b"songs"],
         [(b"songs/tune1", tune(b"x\xf7\xff")), (b"x\xd7\xdf.dat", mine)], b"songs/tune1",
         [("d", b"songs"), ("f", b"x\xd7\xdf.dat"), ("f", b"x\xf7\xff.dat")]),
    ]


def dostype_boot(scratch, programs, report):
    plan, laid, images = [], [], []
    number = 0
    for volume, dostype, intl in DOSTYPES:
        dirs, files = [], []
        for i, (name, row_dirs, row_files, argument, after) in enumerate(dostype_rows(intl)):
            number += 1
            row_dir = b"r%02d" % number
            dirs += [row_dir] + [row_dir + b"/" + d for d in row_dirs]
            files += [(row_dir + b"/" + path, data) for path, data in row_files]
            if CONTROL == "contents" and i == 0:
                path, data = row_files[0]
                plan.append(b"make\t%s:%s/%s\t%sX\n" % (volume.encode(), row_dir, path, data[:-4]))
            plan.append(b"run\t%02d\t%s:%s\tDH0:C/tunetag\ttunetag\t\t%s\n" % (
                number, volume.encode(), row_dir, contract.amiga_line([argument])))
            laid.append((number, "DOS\\%d (%s): %s" % (dostype, volume, name), volume, row_dir, listing_text(after)))
        images.append(os.path.join(scratch, volume.lower() + ".hdf"))
        machine.make_image(images[-1], volume, "1Mi", dirs, files, dos_type=machine.DOS_BASE + dostype)
    before = {volume: machine.read_volume(image) for (volume, _, _), image in zip(DOSTYPES, images)}
    plan = b"".join(plan) + machine.QUIET + b"".join(b"inhibit\tDH%d:\n" % i for i in range(1, len(images) + 1)) + b"exit\n"
    results, seconds, ended = machine.boot(scratch, programs, plan, images, LIMIT)
    report.note("boot with a volume of each of %d dostypes: %.1f s" % (len(images), seconds))
    trees = {volume: machine.read_volume(image) for (volume, _, _), image in zip(DOSTYPES, images)}
    for number, name, volume, row_dir, listing in laid:
        problems, _ = run_problems(results, number, 0, b"", ended)
        got = listing_of(trees[volume], row_dir + b"/", [])
        if got != listing:
            problems.append("listing [%s], wanted [%s]" % (got, listing))
        if contents(trees[volume], row_dir + b"/") != contents(before[volume], row_dir + b"/"):
            problems.append("file contents changed")
        report.row(name, problems)
    return boot_ends(report, "the boot with a volume of each dostype stays silent and ends by itself", results, ended,
                     [number for number, *_ in laid])


# Starts from the Workbench, in one boot: the command at a priority above
# the Workbench's, so that it runs before its message has come, and at the
# Workbench's own; and two controls that must be caught, a tool that never
# replies, and one that replies without forbidding task switching and then
# runs on in its own code. The helper stands in for the Workbench at
# priority 1; each process has an error stream and an output of its own.
WORKBENCH_TICKS = 500
WORKBENCH_STARTS = [("w1", "tunetag", 2), ("w2", "tunetag", 0), ("w3", "floor", 0), ("w4", "early-reply", 0)]


def workbench_boot(scratch, programs, report):
    scratch = os.path.join(scratch, "workbench")
    os.makedirs(scratch)
    image = os.path.join(scratch, "wb.hdf")
    files = [(b"wb/tune1", tune(b"Sample Tune")), (b"wb/Sample.dat", b"mine")]
    machine.make_image(image, "Work", "1Mi", [b"wb"], files)
    # The quiet line follows the command's own starts: AROS answers the
    # control that never replies with a "Recoverable Alert!" window.
    starts = [b"wb\t%s\tDH1:wb\tDH0:C/%s\t%d\t%d\n" % (i.encode(), p.encode(), WORKBENCH_TICKS, pri)
              for i, p, pri in WORKBENCH_STARTS]
    commands = sum(1 for _, p, _ in WORKBENCH_STARTS if p == "tunetag")
    plan = b"".join(starts[:commands]) + machine.QUIET + b"".join(starts[commands:]) + b"inhibit\tDH1:\nexit\n"
    before = machine.read_tree(image)[0]
    results, seconds, ended = machine.boot(scratch, programs, plan, [image], LIMIT)
    report.note("boot with the Workbench starts: %.1f s" % seconds)
    after, volume_problems = machine.read_tree(image)
    problems = machine.loud(results)
    if not ended:
        problems.append("fs-uae was stopped after %d s" % LIMIT)
    report.row("the command's Workbench starts stay silent, and the boot ends by itself", problems)
    seen = {}
    for i, program, priority in WORKBENCH_STARTS:
        seen[i] = parse_fields(results.get("%s.wb" % i, b"none=1"))
        report.note("Workbench start %s of %s at priority %d: %s" % (
            i, program, priority, " ".join("%s=%s" % kv for kv in sorted(seen[i].items()))))
    for i, priority in (("w1", "above the Workbench's"), ("w2", "of the Workbench")):
        fields = seen[i]
        problems = list(volume_problems)
        if fields.get("replied") != "1":
            problems.append("no reply within %d ticks" % WORKBENCH_TICKS)
        else:
            if fields.get("in_replier") != "1":
                problems.append("the reply's interrupt did not run as the reply was made, so the rest cannot be seen")
            if fields.get("forbidden") != "1":
                problems.append("it replied without forbidding task switching, so the Workbench could unload it "
                                "while it still runs")
            if fields.get("replies") != "1":
                problems.append("%s replies, wanted 1" % fields.get("replies"))
            if fields.get("ended") != "1" or fields.get("gone") != "1":
                problems.append("it did not end as a process ends once it had replied and its segment had gone")
            if fields.get("status") != "1":
                problems.append("return code %s, wanted 1" % fields.get("status"))
        for stream in (".out", ".err"):
            if results.get(i + stream):
                problems.append("it wrote [%r] to its %s" % (results[i + stream], stream[1:]))
        if after != before:
            problems.append("the volume changed: %r" % [e[:2] for e in after])
        report.row("Workbench start at a priority %s" % priority, problems)
    if seen["w3"].get("replied") != "0":
        report.row("Workbench control that never replies is caught", ["it was taken for one that replied: %r" % seen["w3"]])
    else:
        report.row("Workbench control that never replies is caught", [])
    early = seen["w4"]
    problems = []
    if early.get("replied") != "1":
        problems.append("the control did not reply: %r" % early)
    elif early.get("forbidden") != "0" or early.get("in_replier") != "1":
        problems.append("its reply without Forbid was not seen as it was made: %r" % early)
    elif early.get("ended") == "1" and early.get("running") != "1":
        problems.append("a tool that ran on after its reply was taken for one that had ended: %r" % early)
    report.row("Workbench control that replies without Forbid and runs on is caught", problems)
    ran = sum(1 for i, *_ in WORKBENCH_STARTS if "%s.wb" % i in results)
    return machine.midway(ended, ran == len(WORKBENCH_STARTS), "after %d of %d starts" % (ran, len(WORKBENCH_STARTS)))


def run_boot(scratch, programs, report, boot, extra):
    """Runs one boot into report, once more from fresh drives when it hung in the middle of its runs, and says so."""
    def attempt(where):
        attempt_report = Report()
        return boot(where, programs, attempt_report, *extra), attempt_report

    try:
        result, hang = machine.run_again_after_a_race(scratch, attempt)
    except Exception as e:  # noqa: BLE001 - a boot that dies must fail the run, whatever killed it
        report.row("%s%s runs to its end" % (boot.__name__, "".join(" %d" % (e + 1) for e in extra)),
                   ["it raised %s: %s" % (type(e).__name__, e)])
        return
    if hang:
        report.note("NOTE %s%s %s, and was run once more" % (
            boot.__name__, "".join(" %d" % (e + 1) for e in extra), hang))
    report.rows += result.rows
    report.notes += result.notes


def main(argv):
    global SAMPLE
    tunetag, helper, floor, early_reply, sample = argv
    if shutil.which("fs-uae") is None:
        # CI installs it, so there a missing emulator is a failure.
        print("%s fs-uae (Debian's fs-uae) is not installed" % ("FAIL" if os.environ.get("CI") == "true" else "skip"))
        return 1 if os.environ.get("CI") == "true" else 77
    with open(sample, "rb") as f:
        SAMPLE = f.read()
    programs = {"tunetag": tunetag, "tt-helper": helper, "floor": floor, "early-reply": early_reply}
    # The boots run at once, each with its own drives.
    boots = [(shell_boot, part) for part in range(SHELL_BOOTS)] + [(workbench_boot,), (dostype_boot,)]
    if CONTROL == "contents":
        boots = [(dostype_boot,)]
    reports = []
    threads = []
    with tempfile.TemporaryDirectory(prefix="fsuae-rows-") as scratch:
        for number, (boot, *extra) in enumerate(boots):
            reports.append(Report())
            where = os.path.join(scratch, "boot-%d" % number)
            threads.append(threading.Thread(target=run_boot, args=(where, programs, reports[-1], boot, extra)))
            threads[-1].start()
        for thread in threads:
            thread.join()
    report = Report()
    for r in reports:
        report.rows += r.rows
        report.notes += r.notes
    # Every row that the table gives fs-uae must have run.
    lines = ["%s %s" % ("FAIL" if problems else "ok  ", name) for name, problems in report.rows]
    for problem in contract.unreported("fsuae", lines) if CONTROL is None else []:
        report.row("the table's rows for fs-uae", [problem])
    return 1 if report.show() else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
