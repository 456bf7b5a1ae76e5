#!/usr/bin/env python3
"""nibabel loading and saving a surface in one process, as the host's
cortical_file_bench does: prints the seconds the load and save took and the
process's peak resident memory in KiB.

Usage: nibabel_load_save.py freesurfer|gifti IN OUT"""
import resource
import sys
import time

import nibabel as nib
from nibabel.freesurfer import io as fsio

kind, source, target = sys.argv[1:4]
start = time.perf_counter()
if kind == "freesurfer":
    coords, faces, meta = fsio.read_geometry(source, read_metadata=True)
    fsio.write_geometry(target, coords, faces, volume_info=meta)
else:
    img = nib.load(source)
    for array in img.darrays:
        array.encoding = 3  # GZipBase64Binary, as the host writes
    nib.save(img, target)
seconds = time.perf_counter() - start
print("%.6f %d" % (seconds, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
