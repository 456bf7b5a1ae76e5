// Loading and saving a cortical surface of 1,000,000 vertices and
// 2,000,000 triangles as the stand-in host does (read the file, build the
// surface, save it in the same format), against nibabel doing the same in
// one process (nibabel_load_save.py), for a FreeSurfer surface and a GIFTI
// surface in GZipBase64Binary; and the host's peak memory against the
// mesh's own size (16 bytes a vertex for position and colour, 12 a triangle).
//
//   cortical_file_bench [FOLDER] [REPEATS]
//   cortical_file_bench --case freesurfer|gifti IN OUT    (one host run)
//   cortical_file_bench --phases IN OUT                    (the run by phase)
//
// TALVENOR_BENCH_KEEP set leaves the input files in FOLDER, for a profiler.
//
// Each run is a process of its own, so that its peak memory is its own; the
// best time of REPEATS (default 3) counts. A measurement, not a test.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/files/file_system.h"
#include "host/freesurfer/freesurfer.h"
#include "host/gifti/gifti.h"
#include "host/surface/surface.h"
#include "host/surface_file/surface_file.h"

namespace {

using namespace talvenor;

constexpr int32_t columns = 1000;
constexpr int32_t rows = 1000; // 1,000,000 vertices

// A bumpy closed-looking sheet: a grid on a sphere, two triangles a cell.
Mesh sampleMesh()
{
    Mesh mesh;
    mesh.positions.reserve(static_cast<size_t>(columns) * rows);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            float theta = 3.14159265f * (static_cast<float>(r) + 0.5f) / rows;
            float phi = 6.2831853f * static_cast<float>(c) / columns;
            float radius =
                80.0f + 3.0f * std::sin(static_cast<float>(r) * 0.3f) * std::cos(static_cast<float>(c) * 0.2f);
            mesh.positions.push_back({radius * std::sin(theta) * std::cos(phi),
                radius * std::sin(theta) * std::sin(phi), radius * std::cos(theta)});
        }
    }
    for (int32_t r = 0; r + 1 < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            int32_t a = r * columns + c, b = r * columns + (c + 1) % columns;
            int32_t d = a + columns, e = b + columns;
            mesh.triangles.push_back({a, d, b});
            mesh.triangles.push_back({b, d, e});
        }
    }
    // To two million triangles.
    for (int32_t i = 0; mesh.triangles.size() < 2000000; ++i) {
        mesh.triangles.push_back(mesh.triangles[static_cast<size_t>(i)]);
    }
    return mesh;
}

bool writeInputs(const std::string& folder)
{
    Mesh mesh = sampleMesh();
    std::string error;
    auto write = [&](const std::string& name, const std::function<bool(const ByteSink&)>& contents) {
        return writeFileSafely(
            folder + "/" + name,
            [&](OutputFile& file) {
                return contents([&](const char* data, size_t size) { return file.write(data, size); });
            },
            error);
    };
    std::string tail = std::string("\0\0\0\x02\0\0\0\0\0\0\0\x14", 12) +
                       "valid = 1  # volume info valid\nfilename = orig.mgz\nvolume = 256 256 256\n"
                       "voxelsize = 1 1 1\nxras   = -1 0 0\nyras   = 0 0 -1\nzras   = 0 1 0\ncras   = 0 0 0\n";
    return write("bench.white", [&](const ByteSink& sink) {
        return writeFreeSurferSurface(mesh, "created by bench", tail, sink);
    }) && write("bench.surf.gii", [&](const ByteSink& sink) {
        return writeGiftiSurface(
            mesh,
            [](size_t) {
                return Rgb8 {200, 180, 160};
            },
            GiftiKept {}, sink);
    });
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int runCase(const std::string& in, const std::string& out)
{
    auto start = std::chrono::steady_clock::now();
    SurfaceFile file;
    std::string error;
    bool ok = readSurfaceFile(in, file, error);
    if (ok) {
        Surface surface = surfaceFromFile(std::move(file), in);
        ok = saveSurface(surface, out, error);
    }
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
    }
    std::printf("%.6f\n", since(start));
    return ok ? 0 : 1;
}

// The time of `run`, best of five.
template <class Run> double bestOf(Run run)
{
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, since(start));
    }
    return best;
}

// A load and a save split into their parts, each timed in this process:
// the reads alone, the load (the reads and the parsing, swapping and
// checking), the parsing alone from bytes in memory, building the surface,
// encoding the save into nothing, the save without writing it through to
// the disk (the benchmark replaces the system's sync calls, as tests do),
// and the save as the host makes it.
int runPhases(const std::string& in, const std::string& out)
{
    std::vector<char> whole;
    double reads = bestOf([&] {
        std::FILE* file = std::fopen(in.c_str(), "rb");
        std::vector<char> block(1 << 20);
        whole.clear();
        size_t got = 0;
        while (file != nullptr && (got = std::fread(block.data(), 1, block.size(), file)) > 0) {
            whole.insert(whole.end(), block.data(), block.data() + got);
        }
        if (file != nullptr) {
            std::fclose(file);
        }
    });
    std::string error;
    bool ok = true;
    double load = bestOf([&] {
        SurfaceFile file;
        ok = ok && readSurfaceFile(in, file, error);
    });
    double parse = bestOf([&] {
        SurfaceFile file;
        ok = ok && parseSurface(std::string_view(whole.data(), whole.size()), file, error);
    });
    SurfaceFile file;
    ok = ok && readSurfaceFile(in, file, error);
    Surface surface;
    double build = 1e30;
    for (int i = 0; i < 5; ++i) {
        SurfaceFile copy = file;
        auto start = std::chrono::steady_clock::now();
        surface = surfaceFromFile(std::move(copy), in);
        build = std::min(build, since(start));
    }
    SaveFormat format = saveFormatOf(out, surface.origin.format);
    VertexLabels labels;
    double encode = bestOf([&] {
        ShownColors shown(surface);
        SurfaceToSave save {surface.mesh, shown, labels, surface.origin};
        ok = ok && writeSurface(format, save, [](const char*, size_t) { return true; });
    });
    FileCalls durable = fileCalls();
    fileCalls().sync = [](std::FILE* f) { return std::fflush(f); };
    fileCalls().syncFolder = [](const std::string&, std::string&) { return true; };
    double unsynced = bestOf([&] { ok = ok && saveSurface(surface, out, error); });
    fileCalls() = durable;
    double saved = bestOf([&] { ok = ok && saveSurface(surface, out, error); });
    std::remove(out.c_str());
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("  by phase, in one process (best of 5):\n"
                "    reads %.3f s; load %.3f s (parse, swap and check from memory %.3f s); build %.3f s\n"
                "    save %.3f s: encode %.3f s, write %.3f s, sync %.3f s\n"
                "    load + build + save: %.3f s with the sync, %.3f s without\n",
        reads, load, parse, build, saved, encode, std::max(0.0, unsynced - encode), std::max(0.0, saved - unsynced),
        load + build + saved, load + build + unsynced);
    return 0;
}

// In a forked child: becomes `command` (its first word a path), or ends 127.
[[noreturn]] void execCommand(const std::vector<std::string>& command)
{
    std::vector<char*> args;
    for (const std::string& a : command) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Runs `command` with this process's output; true when it succeeds.
bool runChild(const std::vector<std::string>& command)
{
    pid_t child = fork();
    if (child == 0) {
        execCommand(command);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Measure {
    double seconds = 1e30;
    long peakKiB = 0;
};

// Runs `argv` `repeats` times, each a process whose first output is its
// seconds (and, from nibabel, its peak in KiB).
bool measure(const std::vector<std::string>& command, const std::string& out, int repeats, Measure& result)
{
    for (int i = 0; i < repeats; ++i) {
        int channel[2];
        if (pipe(channel) != 0) {
            return false;
        }
        pid_t child = fork();
        if (child == 0) {
            dup2(channel[1], STDOUT_FILENO);
            close(channel[0]);
            execCommand(command);
        }
        close(channel[1]);
        // All the child writes, to its end.
        char text[128] = {};
        ssize_t got = 0;
        for (;;) {
            ssize_t part = read(channel[0], text + got, sizeof text - 1 - static_cast<size_t>(got));
            if (part > 0) {
                got += part;
            } else if (part == 0 || errno != EINTR || got == static_cast<ssize_t>(sizeof text - 1)) {
                break;
            }
        }
        close(channel[0]);
        int status = 0;
        struct rusage usage;
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            got <= 0) {
            return false;
        }
        result.seconds = std::min(result.seconds, std::atof(text));
        result.peakKiB = std::max(result.peakKiB, usage.ru_maxrss);
        std::remove(out.c_str());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--case") == 0) {
        return runCase(argv[3], argv[4]);
    }
    if (argc == 4 && std::strcmp(argv[1], "--phases") == 0) {
        return runPhases(argv[2], argv[3]);
    }
    std::string folder = argc > 1 ? argv[1] : "/tmp";
    int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!writeInputs(folder)) {
        std::fprintf(stderr, "cannot write the inputs into %s\n", folder.c_str());
        return 1;
    }
    std::string script = std::string(TALVENOR_BENCH_SOURCE) + "/nibabel_load_save.py";
    double meshKiB = (16.0 * columns * rows + 12.0 * 2000000) / 1024.0;
    std::printf(
        "%-44s %10s %10s %9s  goal\n", "load + save, 1M vertices, 2M triangles", "host (s)", "nibabel (s)", "ratio");
    for (const char* kind : {"freesurfer", "gifti"}) {
        std::string in = folder + (std::strcmp(kind, "freesurfer") == 0 ? "/bench.white" : "/bench.surf.gii");
        std::string out = folder + (std::strcmp(kind, "freesurfer") == 0 ? "/bench-out.white" : "/bench-out.gii");
        Measure host, nibabel;
        bool hostOk = measure({argv[0], "--case", kind, in, out}, out, repeats, host);
        bool nibabelOk = measure({TALVENOR_BENCH_PYTHON, script, kind, in, out}, out, repeats, nibabel);
        const char* name = std::strcmp(kind, "freesurfer") == 0 ? "FreeSurfer surface" : "GIFTI GZipBase64Binary";
        if (!hostOk) {
            std::printf("%-44s host run failed\n", name);
            continue;
        }
        if (!nibabelOk) {
            std::printf(
                "%-44s %10.3f %10s %9s  (nibabel could not run: python3-nibabel)\n", name, host.seconds, "-", "-");
        } else {
            std::printf("%-44s %10.3f %10.3f %9.3f  <= 0.5\n", name, host.seconds, nibabel.seconds,
                host.seconds / nibabel.seconds);
        }
        std::printf("%-44s %10.3f %21s  <= 1.5  (host peak %.0f MiB, mesh %.0f MiB)\n",
            (std::string("  peak memory / mesh, ") + kind).c_str(), static_cast<double>(host.peakKiB) / meshKiB, "",
            static_cast<double>(host.peakKiB) / 1024.0, meshKiB / 1024.0);
        std::fflush(stdout);
        if (!runChild({argv[0], "--phases", in, out})) {
            std::printf("  (the run by phase failed)\n");
        }
    }
    if (std::getenv("TALVENOR_BENCH_KEEP") != nullptr) {
        return 0;
    }
    std::remove((folder + "/bench.white").c_str());
    std::remove((folder + "/bench.surf.gii").c_str());
    return 0;
}
