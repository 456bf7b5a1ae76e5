#!/usr/bin/env python3
"""Writes a zip archive whose bytes depend on nothing but the files.

    make_zip.py ZIP BASE FOLDER EPOCH

puts BASE/FOLDER and everything below it into ZIP, under names starting
with FOLDER/: entries sorted by name, each with the time EPOCH (seconds
since 1970, written as UTC: zip keeps no time zone), Unix modes 755 for
folders and 644 for files, no owner, no extra fields. The archive is
written to a temporary file beside ZIP and renamed over it when complete.
"""
import os
import sys
import time
import zipfile


def main():
    zip_path, base, folder, epoch = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    # Zip times start in 1980.
    date_time = time.gmtime(max(epoch, 315532800))[:6]

    names = []
    for current, folders, files in os.walk(os.path.join(base, folder)):
        relative = os.path.relpath(current, base)
        names.append(relative + "/")
        names.extend(os.path.join(relative, name) for name in files)
    names.sort()

    temporary = zip_path + ".part"
    with zipfile.ZipFile(temporary, "w") as archive:
        for name in names:
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3  # Unix, so that the modes below count
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10  # and the MS-DOS folder flag
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(os.path.join(base, name), "rb") as source:
                    archive.writestr(info, source.read(), compresslevel=9)
    os.replace(temporary, zip_path)


if __name__ == "__main__":
    main()
