"""Runs an AmigaOS command under vamos, with AmigaOS's rename rule, for the Amiga tests.

Usage: python3 vamos_run.py [--stock] [--line LINE] [--write none|part:N|fail] [--read part:N] [VAMOS OPTION...] PROGRAM [ARGUMENT...]

Every run emulates the plain 68000 with the shell's default stack of 4,096
bytes, and has a volumes folder of its own, so that runs may overlap.

vamos's own Rename replaces an existing entry and moves a file from one
volume to another as long as the host allows it. AmigaOS's never does
either: it fails with ERROR_OBJECT_EXISTS or ERROR_RENAME_ACROSS_DEVICES.
This launcher gives vamos that rule before it starts, so that a test shows
what the command does rather than vamos's shortcut; --stock leaves vamos's
Rename as it is. It also gives vamos AmigaOS's GetProgramName and SameLock,
where vamos's own differ from AmigaOS's in what they return. --line passes LINE as the command's argument line exactly as given
(a newline is added), where vamos would quote each ARGUMENT itself; a lone
"*", for one, cannot be passed through vamos's quoting. --write gives
dos.library a Write that takes nothing, takes at most N bytes a call, or
fails, as a handler may; --read a Read that gives at most N bytes a call.

The interpreter must import amitools and machine68k, as the vamos-python
that vamos's build writes does, or a python3 with both installed.
"""
import ctypes
import errno
import os
import shutil
import sys
import tempfile

from amitools.vamos.lib import DosLibrary as dos_library_module
from amitools.vamos.lib.dos import FileManager as file_manager_module
from amitools.vamos.lib.dos import Process as process_module
from amitools.vamos.lib.dos.Error import (
    ERROR_OBJECT_EXISTS,
    ERROR_OBJECT_IN_USE,
    ERROR_OBJECT_NOT_FOUND,
    ERROR_LINE_TOO_LONG,
    ERROR_RENAME_ACROSS_DEVICES,
    ERROR_WRITE_PROTECTED,
)
from amitools.vamos.machine.regs import REG_D1, REG_D2, REG_D3
from amitools.vamos.main import main as vamos_main

AT_FDCWD = -100
RENAME_NOREPLACE = 1
libc = ctypes.CDLL(None, use_errno=True)


def volume_of(path_mgr, lock, ami_path):
    vol_path = path_mgr.volpath(ami_path, env=path_mgr._get_lock_env(lock))
    return None if vol_path is None else str(vol_path).split(":", 1)[0].lower()


def amiga_rename(self, lock, old_ami_path, new_ami_path):
    """AmigaOS's Rename: never replaces, never crosses volumes."""
    old_sys_path = self.path_mgr.ami_to_sys_path(lock, old_ami_path)
    new_sys_path = self.path_mgr.ami_to_sys_path(lock, new_ami_path)
    if old_sys_path is None or not os.path.lexists(old_sys_path) or new_sys_path is None:
        return ERROR_OBJECT_NOT_FOUND
    if volume_of(self.path_mgr, lock, old_ami_path) != volume_of(self.path_mgr, lock, new_ami_path):
        return ERROR_RENAME_ACROSS_DEVICES
    # The host's own atomic no-replace rename, as a file system does it.
    if libc.renameat2(AT_FDCWD, os.fsencode(old_sys_path), AT_FDCWD, os.fsencode(new_sys_path),
                      RENAME_NOREPLACE) == 0:
        return 0
    error = ctypes.get_errno()
    if error in (errno.EEXIST, errno.ENOTEMPTY):
        return ERROR_OBJECT_EXISTS
    if error == errno.EXDEV:
        return ERROR_RENAME_ACROSS_DEVICES
    if error == errno.ENOENT:
        return ERROR_OBJECT_NOT_FOUND
    if error in (errno.EACCES, errno.EPERM, errno.EROFS):
        return ERROR_WRITE_PROTECTED
    return ERROR_OBJECT_IN_USE


def amiga_get_program_name(self, ctx):
    """AmigaOS's GetProgramName: a name that does not fit is cut to the buffer and fails."""
    buffer = ctx.cpu.r_reg(REG_D1)
    size = ctx.cpu.r_reg(REG_D2)
    name = ctx.process.get_program_name()
    if size == 0:
        self.setioerr(ctx, ERROR_LINE_TOO_LONG)
        return self.DOSFALSE
    fits = len(name) < size
    ctx.mem.w_cstr(buffer, name if fits else name[: size - 1])
    if fits:
        return self.DOSTRUE
    self.setioerr(ctx, ERROR_LINE_TOO_LONG)
    return self.DOSFALSE


LOCK_SAME, LOCK_SAME_VOLUME, LOCK_DIFFERENT = 0, 1, -1


def amiga_same_lock(self, ctx):
    """AmigaOS's SameLock: LOCK_SAME for one object, LOCK_SAME_VOLUME, else LOCK_DIFFERENT.

    vamos's own reads D1 twice, and answers DOSTRUE or a truth value.
    """
    locks = [self.lock_mgr.get_by_b_addr(ctx.cpu.r_reg(reg)) for reg in (REG_D1, REG_D2)]
    if None in locks:
        return LOCK_DIFFERENT & 0xFFFFFFFF
    try:
        stats = [os.stat(lock.sys_path) for lock in locks]
    except OSError:
        return LOCK_DIFFERENT & 0xFFFFFFFF
    if (stats[0].st_dev, stats[0].st_ino) == (stats[1].st_dev, stats[1].st_ino):
        return LOCK_SAME
    return LOCK_SAME_VOLUME if stats[0].st_dev == stats[1].st_dev else LOCK_DIFFERENT & 0xFFFFFFFF


def faulty_write(mode):
    """A dos.library Write that takes nothing (none), at most N bytes a call (part:N), or fails (fail)."""
    def write(self, ctx):
        fh = self.file_mgr.get_by_b_addr(ctx.cpu.r_reg(REG_D1), True)
        size = ctx.cpu.r_reg(REG_D3)
        if mode == "fail":
            self.setioerr(ctx, ERROR_WRITE_PROTECTED)
            return 0xFFFFFFFF
        if mode == "none":
            return 0
        taken = min(size, int(mode.split(":", 1)[1]))
        fh.write(ctx.mem.r_block(ctx.cpu.r_reg(REG_D2), taken))
        return taken
    return write


def short_read(mode):
    """A dos.library Read that gives at most N bytes a call (part:N), as a handler may."""
    most = int(mode.split(":", 1)[1])

    def read(self, ctx):
        fh = self.file_mgr.get_by_b_addr(ctx.cpu.r_reg(REG_D1), False)
        data = fh.read(min(ctx.cpu.r_reg(REG_D3), most))
        ctx.mem.w_block(ctx.cpu.r_reg(REG_D2), data)
        return len(data)
    return read


def is_hunk_executable(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x00\x00\x03\xf3"
    except OSError:
        return False


def main(argv):
    stock = False
    line = None
    write = None
    read = None
    while argv and argv[0] in ("--stock", "--line", "--write", "--read"):
        if argv[0] == "--stock":
            stock = True
            argv = argv[1:]
        elif argv[0] == "--line":
            line = argv[1]
            argv = argv[2:]
        elif argv[0] == "--write":
            write = argv[1]
            argv = argv[2:]
        else:
            read = argv[1]
            argv = argv[2:]
    dos_library_module.DosLibrary.GetProgramName = amiga_get_program_name
    dos_library_module.DosLibrary.SameLock = amiga_same_lock
    if not stock:
        file_manager_module.FileManager.rename = amiga_rename
    if write is not None:
        dos_library_module.DosLibrary.Write = faulty_write(write)
    if read is not None:
        dos_library_module.DosLibrary.Read = short_read(read)
    if line is not None:
        process_module.sys_args_to_ami_arg_str = lambda args: line + "\n"
    # vamos would take an argument after the program, such as --help, for an
    # option of its own, so "--" goes in front of the program, which is the
    # first argument that names a hunk executable.
    for i, arg in enumerate(argv):
        if is_hunk_executable(arg):
            argv = argv[:i] + ["--"] + argv[i:]
            break
    volumes = tempfile.mkdtemp(prefix="vamos-volumes-")
    try:
        return vamos_main(cfg_files=(), args=["-C", "68000", "-s", "4", "--vols-base-dir", volumes] + argv)
    finally:
        shutil.rmtree(volumes, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
