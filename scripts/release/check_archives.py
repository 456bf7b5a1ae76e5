#!/usr/bin/env python3
"""Checks that the release archives carry nothing of the machine that made them.

    check_archives.py EPOCH ZIP TARBALL

Every entry of both has the time EPOCH (the zip's to its two-second
resolution), entries are sorted by name, the zip's entries have no extra
fields (time stamps, owners) and the Unix modes 755 or 644, the tarball's
entries owner and group 0 without names, and the gzip header no time and no
file name. Prints what is wrong and exits 1, or says that all holds.
"""
import sys
import tarfile
import time
import zipfile


def zip_faults(path, epoch):
    expected = time.gmtime(max(epoch, 315532800))[:6]
    expected = expected[:5] + (expected[5] - expected[5] % 2,)
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
    names = [info.filename for info in infos]
    if names != sorted(names):
        yield f"{path}: entries not sorted by name"
    for info in infos:
        if info.date_time != expected:
            yield f"{path}: {info.filename} has the time {info.date_time}, not {expected}"
        if info.extra:
            yield f"{path}: {info.filename} has extra fields"
        mode = info.external_attr >> 16
        if mode not in (0o40755, 0o100644):
            yield f"{path}: {info.filename} has the mode {mode:o}"


def tar_faults(path, epoch):
    with open(path, "rb") as raw:
        header = raw.read(10)
    if header[:2] != b"\x1f\x8b" or header[4:8] != b"\0\0\0\0" or header[3] & 0x08:
        yield f"{path}: the gzip header holds a time or a file name"
    with tarfile.open(path, "r:gz") as archive:
        members = archive.getmembers()
    names = [member.name for member in members]
    if names != sorted(names):
        yield f"{path}: entries not sorted by name"
    for member in members:
        if member.mtime != epoch:
            yield f"{path}: {member.name} has the time {member.mtime}, not {epoch}"
        if member.uid or member.gid or member.uname or member.gname:
            yield f"{path}: {member.name} has the owner {member.uname or member.uid}:{member.gname or member.gid}"


def main():
    epoch, zip_path, tar_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    faults = list(zip_faults(zip_path, epoch)) + list(tar_faults(tar_path, epoch))
    for fault in faults:
        print(fault)
    if faults:
        print("(archives made at another commit than this one need scripts/package again)")
        sys.exit(1)
    print(f"{zip_path}, {tar_path}: sorted entries, all of the commit's time, no owners or build-machine times")


if __name__ == "__main__":
    main()
