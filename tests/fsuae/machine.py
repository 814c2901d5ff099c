"""A whole emulated Amiga for the tests: FFS images made and read back, a boot drive that carries out a plan, and fs-uae under a time limit.

fs-uae emulates an A500 with AROS's Kickstart, headless and in warp mode.
The boot drive is a host directory: S/Startup-Sequence starts the helper
tt-helper on the plan R/plan, and the helper writes its results beside the
plan. The other drives are FFS images, made with amitools before the boot
and read back block by block after it, so that every name comes back as the
bytes that the Amiga wrote, and two entries with one name show as two.
"""
import os
import shutil
import signal
import struct
import subprocess
import time

from amitools.fs.ADFSVolume import ADFSVolume
from amitools.fs.ADFSDir import ADFSDir
from amitools.fs.DosType import DOS0 as DOS_BASE, DOS1
from amitools.fs.FSString import FSString
from amitools.fs.blkdev.BlkDevFactory import BlkDevFactory

BLOCK = 512
T_HEADER = 2
ST_ROOT, ST_USERDIR, ST_FILE = 1, 2, -3
HASH_SIZE = (BLOCK // 4) - 56
# The protection bits that AmigaOS stores set to deny: read, write, execute
# and delete.
DENY_READ, DENY_WRITE, DENY_EXECUTE, DENY_DELETE = 8, 4, 2, 1


def fs_name(raw):
    """amitools names are ISO-8859-1 text; the tests' are bytes."""
    return FSString(raw.decode("latin-1"))


def make_image(path, volume, size, dirs=(), files=(), protect=(), dos_type=DOS1):
    """An image, FFS (DOS\\1) unless another dostype is given: dirs and files are paths below the root, files (path, bytes) pairs, protect (path, bits) pairs."""
    factory = BlkDevFactory()
    blkdev = factory.create(path, force=True, options={"size": size})
    vol = ADFSVolume(blkdev)
    vol.create(FSString(volume), dos_type=dos_type)
    for d in dirs:
        vol.create_dir(fs_name(d))
    for name, data in files:
        vol.write_file(data, fs_name(name))
    for name, bits in protect:
        vol.get_path_name(fs_name(name)).change_protect(bits)
    vol.close()
    blkdev.close()


def _long(block, index):
    return struct.unpack_from(">i", block, index * 4 if index >= 0 else BLOCK + index * 4)[0]


def read_tree(path):
    """Every entry of an FFS image as (path, kind, bytes) with kind d or f, and the problems met on the way."""
    with open(path, "rb") as f:
        image = f.read()
    blocks = len(image) // BLOCK
    entries, problems = [], []

    def block(n):
        if not 0 < n < blocks:
            raise ValueError("block %d is outside the image" % n)
        return image[n * BLOCK:(n + 1) * BLOCK]

    def walk(dir_block, prefix, depth):
        names = set()
        for slot in range(HASH_SIZE):
            n = _long(dir_block, 6 + slot)
            seen = 0
            while n:
                b = block(n)
                seen += 1
                if _long(b, 0) != T_HEADER or seen > blocks:
                    problems.append("a broken hash chain in %r" % prefix)
                    break
                name = b[BLOCK - 80 + 1:BLOCK - 80 + 1 + b[BLOCK - 80]]
                if name.lower() in names:
                    problems.append("two entries named %r in %r" % (name, prefix))
                names.add(name.lower())
                full = prefix + name
                kind = _long(b, -1)
                if kind == ST_USERDIR and depth < 16:
                    entries.append((full, "d", None))
                    walk(b, full + b"/", depth + 1)
                elif kind == ST_FILE:
                    entries.append((full, "f", file_bytes(b)))
                else:
                    problems.append("%r is of type %d" % (full, kind))
                n = _long(b, -4)

    def file_bytes(header):
        size = _long(header, -47)
        data = b""
        while header is not None and len(data) < size:
            for i in range(_long(header, 2)):
                data += block(_long(header, -51 - i))
            extension = _long(header, -2)
            header = block(extension) if extension else None
        return data[:size]

    root = block((blocks - 1 + 2) // 2)
    if _long(root, 0) != T_HEADER or _long(root, -1) != ST_ROOT:
        return [], ["no root block"]
    walk(root, b"", 0)
    return sorted(entries), problems


def read_volume(path):
    """Every entry of an image of any dostype as (path, kind, bytes), sorted, as amitools reads it back through the volume's own blocks."""
    blkdev = BlkDevFactory().open(path, read_only=True)
    vol = ADFSVolume(blkdev)
    vol.open()
    entries = []

    def walk(directory, prefix):
        for node in directory.get_entries():
            full = prefix + node.name.get_name().get_unicode().encode("latin-1")
            if isinstance(node, ADFSDir):
                entries.append((full, "d", None))
                walk(node, full + b"/")
            else:
                entries.append((full, "f", node.get_file_data()))

    walk(vol.get_root_dir(), b"")
    vol.close()
    blkdev.close()
    return sorted(entries)


def listed_order(path, directory):
    """The names in a directory of an FFS image in the order that the directory holds them, hash slot by slot, as List and ExNext give them."""
    with open(path, "rb") as f:
        image = f.read()
    blocks = len(image) // BLOCK

    def block(n):
        return image[n * BLOCK:(n + 1) * BLOCK]

    def name_of(b):
        return b[BLOCK - 80 + 1:BLOCK - 80 + 1 + b[BLOCK - 80]]

    def children(dir_block):
        for slot in range(HASH_SIZE):
            n = _long(dir_block, 6 + slot)
            while n:
                b = block(n)
                yield name_of(b), b
                n = _long(b, -4)

    current = block((blocks - 1 + 2) // 2)
    for part in directory.split(b"/"):
        current = next(b for name, b in children(current) if name.lower() == part.lower())
    return [name for name, _ in children(current)]


def run_again_after_a_race(scratch, attempt):
    """Calls attempt(folder) in a fresh folder, and once more in another when its boot met one of the emulator's races; gives its last result and the first run's account of the hang, or None.

    attempt gives None, or what it saw of a hang in the middle of its runs
    (see midway), and its result. About one drawer boot in 50 hangs there,
    in races below the file system: a handler task that is in neither of
    exec's lists, and a read that uaehf.device finished and never replied.
    A boot that hangs at its end, where the FFS handler's requester would
    wait, or hangs a second time, fails, so a command that makes the machine
    hang is still caught.
    """
    hang = None
    for number in (1, 2):
        where = os.path.join(scratch, "try-%d" % number)
        os.makedirs(where, exist_ok=True)
        seen, result = attempt(where)
        if seen is None or number == 2:
            return result, hang
        hang = seen


def midway(ended, finished, progress):
    """What a boot that did not end saw of its hang when it hung before its runs were finished, or None."""
    if ended or finished:
        return None
    return "hung in the middle of its runs, %s" % progress


# The helper's line that tells whether the boot has opened a screen, and the
# result it writes; every plan has it after the command's last run.
QUIET = b"quiet\tquiet\n"


def loud(results):
    """What keeps a boot from being silent, as problems: a console that opens a screen makes the FFS handler's requester wait at an Inhibit."""
    text = results.get("quiet.quiet")
    if text is None:
        return ["the boot did not get as far as telling whether it opened a screen"]
    fields = dict(field.split("=", 1) for field in text.decode("latin-1").split())
    if fields.get("screens") != "0":
        return ["the boot opened a screen (%s): it must write nothing to a console" % text.decode("latin-1").strip()]
    return []


def _config(scratch, boot, drives):
    lines = ["[fs-uae]", "base_dir = %s" % os.path.join(scratch, "base"), "amiga_model = A500",
             "hard_drive_0 = %s" % boot, "hard_drive_0_label = DH0", "hard_drive_0_priority = 10"]
    for i, image in enumerate(drives, start=1):
        lines += ["hard_drive_%d = %s" % (i, image), "hard_drive_%d_priority = -128" % i]
    lines += ["headless = 1", "warp_mode = 1", "sound_output = none", "audio_driver = dummy", ""]
    return "\n".join(lines)


def boot(scratch, programs, plan, drives, limit, startup=b"C:tt-helper DH0:R/plan\n", boot_files=None):
    """Boots the Amiga once on a boot drive in scratch that holds programs ({name: host path}, in C/) and the plan (bytes).

    drives are the images of DH1: onwards. startup is S/Startup-Sequence,
    which by default has the helper carry out the plan R/plan; boot_files
    ({path: bytes}) are more files for the boot drive. It gives the results
    ({file name: bytes}: the files that the Amiga wrote in R/), the seconds
    the boot took, and whether the Amiga ended the emulator itself within
    limit seconds; otherwise fs-uae is ended by its PID.
    """
    boot_dir = os.path.join(scratch, "boot")
    for sub in ("S", "C", "R"):
        os.makedirs(os.path.join(boot_dir, sub), exist_ok=True)
    os.makedirs(os.path.join(scratch, "base"), exist_ok=True)
    for name, source in programs.items():
        shutil.copyfile(source, os.path.join(boot_dir, "C", name))
    laid = dict(boot_files or {}, **{"S/Startup-Sequence": startup, "R/plan": plan})
    for path, data in laid.items():
        with open(os.path.join(boot_dir, path), "wb") as f:
            f.write(data)
    config = os.path.join(scratch, "tunetag.fs-uae")
    with open(config, "w") as f:
        f.write(_config(scratch, boot_dir, drives))
    env = dict(os.environ, LP_NUM_THREADS="0")
    started = time.monotonic()
    with open(os.path.join(scratch, "fs-uae.log"), "wb") as log:
        emulator = subprocess.Popen(["fs-uae", config], stdout=log, stderr=subprocess.STDOUT, env=env,
                                    start_new_session=True)
        try:
            emulator.wait(timeout=limit)
            ended = emulator.returncode == 0
        except subprocess.TimeoutExpired:
            ended = False
            emulator.send_signal(signal.SIGTERM)
            try:
                emulator.wait(timeout=10)
            except subprocess.TimeoutExpired:
                emulator.kill()
                emulator.wait()
    seconds = time.monotonic() - started
    results = {}
    for name in os.listdir(os.path.join(boot_dir, "R")):
        if "R/" + name not in laid and not name.endswith(".uaem"):
            with open(os.path.join(boot_dir, "R", name), "rb") as f:
                results[name] = f.read()
    return results, seconds, ended
