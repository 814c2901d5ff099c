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
    "$affs_python" - "$image" "${affs_made_as:-$affs_dostype}" <<'PY'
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
# The first bytes of the volume's boot block, "DOS" and the dostype's
# number, from a table of their own, so that a volume made of another type
# than the set-up's name says fails.
declare -gA affs_boot=([ofs]=444f5300 [ffs]=444f5301 [intl]=444f5303)
fs_extra() {
    local got
    got=$(od -An -tx1 -N4 "$image" | tr -d ' \n')
    if [[ $got == "${affs_boot[$affs_dostype]-none}" ]]; then
        report "$fs: the volume is of its dostype"
    else
        report "$fs: the volume is of its dostype" "its boot block begins $got, not ${affs_boot[$affs_dostype]-} ($affs_dostype)"
    fi
}
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="its volume is an image that Linux's affs reads: no directory behind the mount can be made append-only"
