// Loading and saving a large surface as the stand-in host does (read the
// PLY file, build the surface, save it), against a plain read and write of
// the same bytes, and the peak memory of each against the mesh's own size.
//
//   ply_file_bench [FOLDER] [REPEATS] [--keep]
//
// Writes a binary little-endian PLY file of 5,000,000 vertices and
// 10,000,000 triangles into FOLDER (default: the temporary folder), then
// runs each case REPEATS times (default 3), each run a process of its own
// (this program again), so that its peak memory is its own. Prints the best
// time of each, their ratio, and the peak resident memory against the mesh's
// size (16 bytes a vertex for position and colour, 12 bytes a triangle).
// --keep leaves the input file behind, for a profiler:
//   ply_file_bench --case host|plain IN OUT
// A measurement, not a test: nothing fails on a slow machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/files/file_system.h"
#include "host/ply/ply.h"
#include "host/surface/surface.h"

namespace {

using namespace talvenor;

constexpr int32_t gridColumns = 2000;
constexpr int32_t gridRows = 2500; // 5,000,000 vertices
constexpr size_t triangleCount = 10000000;

// `mesh` as binary little-endian PLY without colours.
bool writeUncolored(const Mesh& mesh, OutputFile& file)
{
    std::string header =
        "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(mesh.positions.size()) +
        "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
        std::to_string(mesh.triangles.size()) + "\nproperty list uchar int vertex_indices\nend_header\n";
    bool ok = file.write(header.data(), header.size()) &&
              file.write(mesh.positions.data(), mesh.positions.size() * sizeof(Vec3));
    for (const Triangle& t : mesh.triangles) {
        const char three = 3;
        ok = ok && file.write(&three, 1) && file.write(t.data(), sizeof t);
    }
    return ok;
}

// A bumpy grid, coloured or not; the triangles of the grid (9,990,002) and
// as many again from its start to make ten million.
bool writeInput(const std::string& path, bool colored)
{
    Mesh mesh;
    mesh.positions.reserve(static_cast<size_t>(gridColumns) * gridRows);
    for (int32_t r = 0; r < gridRows; ++r) {
        for (int32_t c = 0; c < gridColumns; ++c) {
            float x = static_cast<float>(c), y = static_cast<float>(r);
            mesh.positions.push_back({x, y, static_cast<float>((c * 7 + r * 13) % 17) * 0.25f});
        }
    }
    mesh.triangles.reserve(triangleCount);
    for (int32_t r = 0; r + 1 < gridRows; ++r) {
        for (int32_t c = 0; c + 1 < gridColumns; ++c) {
            int32_t v = r * gridColumns + c;
            mesh.triangles.push_back({v, v + 1, v + gridColumns});
            mesh.triangles.push_back({v + 1, v + gridColumns + 1, v + gridColumns});
        }
    }
    for (size_t t = 0; mesh.triangles.size() < triangleCount; ++t) {
        mesh.triangles.push_back(mesh.triangles[t]);
    }
    std::string error;
    bool ok = colored ? writePlyFile(
                            path, mesh,
                            [](size_t v) {
                                return Rgb8 {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                    static_cast<uint8_t>(v >> 16)};
                            },
                            error)
                      : writeFileSafely(
                            path, [&](OutputFile& file) { return writeUncolored(mesh, file); }, error);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
    }
    return ok;
}

// The baseline: the file's bytes read whole, then written whole.
bool plainCopy(const std::string& in, const std::string& out)
{
    std::FILE* source = std::fopen(in.c_str(), "rb");
    if (source == nullptr) {
        return false;
    }
    std::fseek(source, 0, SEEK_END);
    long size = std::ftell(source);
    std::fseek(source, 0, SEEK_SET);
    std::vector<char> bytes(static_cast<size_t>(size));
    bool ok = std::fread(bytes.data(), 1, bytes.size(), source) == bytes.size();
    std::fclose(source);
    std::FILE* target = std::fopen(out.c_str(), "wb");
    if (!ok || target == nullptr) {
        return false;
    }
    ok = std::fwrite(bytes.data(), 1, bytes.size(), target) == bytes.size();
    return std::fclose(target) == 0 && ok;
}

// Seconds since `start`.
double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the host does with --surface and a save; `parts` gets the seconds of
// reading, building the surface and saving.
bool hostLoadAndSave(const std::string& in, const std::string& out, double parts[3])
{
    auto start = std::chrono::steady_clock::now();
    PlyMesh ply;
    std::string error;
    if (!readPlyFile(in, ply, error)) {
        std::fprintf(stderr, "cannot read %s: %s\n", in.c_str(), error.c_str());
        return false;
    }
    parts[0] = since(start);
    Surface surface = surfaceFromPly(std::move(ply), in);
    parts[1] = since(start) - parts[0];
    if (!saveSurface(surface, out, error)) {
        std::fprintf(stderr, "cannot save %s: %s\n", out.c_str(), error.c_str());
        return false;
    }
    parts[2] = since(start) - parts[0] - parts[1];
    return true;
}

// One case in this process: prints the seconds it took (and, for the host,
// those of its parts).
int runCase(const std::string& which, const std::string& in, const std::string& out)
{
    auto start = std::chrono::steady_clock::now();
    double parts[3] = {0, 0, 0};
    bool ok = which == "plain" ? plainCopy(in, out) : hostLoadAndSave(in, out, parts);
    std::printf("%.6f read %.3f s, build %.3f s, save %.3f s\n", since(start), parts[0], parts[1], parts[2]);
    return ok ? 0 : 1;
}

struct Measure {
    double seconds = 1e30;
    long peakKiB = 0;
    std::string parts; // of the fastest run
};

// Runs one case as a process of its own, `repeats` times: the best time and
// the largest peak.
bool measure(const char* self, const std::string& which, const std::string& in, const std::string& out, int repeats,
    Measure& result)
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
            execl(self, self, "--case", which.c_str(), in.c_str(), out.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(channel[1]);
        char text[64] = {};
        ssize_t got = read(channel[0], text, sizeof text - 1);
        close(channel[0]);
        int status = 0;
        struct rusage usage;
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            got <= 0) {
            return false;
        }
        double seconds = std::atof(text);
        if (seconds < result.seconds) {
            result.seconds = seconds;
            const char* space = std::strchr(text, ' ');
            result.parts = space != nullptr ? std::string(space + 1) : std::string();
            if (!result.parts.empty() && result.parts.back() == '\n') {
                result.parts.pop_back();
            }
        }
        result.peakKiB = std::max(result.peakKiB, usage.ru_maxrss);
        std::remove(out.c_str());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--case") == 0) {
        return runCase(argv[2], argv[3], argv[4]);
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = argc > 1 ? argv[1] : tmp != nullptr ? tmp : "/tmp";
    int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::string in = folder + "/ply_file_bench-in.ply";
    std::string plainIn = folder + "/ply_file_bench-uncoloured.ply";
    std::string out = folder + "/ply_file_bench-out.ply";
    std::printf("writing %s ...\n", in.c_str());
    std::fflush(stdout);
    if (!writeInput(in, true) || !writeInput(plainIn, false)) {
        return 1;
    }
    Measure plain, host, uncolored;
    bool ok = measure("/proc/self/exe", "plain", in, out, repeats, plain) &&
              measure("/proc/self/exe", "host", in, out, repeats, host) &&
              measure("/proc/self/exe", "host", plainIn, out, repeats, uncolored);
    if (!(argc > 3 && std::strcmp(argv[3], "--keep") == 0)) {
        std::remove(in.c_str());
        std::remove(plainIn.c_str());
    }
    if (!ok) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    double meshMiB = (16.0 * gridColumns * gridRows + 12.0 * triangleCount) / (1024.0 * 1024.0);
    std::printf(
        "mesh: %d vertices, %zu triangles, %.1f MiB of its own\n", gridColumns * gridRows, triangleCount, meshMiB);
    std::printf("plain read+write: %.3f s, peak %.1f MiB\n", plain.seconds, static_cast<double>(plain.peakKiB) / 1024);
    std::printf("host load+save:   %.3f s (%s), peak %.1f MiB\n", host.seconds, host.parts.c_str(),
        static_cast<double>(host.peakKiB) / 1024);
    std::printf("time ratio host / plain: %.2f (goal <= 3)\n", host.seconds / plain.seconds);
    std::printf("peak memory / mesh size: %.2f (goal <= 1.5)\n", static_cast<double>(host.peakKiB) / 1024 / meshMiB);
    // Without colours in the file every vertex shows its curvature colour,
    // which the save then works out.
    std::printf("without colours (curvature worked out at the save): %.3f s (%s), ratio %.2f, peak %.2f x the mesh\n",
        uncolored.seconds, uncolored.parts.c_str(), uncolored.seconds / plain.seconds,
        static_cast<double>(uncolored.peakKiB) / 1024 / meshMiB);
    return 0;
}
