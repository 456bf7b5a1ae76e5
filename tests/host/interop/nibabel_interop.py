#!/usr/bin/env python3
"""The host's FreeSurfer and GIFTI files against nibabel, the reader most of
the field uses: files nibabel writes (and those it ships) are read by the host
with the same geometry, values and labels; every file the host writes reads
back in nibabel exactly.

Usage: nibabel_interop.py SURFACE_PROBE WORK_FOLDER
Exits 77 (skipped) only when nibabel cannot be imported."""
import base64
import json
import os
import re
import struct
import subprocess
import sys
import zlib

try:
    import numpy as np
    import nibabel as nib
    from nibabel.freesurfer import io as fsio
except ImportError as e:  # pragma: no cover
    print("SKIP: python3-nibabel and python3-numpy cannot be imported (%s); scripts/test installs them" % e)
    sys.exit(77)

PROBE, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)
NIB_DATA = os.path.join(os.path.dirname(nib.__file__), "gifti", "tests", "data")
failures = []
table = {}  # (format, encoding, byte order) -> set of "read" / "written"


def path(name):
    return os.path.join(WORK, name)


def probe(*args):
    out = subprocess.run([PROBE] + [str(a) for a in args], capture_output=True, text=True)
    return json.loads(out.stdout)


def check(what, condition, detail=""):
    if not condition:
        failures.append("%s %s" % (what, detail))
        print("FAIL:", what, detail)
    return condition


def mark(key, how):
    table.setdefault(key, set()).add(how)


def bits(array):
    return np.ascontiguousarray(np.asarray(array, dtype=np.float32)).view(np.uint32)


rng = np.random.default_rng(27)
N, M = 300, 500
COORDS = (rng.standard_normal((N, 3)) * 40).astype(np.float32)
COORDS[0] = [0.0, -0.0, 1e-30]
FACES = rng.integers(0, N, size=(M, 3)).astype(np.int32)
VOLUME_INFO = {"head": [2, 0, 20], "valid": "1  # volume info valid", "filename": "orig.mgz",
               "volume": [256, 256, 256], "voxelsize": [1.0, 1.0, 1.0], "xras": [-1.0, 0.0, 0.0],
               "yras": [0.0, 0.0, -1.0], "zras": [0.0, 1.0, 0.0], "cras": [1.5, -2.25, 3.0]}


def expect_surface(what, result, coords, faces):
    if not check(what + ": read", "error" not in result, result.get("error", "")):
        return False
    got = np.array(result["positions"], dtype=np.uint64).reshape(-1, 3)
    ok = check(what + ": positions bit for bit", got.shape == np.shape(coords) and
               (got == bits(coords).reshape(-1, 3)).all())
    tri = np.array(result["triangles"], dtype=np.int64).reshape(-1, 3)
    return check(what + ": triangles", tri.shape == np.shape(faces) and (tri == faces).all()) and ok


def freesurfer_tail(file_name):
    data = open(file_name, "rb").read()
    at = data.index(b"\n", 3) + 1
    if data[at:at + 1] == b"\n":
        at += 1
    nv, nt = struct.unpack(">ii", data[at:at + 8])
    return data[at + 8 + 12 * nv + 12 * nt:]


# --- FreeSurfer surfaces --------------------------------------------------------------------------
fsio.write_geometry(path("lh.white"), COORDS, FACES, create_stamp="created by nibabel", volume_info=VOLUME_INFO)
result = probe("surface", path("lh.white"))
if expect_surface("FreeSurfer surface", result, COORDS, FACES):
    if check("FreeSurfer tail kept byte for byte", bytes.fromhex(result["tail"]) == freesurfer_tail(path("lh.white"))):
        mark(("FreeSurfer surface", "binary", "big"), "read")

# --- morph files ----------------------------------------------------------------------------------
CURV = rng.standard_normal(N).astype(np.float32)
CURV[:3] = [0.0, np.nan, -0.0]
fsio.write_morph_data(path("lh.curv"), CURV)
# The old format, which nibabel reads and does not write: 3-byte counts, int16 values x 100.
OLD = np.clip(np.round(CURV * 100), -32768, 32767)
OLD[np.isnan(OLD)] = 0
with open(path("lh.old.curv"), "wb") as f:
    f.write(N.to_bytes(3, "big") + M.to_bytes(3, "big") + OLD.astype(">i2").tobytes())
for name, kind in [("lh.curv", "new"), ("lh.old.curv", "old")]:
    theirs = fsio.read_morph_data(path(name)).astype(np.float32)
    result = probe("values", path(name), N)
    if check("morph %s: read" % kind, "error" not in result, result.get("error", "")):
        ok = check("morph %s: values bit for bit" % kind, (np.array(result["values"], dtype=np.uint64) ==
                                                         bits(theirs)).all())
        concave = np.array(result["concave"]) == 1
        ok = check("morph %s: above 0 concave, else (NaN too) convex" % kind,
                   (concave == (np.nan_to_num(theirs, nan=0.0) > 0)).all()) and ok
        if ok:
            mark(("FreeSurfer morph (%s)" % kind, "binary", "big"), "read")

# --- annotations ----------------------------------------------------------------------------------
CTAB = np.array([[25, 5, 25, 0], [25, 100, 40, 0], [125, 100, 160, 0], [100, 25, 0, 255], [220, 20, 100, 0]],
                dtype=np.int32)
NAMES = [b"unknown", b"bankssts", b"caudalanteriorcingulate", b"hidden", b"cuneus"]
LABELS = rng.integers(-1, len(NAMES), size=N)
fsio.write_annot(path("lh.aparc.annot"), LABELS, CTAB, NAMES, fill_ctab=True)


def write_old_annot(file_name, values, ctab, names):
    out = struct.pack(">i", N) + b"".join(struct.pack(">ii", v, int(x)) for v, x in enumerate(values))
    out += struct.pack(">ii", 1, len(names)) + struct.pack(">i", 7) + b"old.lut"
    for (r, g, b, t), name in zip(ctab, names):
        out += struct.pack(">i", len(name) + 1) + name + b"\0" + struct.pack(">iiii", r, g, b, t)
    open(file_name, "wb").write(out)


def annot_expected(file_name):
    values, ctab, names = fsio.read_annot(file_name, orig_ids=True)
    expected = []
    for value in values:
        rows = [i for i in range(len(ctab)) if ctab[i][4] == value]
        if value == 0 or not rows or ctab[rows[0]][3] == 255:
            expected.append(None)
        else:
            r = ctab[rows[0]]
            expected.append([names[rows[0]].decode(), int(r[0]), int(r[1]), int(r[2])])
    return expected


values_new, ctab_new, _ = fsio.read_annot(path("lh.aparc.annot"), orig_ids=True)
write_old_annot(path("lh.old.annot"), values_new, CTAB, NAMES)
for name, kind in [("lh.aparc.annot", "new colour table"), ("lh.old.annot", "old colour table")]:
    result = probe("labels", path(name), N)
    if check("annotation %s: read" % kind, "error" not in result, result.get("error", "")):
        if check("annotation %s: labels" % kind, result["labels"] == annot_expected(path(name)),
                 str(result["labels"][:5]) + " vs " + str(annot_expected(path(name))[:5])):
            mark(("FreeSurfer annotation (%s)" % kind, "binary", "big"), "read")

# --- GIFTI written by nibabel ---------------------------------------------------------------------
ENCODINGS = {"ASCII": "GIFTI_ENCODING_ASCII", "Base64Binary": "GIFTI_ENCODING_B64BIN",
             "GZipBase64Binary": "GIFTI_ENCODING_B64GZ"}
TYPES = {"NIFTI_TYPE_FLOAT32": "<f4", "NIFTI_TYPE_INT32": "<i4", "NIFTI_TYPE_UINT8": "u1", "NIFTI_TYPE_FLOAT64": "<f8"}


def to_big_endian(text):
    """nibabel writes the machine's byte order: swap every binary array's bytes."""
    def swap(match):
        head, data = match.group(1), match.group(2)
        dtype = TYPES[re.search(r'DataType="([^"]+)"', head).group(1)]
        raw = base64.b64decode(data)
        gz = 'GZipBase64Binary' in head
        if gz:
            raw = zlib.decompress(raw)
        raw = np.frombuffer(raw, dtype=dtype).byteswap().tobytes()
        if gz:
            raw = zlib.compress(raw)
        return head.replace('Endian="LittleEndian"', 'Endian="BigEndian"') + "<Data>" + \
            base64.b64encode(raw).decode() + "</Data>"
    return re.sub(r'(<DataArray[^>]*>.*?)<Data>(.*?)</Data>', swap, text, flags=re.S)


def gifti_surface(encoding, order, coords=COORDS, faces=FACES, extra=()):
    img = nib.gifti.GiftiImage()
    img.meta = nib.gifti.GiftiMetaData({"UserName": "nibabel & <co>", "Date": "today"})
    cs = nib.gifti.GiftiCoordSystem(dataspace=3, xformspace=4, xform=np.array(
        [[1, 0, 0, 0.5], [0, 1, 0, -1.25], [0, 0, 1, 2], [0, 0, 0, 1]], dtype=np.float64))
    img.add_gifti_data_array(nib.gifti.GiftiDataArray(
        coords, intent="NIFTI_INTENT_POINTSET", datatype="NIFTI_TYPE_FLOAT32", encoding=ENCODINGS[encoding],
        ordering=order, coordsys=cs, meta=nib.gifti.GiftiMetaData({"AnatomicalStructurePrimary": "CortexLeft"})))
    img.add_gifti_data_array(nib.gifti.GiftiDataArray(
        faces, intent="NIFTI_INTENT_TRIANGLE", datatype="NIFTI_TYPE_INT32", encoding=ENCODINGS[encoding],
        ordering=order, meta=nib.gifti.GiftiMetaData({"TopologicalType": "Closed"})))
    for array in extra:
        img.add_gifti_data_array(array)
    return img


for encoding in ENCODINGS:
    orders = ["RowMajorOrder"] if encoding == "ASCII" else ["RowMajorOrder", "ColumnMajorOrder"]
    for order in orders:
        name = path("nib-%s-%s.surf.gii" % (encoding, order))
        nib.save(gifti_surface(encoding, order), name)
        orders_ok = [("little", name)]
        if encoding != "ASCII":
            big = name.replace(".surf.gii", "-big.surf.gii")
            open(big, "w").write(to_big_endian(open(name).read()))
            back = nib.load(big)
            check("nibabel reads the swapped file", (back.darrays[0].data == COORDS).all())
            orders_ok.append(("big", big))
        for endian, file_name in orders_ok:
            what = "GIFTI %s %s %s" % (encoding, order, endian)
            # nibabel writes ASCII floats with 6 decimals: compare with what it reads back.
            theirs = nib.load(file_name)
            if expect_surface(what, probe("surface", file_name), theirs.darrays[0].data,
                              theirs.darrays[1].data.reshape(-1, 3)):
                mark(("GIFTI surface, " + order, encoding, endian), "read")

# Scalar maps N and N x 1, label tables with and without colours.
for shape, dims in [((N,), "N"), ((N, 1), "N x 1")]:
    for encoding in ENCODINGS:
        img = nib.gifti.GiftiImage()
        img.add_gifti_data_array(nib.gifti.GiftiDataArray(CURV.reshape(shape), intent="NIFTI_INTENT_SHAPE",
                                                          datatype="NIFTI_TYPE_FLOAT32", encoding=ENCODINGS[encoding]))
        name = path("map-%d-%s.shape.gii" % (len(shape), encoding))
        nib.save(img, name)
        theirs = nib.load(name).darrays[0].data.reshape(-1).astype(np.float32)
        result = probe("values", name, N)
        if check("GIFTI map %s %s: read" % (dims, encoding), "error" not in result, result.get("error", "")):
            if check("GIFTI map %s %s: values" % (dims, encoding),
                     (np.array(result["values"], dtype=np.uint64) == bits(theirs)).all()):
                mark(("GIFTI scalar map (%s)" % dims, encoding, "little"), "read")


def label_expected(img, keys):
    by_key = {}
    for label in img.labeltable.labels:
        by_key.setdefault(label.key, label)
    expected = []
    for key in keys:
        label = by_key.get(int(key))
        if key == 0 or label is None or (label.alpha is not None and label.alpha == 0):
            expected.append(None)
        else:
            channel = [0 if c is None else int(round(c * 255)) for c in (label.red, label.green, label.blue)]
            expected.append([label.label.strip()] + channel)
    return expected


KEYS = rng.integers(0, 6, size=N).astype(np.int32)
for coloured in (True, False):
    img = nib.gifti.GiftiImage()
    for key, name in enumerate(["???", "precentral", "postcentral", "insula", "hidden"]):
        label = nib.gifti.GiftiLabel(key=key)
        if coloured:
            label.red, label.green, label.blue, label.alpha = key / 5.0, 1 - key / 5.0, 0.5, 0.0 if key == 4 else 1.0
        label.label = name
        img.labeltable.labels.append(label)
    img.add_gifti_data_array(nib.gifti.GiftiDataArray(KEYS, intent="NIFTI_INTENT_LABEL", datatype="NIFTI_TYPE_INT32",
                                                      encoding="GIFTI_ENCODING_B64GZ"))
    name = path("labels-%s.label.gii" % ("coloured" if coloured else "plain"))
    nib.save(img, name)
    result = probe("labels", name, N)
    what = "GIFTI label table %s colours" % ("with" if coloured else "without")
    if check(what, result.get("labels") == label_expected(nib.load(name), KEYS), str(result)[:300]):
        mark(("GIFTI labels (%s colours)" % ("with" if coloured else "without"), "GZipBase64Binary", "little"), "read")

# The files nibabel ships.
shipped = [("ascii.gii", "surface"), ("gzipbase64.gii", "values"),
           ("rh.shape.curv.gii", "values"), ("task.func.gii", "values"), ("label.gii", "labels"),
           ("rh.aparc.annot.gii", "labels")]
for name, kind in shipped:
    file_name = os.path.join(NIB_DATA, name)
    if not os.path.exists(file_name):
        check("nibabel's %s is there" % name, False)
        continue
    img = nib.load(file_name)
    what = "nibabel's " + name
    if kind == "surface":
        ok = expect_surface(what, probe("surface", file_name), img.darrays[0].data,
                            img.darrays[1].data.reshape(-1, 3))
    elif kind == "values":
        data = img.darrays[0].data.reshape(-1).astype(np.float32)
        result = probe("values", file_name, len(data))
        ok = check(what, "error" not in result and (np.array(result["values"], dtype=np.uint64) == bits(data)).all(),
                   result.get("error", ""))
    else:
        keys = img.darrays[0].data.reshape(-1)
        result = probe("labels", file_name, len(keys))
        ok = check(what, result.get("labels") == label_expected(img, keys), str(result)[:300])
    if ok:
        mark(("nibabel's " + name, img.darrays[0].encoding and
              {1: "ASCII", 2: "Base64Binary", 3: "GZipBase64Binary"}[img.darrays[0].encoding], "little"), "read")
# Its base64bin.gii (GIFTI_ENCODING_B64BIN, GIFTI_ENDIAN_LITTLE) holds triangles whose corners lie far past
# its 10 vertices, which nibabel does not check.
result = probe("surface", os.path.join(NIB_DATA, "base64bin.gii"))
check("nibabel's base64bin.gii is refused for its corners",
      "triangle 0 has the corner 6402, which is not one of its 10 vertices" in result.get("error", ""), str(result))
result = probe("surface", os.path.join(NIB_DATA, "external.gii"))
check("nibabel's external.gii is refused", "another file" in result.get("error", ""), str(result))

# --- files the host writes, read by nibabel ----------------------------------------------------------
SHOWN = None


def shown_colors(result):
    return np.array(result["shown"], dtype=np.uint8).reshape(-1, 3)


# A FreeSurfer surface with its curvature and labels, one vertex painted, saved as every format.
args = ["--curvature", path("lh.curv"), "--annotation", path("lh.aparc.annot"), "--paint", 7, "FF0000"]
result = probe("save", path("lh.white"), path("out.gii"), *args)
if check("save .gii", "error" not in result, result.get("error", "")):
    img = nib.load(path("out.gii"))
    ok = check(".gii: positions bit for bit", (bits(img.darrays[0].data) == bits(COORDS)).all())
    ok = check(".gii: triangles", (img.darrays[1].data == FACES).all()) and ok
    rgba = img.darrays[2].data
    ok = check(".gii: colours", img.darrays[2].intent == 2004 and (rgba[:, :3] == shown_colors(result)).all() and
               (rgba[:, 3] == 255).all()) and ok
    ok = check(".gii: encoding", all(d.encoding == 3 and d.ind_ord == 1 for d in img.darrays)) and ok
    if ok:
        mark(("GIFTI surface", "GZipBase64Binary", "little"), "written")

result = probe("save", path("lh.white"), path("out.annot"), *args)
if check("save .annot", "error" not in result, result.get("error", "")):
    expected = annot_expected(path("lh.aparc.annot"))
    expected[7] = ["FF0000", 255, 0, 0]
    if check(".annot: labels read back in nibabel", annot_expected(path("out.annot")) == expected):
        mark(("FreeSurfer annotation (new colour table)", "binary", "big"), "written")

result = probe("save", path("lh.white"), path("out.white"), *args)
if check("save FreeSurfer", "error" not in result, result.get("error", "")):
    coords, faces, meta, stamp = fsio.read_geometry(path("out.white"), read_metadata=True, read_stamp=True)
    ok = check("FreeSurfer: positions bit for bit", (bits(coords) == bits(COORDS)).all())
    ok = check("FreeSurfer: triangles", (faces == FACES).all()) and ok
    ok = check("FreeSurfer: created line", stamp.startswith("created by Talvenor on "), stamp) and ok
    ok = check("FreeSurfer: volume geometry", meta["filename"] == "orig.mgz" and
               list(meta["cras"]) == VOLUME_INFO["cras"]) and ok
    ok = check("FreeSurfer: tail byte for byte", freesurfer_tail(path("out.white")) ==
               freesurfer_tail(path("lh.white"))) and ok
    if ok:
        mark(("FreeSurfer surface", "binary", "big"), "written")

# A GIFTI surface's metadata and coordinate system written back.
nib.save(gifti_surface("Base64Binary", "RowMajorOrder"), path("meta.surf.gii"))
result = probe("save", path("meta.surf.gii"), path("meta-out.surf"))
if check("save GIFTI under another name", "error" not in result, result.get("error", "")):
    # nibabel goes by the name: it reads the file under a .gii one.
    os.replace(path("meta-out.surf"), path("meta-out.surf.gii"))
    src, out = nib.load(path("meta.surf.gii")), nib.load(path("meta-out.surf.gii"))
    ok = check("GIFTI: file metadata", dict(out.meta) == dict(src.meta), str(dict(out.meta)))
    ok = check("GIFTI: array metadata", dict(out.darrays[0].meta) == dict(src.darrays[0].meta) and
               dict(out.darrays[1].meta) == dict(src.darrays[1].meta)) and ok
    a, b = out.darrays[0].coordsys, src.darrays[0].coordsys
    ok = check("GIFTI: coordinate system", a.dataspace == b.dataspace and a.xformspace == b.xformspace and
               (a.xform == b.xform).all(), "%s vs %s" % (a, b)) and ok
    ok = check("GIFTI: positions", (bits(out.darrays[0].data) == bits(COORDS)).all()) and ok
    if ok:
        mark(("GIFTI surface (metadata, coordinate system)", "GZipBase64Binary", "little"), "written")

# --- the table ---------------------------------------------------------------------------------------
print("\n%-48s %-18s %-7s %s" % ("format", "encoding", "order", "read / written"))
for (fmt, encoding, endian), hows in sorted(table.items()):
    print("%-48s %-18s %-7s %s" % (fmt, encoding, endian,
                                   " ".join(h + " \u2713" for h in ("read", "written") if h in hows)))
if failures:
    print("\n%d failed" % len(failures))
    sys.exit(1)
print("\nall passed")
