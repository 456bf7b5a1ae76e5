#!/usr/bin/env python3
"""Loading, saving and a whole scripted session of the stand-in host on large
surfaces, beside the page-cache floors and beside Open3D, in one run.

    surface_files_bench.py BUILD [--baseline BUILD] [--folder DIR] [--sizes N,N]
                           [--repeats R] [--no-open3d]

BUILD is a `bench` build tree (build/bench): its bench/ply_file_bench,
Talvenor.exe and Chromira.so are used. --baseline gives a second build tree
(the code before a change) whose host cases run beside, so that both appear
in one table. Every case runs R times (default 5), each as a process of its
own; a time is the median, a peak memory the largest ru_maxrss. The input
files are written into DIR (default: $TMPDIR or /tmp) and removed at the end.

The floors: `map` maps the file and touches each page, `fill` writes new
memory of the mesh's size once, `write` writes the output's size with
write(); their sum is what a load+save cannot go below. The mesh's size is
16 bytes a vertex (position and colour value) and 12 a triangle.

A measurement, not a test: nothing fails on a slow machine.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

OPEN3D = r"""
import sys, time
import open3d as o3d
start = time.perf_counter()
mesh = o3d.io.read_triangle_mesh(sys.argv[1])
read = time.perf_counter() - start
if len(mesh.vertices) == 0:
    sys.exit("open3d read no vertices")
if not o3d.io.write_triangle_mesh(sys.argv[2], mesh, write_ascii=False, compressed=False, print_progress=False):
    sys.exit("open3d could not write")
print(time.perf_counter() - start, read)
"""


def run(command, cwd=None):
    """Runs `command`; (wall seconds, peak KiB, its output)."""
    start = time.perf_counter()
    proc = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    out, err = proc.communicate()
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({proc.returncode}): {err.strip()[-400:]}")
    return wall, out


def measured(command, repeats, cwd=None):
    """Median wall seconds, largest peak MiB and the outputs of `repeats` runs."""
    walls, peaks, outs = [], [], []
    for _ in range(repeats):
        read_end, write_end = os.pipe()
        start = time.perf_counter()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(read_end)
                if cwd:
                    os.chdir(cwd)
                devnull = os.open(os.devnull, os.O_RDWR)
                os.dup2(devnull, 0)
                os.dup2(write_end, 1)
                os.execv(command[0], command)
            finally:
                os._exit(127)
        os.close(write_end)
        chunks = []
        while True:
            chunk = os.read(read_end, 65536)
            if not chunk:
                break
            chunks.append(chunk)
        os.close(read_end)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            raise RuntimeError(f"{' '.join(command)} failed (status {status})")
        walls.append(wall)
        peaks.append(usage.ru_maxrss / 1024.0)
        outs.append(b"".join(chunks).decode())
    return statistics.median(walls), max(peaks), outs


def inner_seconds(outs, field=0):
    """Median of the seconds the runs printed first (or in column `field`)."""
    return statistics.median(float(o.split()[field]) for o in outs)


def parts_of(outs):
    """The parts printed by the run of median time."""
    ranked = sorted(outs, key=lambda o: float(o.split()[0]))
    return " ".join(ranked[len(ranked) // 2].split()[1:])


def host_cases(build, inp, folder, vertices, repeats, label, durable):
    bench = os.path.join(build, "bench", "ply_file_bench")
    out = os.path.join(folder, f"out-{label}.ply")
    png = os.path.join(folder, f"view-{label}.png")
    res = {}
    cases = [("load", ""), ("load-save", out), ("load-draw", png)]
    if durable:
        cases.append(("load-save-undurable", out))
    for case, target in cases:
        cmd = [bench, "case", case, inp] + ([target] if target else [])
        wall, peak, outs = measured(cmd, repeats)
        res[case] = (inner_seconds(outs), peak, parts_of(outs))
        for f in (out, png):
            if os.path.exists(f):
                os.remove(f)
    # The whole scripted session: load, paint a tenth of the vertices red,
    # the redraw the plug-in asks for, save under a new name.
    session = os.path.join(folder, f"session-{label}")
    os.makedirs(session, exist_ok=True)
    with open(os.path.join(session, "answers.txt"), "w") as f:
        f.write(f"1\n0\n{vertices // 10}\nFF0000\ny\nsaved.ply\n")
    cmd = [os.path.join(build, "Talvenor.exe"), "--surface", inp, "--answers", "answers.txt", "--runs", "1",
           "--snapshot", "view.png", "--plugin", os.path.join(build, "Chromira.so")]
    wall, peak, _ = measured(cmd, repeats, cwd=session)
    res["session"] = (wall, peak, "")
    for name in os.listdir(session):
        os.remove(os.path.join(session, name))
    os.rmdir(session)
    return res


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--baseline")
    ap.add_argument("--folder", default=os.environ.get("TMPDIR", "/tmp"))
    ap.add_argument("--sizes", default="1000000,5000000")
    ap.add_argument("--ascii-size", type=int, default=1000000)
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--no-open3d", action="store_true")
    args = ap.parse_args()
    builds = [("new", os.path.abspath(args.build))] + (
        [("today", os.path.abspath(args.baseline))] if args.baseline else [])
    bench = os.path.join(builds[0][1], "bench", "ply_file_bench")
    folder = tempfile.mkdtemp(prefix="surface-files-bench-", dir=args.folder)
    # Debian's python3-open3d is for Debian's own Python, which another
    # Python on the path may hide.
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    have_open3d = not args.no_open3d and subprocess.run(
        [python, "-c", "import open3d"], capture_output=True).returncode == 0
    if not have_open3d:
        print("Open3D is not there (Debian python3-open3d): its rows are left out", flush=True)
    rows = []  # (size, measure, {label: text}, goal)

    def row(size, measure, values, goal=""):
        rows.append((size, measure, values, goal))
        print(f"  {size:>4} {measure:58} " + "  ".join(f"{k}: {v}" for k, v in values.items()) +
              (f"   goal {goal}" if goal else ""), flush=True)

    try:
        for size in [int(s) for s in args.sizes.split(",") if s]:
            name = f"{size // 1000000}M" if size >= 1000000 else f"{size // 1000}K"
            inp = os.path.join(folder, f"in-{name}.ply")
            _, out = run([bench, "write", inp, str(size), "binary"])
            vertices, triangles = (int(x) for x in out.split())
            mesh_mib = (16 * vertices + 12 * triangles) / 2**20
            print(f"{name}: {vertices} vertices, {triangles} triangles, mesh {mesh_mib:.1f} MiB, "
                  f"file {os.path.getsize(inp) / 1e6:.0f} MB", flush=True)
            floors = {}
            for case in ("map", "fill", "write"):
                _, _, outs = measured([bench, "case", case, inp, os.path.join(folder, "floor.out")], args.repeats)
                floors[case] = inner_seconds(outs)
            if os.path.exists(os.path.join(folder, "floor.out")):
                os.remove(os.path.join(folder, "floor.out"))
            floor = sum(floors.values())
            row(name, "floor: map+touch / fill / write (s)",
                {"": f"{floors['map']:.3f} / {floors['fill']:.3f} / {floors['write']:.3f} = {floor:.3f}"})
            o3d = None
            if have_open3d:
                o3d_out = os.path.join(folder, "open3d-out.ply")
                wall, peak, outs = measured([python, "-c", OPEN3D, inp, o3d_out], args.repeats)
                o3d = (inner_seconds(outs), wall, peak)
                os.remove(o3d_out)
                row(name, "Open3D load+save in process / whole process (s)",
                    {"": f"{o3d[0]:.3f} / {o3d[1]:.3f}, peak {o3d[2] / mesh_mib:.2f}x the mesh"})
            # The build under test writes its saves through to the disk; the
            # cost of that is measured beside (not in a baseline build).
            results = {label: host_cases(build, inp, folder, vertices, args.repeats, label, label == "new")
                       for label, build in builds}
            labels = [label for label, _ in reversed(builds)]
            row(name, "host load (s) [parts]",
                {l: f"{results[l]['load'][0]:.3f} [{results[l]['load'][2]}]" for l in labels})
            row(name, "host load+save (s) [parts]",
                {l: f"{results[l]['load-save'][0]:.3f} [{results[l]['load-save'][2]}]" for l in labels})
            row(name, "host load+draw+png (s) [parts]",
                {l: f"{results[l]['load-draw'][0]:.3f} [{results[l]['load-draw'][2]}]" for l in labels})
            undurable = results["new"]["load-save-undurable"][0]
            row(name, "durable save: load+save / the same not written through (s)",
                {"new": f"{results['new']['load-save'][0]:.3f} / {undurable:.3f}: "
                        f"+{results['new']['load-save'][0] - undurable:.3f} s"})
            row(name, "whole scripted session, Talvenor.exe (s)",
                {l: f"{results[l]['session'][0]:.3f}" for l in labels})
            row(name, "floor / load+save", {l: f"{floor / results[l]['load-save'][0]:.2f}" for l in labels}, ">= 0.40")
            if o3d:
                row(name, "load+save / Open3D's load+save",
                    {l: f"{results[l]['load-save'][0] / o3d[0]:.3f}" for l in labels}, "<= 0.12")
                row(name, "session / Open3D's whole process",
                    {l: f"{results[l]['session'][0] / o3d[1]:.3f}" for l in labels}, "<= 0.2")
            row(name, "peak memory / mesh: load, load+save, load+draw",
                {l: ", ".join(f"{results[l][c][1] / mesh_mib:.2f}" for c in ("load", "load-save", "load-draw"))
                 for l in labels})
            row(name, "peak memory / mesh: session", {l: f"{results[l]['session'][1] / mesh_mib:.2f}" for l in labels},
                "<= 1.3")
            os.remove(inp)
        if args.ascii_size:
            size = args.ascii_size
            name = f"{size // 1000000}M ascii"
            inp = os.path.join(folder, "in-ascii.ply")
            run([bench, "write", inp, str(size), "ascii"])
            _, _, outs = measured([bench, "case", "from-chars", inp], args.repeats)
            floor = inner_seconds(outs)
            loads = {}
            for label, build in reversed(builds):
                _, _, outs = measured([os.path.join(build, "bench", "ply_file_bench"), "case", "load", inp],
                                      args.repeats)
                loads[label] = inner_seconds(outs)
            print(f"{name}: file {os.path.getsize(inp) / 1e6:.0f} MB", flush=True)
            row(name, "from_chars pass over the bytes (s)", {"": f"{floor:.3f}"})
            row(name, "host load (s)", {l: f"{t:.3f}" for l, t in loads.items()})
            row(name, "host load / from_chars pass", {l: f"{t / floor:.2f}" for l, t in loads.items()}, "<= 1.5")
            os.remove(inp)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
