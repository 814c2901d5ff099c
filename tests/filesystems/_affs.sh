# What the affs set-ups share: an Amiga hard disk volume made with amitools
# (as the fs-uae layer makes its volumes), of the dostype that the set-up's
# name gives, mounted with Linux's own affs in the machine that boots
# Debian's kernel.
fs_machine=debian-kernel
affs_dostype=${fs#kernel-affs-}
# amitools come with vamos, which CI builds into build/amiga/vamos.
affs_python=${TUNETAG_VAMOS_PYTHON:-$(dirname "${BASH_SOURCE[0]}")/../../build/amiga/vamos/bin/vamos-python}
affs_image() {
    [[ -x $affs_python ]] || { echo "amitools are missing: ../shared/vamos/build.sh build/amiga/vamos builds them"; return 1; }
    image=$work/affs.hdf
    "$affs_python" - "$image" "$affs_dostype" <<'PY'
import sys
from amitools.fs.ADFSVolume import ADFSVolume
from amitools.fs.DosType import DOS0, DOS1, DOS3
from amitools.fs.FSString import FSString
from amitools.fs.blkdev.BlkDevFactory import BlkDevFactory
kind = {"ofs": DOS0, "ffs": DOS1, "intl": DOS3}[sys.argv[2]]
blkdev = BlkDevFactory().create(sys.argv[1], force=True, options={"size": "64M"})
volume = ADFSVolume(blkdev)
volume.create(FSString("Tunes"), dos_type=kind)
volume.close()
blkdev.close()
PY
}
fs_mount() { modprobe affs && affs_image && mount -t affs -o loop "$image" "$1" && mounted "$1"; }
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="its volume is an image that Linux's affs reads: no directory behind the mount can be made append-only"
