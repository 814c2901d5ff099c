"""The built tunetag end to end on a whole emulated Amiga, on FFS volumes, from the shell and from the Workbench.

Usage: vamos-python rows.py TUNETAG HELPER FLOOR EARLY-REPLY SAMPLE

Every row of the end-to-end table, and the rows that only a real
dos.library can show, run in one boot: each in a directory rNN of its own on
the volume Work (DH1:), as the shell runs a command, with its error stream
and its output in files. A row checks the return code, the exact bytes of
both streams, that no window opened, and what its directory holds
afterwards; no file's bytes may change. Two more boots, at the same time,
start the command as the Workbench does, beside two controls that the
Workbench start must catch: a tool that never replies, and one that replies
and then runs on in its own code.

Two faults of AROS's FFS handler shape the layout. A file renamed out of a
subdirectory into its parent can be lost, so a row's inputs stand in a
directory beside the one that it runs in ("in" beside "run"), or in that one
itself. After about 45 refused renames the handler stops refusing, so an
Inhibit pair follows every 20 runs and ends the boot. A directory read back
with two entries of one name fails the row.
"""
import os
import shutil
import sys
import tempfile
import threading

import machine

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


def unable(path):
    return b"Unable to open file: " + path + b"\n"


SAMPLE = None  # the bundled sample's bytes, read in main
# AROS's FFS handler hangs on a name of more than 40 bytes, so the longest
# path is made of names of 29.
LONG = (b"p" * 29 + b"/") * 17 + b"pp"
NAME_107 = b"n" * 107

# name, status, error stream, listing afterwards, setup, argument line, options
#   setup: dirs ("d", path), files ("f", path, bytes), on Work in the row's
#   directory, or on the volume Away with "away/" in front; every row has
#   "run", where it runs unless it says cwd=.
#   options: cwd, the directory to run in; name, the program name; lock, a
#   path held with an exclusive lock; protect, (path, bits) pairs.
ROWS = [
    # Rows for every host.
    ("no argument", 1, usage(), "d run|", [], b""),
    ("two arguments", 1, usage(), "d run|f run/a|f run/b|", [("f", b"run/a", tune(b"A")), ("f", b"run/b", tune(b"B"))], b"a b"),
    ("three arguments", 1, usage(), "d run|f run/a|", [("f", b"run/a", tune(b"A"))], b"a a a"),
    ("missing path", 1, unable(b"songs/none"), "d run|", [], b"songs/none"),
    ("empty path", 1, unable(b""), "d run|", [], b'""'),
    ("directory", 1, unable(b"songs"), "d run|d run/songs|", [("d", b"run/songs")], b"songs"),
    ("sample tune", 0, b"", "d in|d run|f run/Sample Tune.dat|", [("f", b"in/tune1", tune(b"Sample Tune"))], b"/in/tune1"),
    ("target already exists", 0, b"", "d in|f in/tune1|d run|f run/Sample Tune.dat|",
     [("f", b"in/tune1", tune(b"Sample Tune")), ("f", b"run/Sample Tune.dat", b"mine")], b"/in/tune1"),
    ("target is a directory", 0, b"", "d in|f in/tune1|d run|d run/Sample Tune.dat|",
     [("f", b"in/tune1", tune(b"Sample Tune")), ("d", b"run/Sample Tune.dat")], b"/in/tune1"),
    ("already bears its name", 0, b"", "d run|f run/Sample Tune.dat|",
     [("f", b"run/Sample Tune.dat", tune(b"Sample Tune"))], b'"Sample Tune.dat"'),
    ("title with slash", 0, b"", "d run|f run/tune|", [("f", b"run/tune", tune(b"Rock/Pop Mix"))], b"tune"),
    ("title of 32 bytes", 0, b"", "d run|f run/ABCDEFGHIJKLMNOPQRSTUVWX.dat|",
     [("f", b"run/tune", tune(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"))], b"tune"),
    ("title after NUL dropped", 0, b"", "d run|f run/abc.dat|", [("f", b"run/tune", tune(b"abc\0def"))], b"tune"),
    ("empty title", 0, b"", "d run|f run/.dat|", [("f", b"run/tune", tune(b""))], b"tune"),
    ("empty file", 0, b"", "d run|f run/.dat|", [("f", b"run/tune", b"")], b"tune"),
    ("file of 22 bytes", 0, b"", "d run|f run/.dat|", [("f", b"run/tune", PSID_HEADER)], b"tune"),
    ("file of 23 bytes", 0, b"", "d run|f run/Q.dat|", [("f", b"run/tune", PSID_HEADER + b"Q")], b"tune"),
    ("short file, .dat exists", 0, b"", "d run|f run/.dat|f run/tune|",
     [("f", b"run/tune", b"PSID"), ("f", b"run/.dat", b"other")], b"tune"),
    ("not a PSID file", 0, b"", "d run|f run/Plain.dat|", [("f", b"run/tune", b"GIF89a................Plain\0")], b"tune"),
    ("path beginning with dash", 0, b"", "d run|f run/Dash.dat|", [("f", b"run/-x", tune(b"Dash"))], b"-x"),
    ("option-like missing path", 1, unable(b"--help"), "d run|", [], b"--help"),
    ("bundled sample tune", 0, b"", "d run|f run/Sample Tune.dat|", [("f", b"run/tune.sid", "sample")], b"tune.sid"),
    # Rows for AmigaOS, as under vamos.
    ("path on a volume", 0, b"", "d in|d run|f run/Sample Tune.dat|", [("f", b"in/tune1", tune(b"Sample Tune"))],
     b"Work:%(row)s/in/tune1"),
    ("path that goes up", 0, b"", "d run|d run/named|f run/named/Sample Tune.dat|",
     [("d", b"run/named"), ("f", b"run/tune1", tune(b"Sample Tune"))], b"/tune1", {"cwd": b"run/named"}),
    ("title with colon", 0, b"", "d run|f run/tune|", [("f", b"run/tune", tune(b"Work:Tune"))], b"tune"),
    ("title in ISO-8859-1", 0, b"", "d run|f run/Caf\xe9 \xff\x80.dat|", [("f", b"run/tune", tune(b"Caf\xe9 \xff\x80"))], b"tune"),
    ("device NIL:", 1, unable(b"NIL:"), "d run|", [], b"NIL:"),
    ("console *", 1, unable(b"*"), "d run|f run/tune|", [("f", b"run/tune", tune(b"T"))], b"*"),
    ("blanks, quote and star", 0, b"", "d run|f run/Sample Tune.dat|", [("f", b'run/a b"c*d', tune(b"Sample Tune"))],
     b'"a b*"c**d"'),
    ("file on another volume", 0, b"", "d away/%(row)s|f away/%(row)s/tune1|d run|", [("f", b"away/tune1", tune(b"Sample Tune"))],
     b"Away:%(row)s/tune1"),
    ("file named *x", 0, b"", "d run|f run/Sample Tune.dat|", [("f", b"run/*x", tune(b"Sample Tune"))], b"*x"),
    ("path of 512 bytes", 1, unable(LONG), "d run|", [], LONG),
    ("line of 513 bytes", 1, usage(), "d run|", [], LONG + b"q"),
    ("command under a long name", 1, usage(NAME_107), "d run|", [], b"", {"name": NAME_107}),
    # AROS's GetProgramName cuts a name that does not fit to the buffer, as
    # AmigaOS's does, but then reports success, so the cut name is shown.
    ("name that does not fit", 1, usage(NAME_107), "d run|", [], b"", {"name": NAME_107 + b"m"}),
    # Rows that only a real dos.library can show.
    ("target exists in another case", 0, b"", "d in|f in/tune1|d run|f run/sample tune.dat|",
     [("f", b"in/tune1", tune(b"Sample Tune")), ("f", b"run/sample tune.dat", b"mine")], b"/in/tune1"),
    ("own name in another case", 0, b"", "d run|f run/Sample Tune.dat|",
     [("f", b"run/sample tune.dat", tune(b"Sample Tune"))], b'"sample tune.dat"'),
    # AROS's FFS handler lets a Seek go past the end of a file, and a Read
    # there gives nothing; its RAM: handler fails the Seek, as AmigaOS's FFS
    # does, and leaves the position where it was.
    ("file of 10 bytes", 0, b"", "d run|f run/.dat|", [("f", b"run/tune", b"ABCDEFGHIJ")], b"tune"),
    ("file of 10 bytes on RAM:, where Seek fails", 0, b"", "d run|", [("f", b"run/tune", b"ABCDEFGHIJ")], b"tune",
     {"ram": {b".dat": True, b"tune": False, b"ABCDEFGHIJ.dat": False}}),
    ("CON: window", 1, unable(b"CON:0/0/200/50/tt"), "d run|", [], b"CON:0/0/200/50/tt"),
    ("RAW: window", 1, unable(b"RAW:0/0/200/50/tt"), "d run|", [], b"RAW:0/0/200/50/tt"),
    # AROS's FFS handler opens a file whose r bit is cleared all the same:
    # the command leaves that check to the file system.
    ("read-protected file", 0, b"", "d run|f run/T.dat|", [("f", b"run/tune", tune(b"T"))], b"tune",
     {"protect": [(b"run/tune", machine.DENY_READ)]}),
    ("file held with an exclusive lock", 1, unable(b"tune"), "d run|f run/tune|", [("f", b"run/tune", tune(b"T"))],
     b"tune", {"lock": b"Work:%(row)s/run/tune"}),
    # Delete protection keeps a file from being deleted, not from being
    # renamed.
    ("delete-protected file", 0, b"", "d in|d run|f run/Sample Tune.dat|", [("f", b"in/tune1", tune(b"Sample Tune"))],
     b"/in/tune1", {"protect": [(b"in/tune1", machine.DENY_DELETE)]}),
    # The volume Locked is write-protected as the Lock command does it, so
    # that its handler refuses the rename without a requester.
    ("volume that is write-protected", 0, b"", "d in|f in/tune1|d run|", [("f", b"in/tune1", tune(b"Sample Tune"))],
     b"/in/tune1", {"volume": "Locked"}),
]


def expand(value, row_dir):
    return value.replace(b"%(row)s", row_dir) if isinstance(value, bytes) else value.replace("%(row)s", row_dir.decode())


def lay_out(rows):
    """Each row's directory, setup and plan line on its volume."""
    volumes = {"Work": ([], [], []), "Away": ([], [], []), "Locked": ([], [], [])}
    plan = []
    laid = []
    runs = 0
    for number, row in enumerate(rows, start=1):
        name, status, err, listing, setup, line = row[:6]
        options = row[6] if len(row) > 6 else {}
        row_dir = b"r%02d" % number
        volume = options.get("volume", "Work")
        dirs, files, protect = volumes[volume]
        dirs += [row_dir, row_dir + b"/run"]
        for item in setup:
            if "ram" in options:
                # The host cannot reach RAM:, so the helper makes the row's
                # files there, and looks afterwards for the names that
                # should and should not be there.
                plan.append(b"make\tRAM:%s\t%s\n" % (item[1].rsplit(b"/", 1)[-1], item[2]))
                continue
            target = volume
            path = item[1]
            if path.startswith(b"away/"):
                target, path = "Away", path[len(b"away/"):]
            full = row_dir + b"/" + path
            made = volumes[target][0]
            for parent in (row_dir, full.rsplit(b"/", 1)[0]):
                if parent not in made:
                    made.append(parent)
            if item[0] == "d":
                made.append(full)
            else:
                volumes[target][1].append((full, SAMPLE if item[2] == "sample" else item[2]))
        for path, bits in options.get("protect", []):
            protect.append((row_dir + b"/" + path, bits))
        cwd = b"RAM:" if "ram" in options else b"%s:%s/%s" % (volume.encode(), row_dir, options.get("cwd", b"run"))
        program_name = options.get("name", b"tunetag")
        lock = expand(options.get("lock", b""), row_dir)
        plan.append(b"run\t%02d\t%s\tDH0:C/tunetag\t%s\t%s\t%s\n" % (number, cwd, program_name, lock, expand(line, row_dir)))
        for i, ram_name in enumerate(options.get("ram", {})):
            plan.append(b"look\t%02d-%d\tRAM:%s\n" % (number, i, ram_name))
        runs += 1
        if runs % INHIBIT_EVERY == 0:
            plan.append(b"inhibit\tDH1:\n")
        laid.append((number, name, status, err, expand(listing, row_dir), volume, row_dir, options.get("ram", {})))
    plan = [b"protect\tDH3:\n"] + plan + [b"inhibit\tDH1:\n", b"inhibit\tDH2:\n", b"exit\n"]
    return volumes, b"".join(plan), laid


def listing_of(entries, prefix, away_entries):
    """The row's entries in the end-to-end table's form: "KIND PATH|" for each, in order."""
    mine = [(path[len(prefix):], kind) for path, kind, _ in entries if path.startswith(prefix)]
    mine += [(b"away/" + path, kind) for path, kind, _ in away_entries if path.startswith(prefix) or path == prefix[:-1]]
    return "".join("%s %s|" % (kind, path.decode("latin-1")) for path, kind in sorted(mine))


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


def shell_boot(scratch, programs, report):
    volumes, plan, laid = lay_out(ROWS)
    images = {}
    for volume, (dirs, files, protect) in volumes.items():
        images[volume] = os.path.join(scratch, volume.lower() + ".hdf")
        machine.make_image(images[volume], volume, "2Mi", dirs, files, protect)
    before = {v: machine.read_tree(images[v])[0] for v in images}
    drives = [images["Work"], images["Away"], images["Locked"]]
    results, seconds, ended = machine.boot(os.path.join(scratch, "shell"), programs, plan, drives, LIMIT)
    report.note("boot with %d shell rows: %.1f s" % (len(laid), seconds))
    trees = {}
    for volume in images:
        entries, problems = machine.read_tree(images[volume])
        trees[volume] = entries
        if problems:
            report.row("volume %s reads back" % volume, problems)
    for number, name, status, err, listing, volume, row_dir, ram in laid:
        problems = []
        rc = results.get("%02d.rc" % number)
        if rc is None:
            problems.append("the row did not run: the boot %s" % ("ended before it" if ended else
                                                                   "was stopped after %d s" % LIMIT))
            report.row(name, problems)
            continue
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
        windows = fields["windows"].split("/")
        if windows[0] != windows[1]:
            problems.append("windows open before and after: %s" % fields["windows"])
        prefix = row_dir + b"/"
        away = trees["Away"] if volume == "Work" else []
        got_listing = listing_of(trees[volume], prefix, away)
        if got_listing != listing:
            problems.append("listing [%s], wanted [%s]" % (got_listing, listing))
        for i, (ram_name, wanted) in enumerate(ram.items()):
            look = results.get("%02d-%d.look" % (number, i), b"")
            if look != (b"found=1\n" if wanted else b"found=0\n"):
                problems.append("RAM:%s is %s" % (ram_name.decode(), "missing" if wanted else "there"))
        if contents(trees[volume], prefix) + contents(away, prefix) != \
                contents(before[volume], prefix) + contents(before["Away"] if volume == "Work" else [], prefix):
            problems.append("file contents changed")
        report.row(name, problems)
    if not ended:
        report.row("the shell boot ends by itself", ["fs-uae was stopped after %d s" % LIMIT])


# A start from the Workbench: the command, which must reply, end and leave
# everything as it was, and the floor, which returns without replying and so
# must be caught.
WORKBENCH_TICKS = 150


def workbench_boot(scratch, programs, report):
    image = os.path.join(scratch, "wb.hdf")
    files = [(b"wb/tune1", tune(b"Sample Tune")), (b"wb/Sample.dat", b"mine")]
    machine.make_image(image, "Work", "1Mi", [b"wb"], files)
    plan = (b"wb\tw1\tDH1:wb\tDH0:C/tunetag\t%d\n"
            b"wb\tw2\tDH1:wb\tDH0:C/floor\t%d\n"
            b"inhibit\tDH1:\nexit\n" % (WORKBENCH_TICKS, WORKBENCH_TICKS))
    before = machine.read_tree(image)[0]
    results, seconds, ended = machine.boot(os.path.join(scratch, "workbench"), programs, plan, [image], LIMIT)
    report.note("boot with the Workbench rows: %.1f s" % seconds)
    after, problems = machine.read_tree(image)
    wb = results.get("w1.wb")
    if wb is None:
        problems.append("the Workbench start did not finish: the boot %s" % ("ended" if ended else "was stopped"))
    else:
        fields = parse_fields(wb)
        if fields.get("unloading") == "1":
            problems.append("the machine stopped once the segment had gone after the reply: the program was still "
                            "running there")
        elif fields.get("replied") != "1":
            problems.append("no reply within %d ticks: %s" % (WORKBENCH_TICKS, wb.decode()))
        elif fields.get("ended") != "1" or fields.get("gone") != "1":
            problems.append("it did not end as a process ends once it had replied and its segment had gone, so it "
                            "was still running there: %s" % wb.decode())
        elif fields.get("status") != "1":
            problems.append("return code %s, wanted 1" % fields.get("status"))
    if after != before:
        problems.append("the volume changed: %r" % [e[:2] for e in after])
    if results.get("w1.out", b""):
        problems.append("it wrote [%r]" % results["w1.out"])
    report.note("Workbench start: %s" % (wb or b"").decode().strip())
    report.row("Workbench start", problems)
    control = results.get("w2.wb")
    problems = []
    if control is None:
        problems.append("the control's start did not finish")
    elif parse_fields(control).get("replied") != "0":
        problems.append("a program that never replies was taken for one that did: %s" % control.decode())
    report.row("Workbench control that never replies is caught", problems)


# A tool that replies at once and then runs on in its own code: once its
# segment is filled with ILLEGAL and gone, it must not end as a process
# ends; most often the whole machine stops there. It has a boot of its own,
# with a short limit, so that the other rows are not lost with it.
EARLY_REPLY_LIMIT = 20


def early_reply_boot(scratch, programs, report):
    image = os.path.join(scratch, "early.hdf")
    machine.make_image(image, "Work", "1Mi", [b"wb"])
    plan = b"wb\tw3\tDH1:wb\tDH0:C/early-reply\t%d\ninhibit\tDH1:\nexit\n" % WORKBENCH_TICKS
    results, seconds, ended = machine.boot(os.path.join(scratch, "early"), programs, plan, [image], EARLY_REPLY_LIMIT)
    report.note("boot with the early reply: %.1f s" % seconds)
    control = results.get("w3.wb", b"")
    fields = parse_fields(control)
    problems = []
    if fields.get("replied") != "1":
        problems.append("the control did not reply: [%s]" % control.decode())
    elif fields.get("unloading") != "1" and fields.get("ended") == "1":
        problems.append("a tool that ran on after its reply was taken for one that had ended: %s" % control.decode())
    report.row("Workbench control that runs on after its reply is caught", problems)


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
    reports = []
    threads = []
    with tempfile.TemporaryDirectory(prefix="fsuae-rows-") as scratch:
        for boot in (shell_boot, workbench_boot, early_reply_boot):
            reports.append(Report())
            threads.append(threading.Thread(target=boot, args=(scratch, programs, reports[-1])))
            threads[-1].start()
        for thread in threads:
            thread.join()
    report = Report()
    for r in reports:
        report.rows += r.rows
        report.notes += r.notes
    return 1 if report.show() else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
