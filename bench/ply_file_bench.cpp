// The pieces of the surface-file benchmark (bench/surface_files_bench.py
// runs them, each as a process of its own so that its peak memory is its
// own):
//
//   ply_file_bench write FILE VERTICES binary|ascii
//       writes a bumpy grid of VERTICES vertices (uchar colours) and twice
//       as many triangles as a PLY file
//   ply_file_bench case CASE IN [OUT]
//       runs one case once and prints its seconds (the host's cases also
//       the seconds of their parts):
//       load        readPlyFile and surfaceFromPly, as --surface does
//       load-save   the same, then saveSurface to OUT
//       load-save-undurable  the same, the save not written through to the
//                   disk (no fdatasync nor fsync of the folder): what the
//                   durable save costs is the difference
//       load-draw   the load, then the view drawn (800x600) and written
//                   as a PNG to OUT, as a redraw does
//       map         the floor of reading: IN mapped and one byte of each
//                   page touched
//       fill        the floor of filling the host's arrays: new memory of
//                   the mesh's size (that of IN's counts) written once
//       write       the floor of saving: write() of OUT's size from memory
//       from-chars  the floor of reading ascii: IN mapped and every value
//                   read once with std::from_chars
// A measurement, not a test: nothing fails on a slow machine.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/files/file_system.h"
#include "host/ply/ply.h"
#include "host/surface/render.h"
#include "host/surface/surface.h"

namespace {

using namespace talvenor;

// Seconds since `start`.
double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A bumpy grid of about `vertices` vertices, 2 triangles a vertex (the grid's
// and, to make up the count, some of them again).
Mesh gridMesh(size_t vertices)
{
    size_t columns = 1000;
    size_t rows = (vertices + columns - 1) / columns;
    Mesh mesh;
    mesh.positions.reserve(columns * rows);
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c) {
            mesh.positions.push_back({static_cast<float>(c), static_cast<float>(r),
                static_cast<float>((c * 7 + r * 13) % 17) * 0.25f + static_cast<float>(c % 3) * 0.01f});
        }
    }
    size_t triangles = 2 * mesh.positions.size();
    mesh.triangles.reserve(triangles);
    for (size_t r = 0; r + 1 < rows; ++r) {
        for (size_t c = 0; c + 1 < columns; ++c) {
            int32_t v = static_cast<int32_t>(r * columns + c);
            int32_t below = v + static_cast<int32_t>(columns);
            mesh.triangles.push_back({v, v + 1, below});
            mesh.triangles.push_back({v + 1, below + 1, below});
        }
    }
    for (size_t t = 0; mesh.triangles.size() < triangles; ++t) {
        mesh.triangles.push_back(mesh.triangles[t]);
    }
    return mesh;
}

Rgb8 colorOfVertex(size_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}

bool writeAscii(const Mesh& mesh, OutputFile& file)
{
    std::string text = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(mesh.positions.size()) +
                       "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
                       "property uchar green\nproperty uchar blue\nelement face " +
                       std::to_string(mesh.triangles.size()) + "\nproperty list uchar int vertex_indices\nend_header\n";
    char line[160];
    for (size_t v = 0; v < mesh.positions.size(); ++v) {
        const Vec3& p = mesh.positions[v];
        Rgb8 c = colorOfVertex(v);
        int n = std::snprintf(line, sizeof line, "%.9g %.9g %.9g %u %u %u\n", static_cast<double>(p.x),
            static_cast<double>(p.y), static_cast<double>(p.z), c.red, c.green, c.blue);
        text.append(line, static_cast<size_t>(n));
        if (text.size() > (1 << 20) && !file.write(text.data(), text.size())) {
            return false;
        }
        if (text.size() > (1 << 20)) {
            text.clear();
        }
    }
    for (const Triangle& t : mesh.triangles) {
        int n = std::snprintf(line, sizeof line, "3 %d %d %d\n", t[0], t[1], t[2]);
        text.append(line, static_cast<size_t>(n));
        if (text.size() > (1 << 20)) {
            if (!file.write(text.data(), text.size())) {
                return false;
            }
            text.clear();
        }
    }
    return file.write(text.data(), text.size());
}

int writeInput(const std::string& path, size_t vertices, bool ascii)
{
    Mesh mesh = gridMesh(vertices);
    std::string error;
    bool ok = ascii ? writeFileSafely(
                          path, [&](OutputFile& file) { return writeAscii(mesh, file); }, error)
                    : writePlyFile(path, mesh, colorOfVertex, error);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    std::printf("%zu %zu\n", mesh.positions.size(), mesh.triangles.size());
    return 0;
}

// The file mapped whole, or null.
const char* mapFile(const std::string& path, size_t& size)
{
    int fd = open(path.c_str(), O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        return nullptr;
    }
    size = static_cast<size_t>(info.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    return map == MAP_FAILED ? nullptr : static_cast<const char*>(map);
}

// The vertex and face counts of the header at `data`.
bool headerCounts(const char* data, size_t size, size_t& vertices, size_t& faces)
{
    std::string head(data, std::min<size_t>(size, 4096));
    size_t v = head.find("element vertex "), f = head.find("element face ");
    if (v == std::string::npos || f == std::string::npos) {
        return false;
    }
    vertices = std::strtoull(head.c_str() + v + 15, nullptr, 10);
    faces = std::strtoull(head.c_str() + f + 13, nullptr, 10);
    return true;
}

double mapAndTouch(const std::string& in, unsigned& sum)
{
    auto start = std::chrono::steady_clock::now();
    size_t size = 0;
    const char* data = mapFile(in, size);
    if (data == nullptr) {
        return -1;
    }
    for (size_t at = 0; at < size; at += 4096) {
        sum += static_cast<unsigned char>(data[at]);
    }
    munmap(const_cast<char*>(data), size);
    return since(start);
}

double fillMesh(const std::string& in, unsigned& sum)
{
    size_t size = 0, vertices = 0, faces = 0;
    const char* data = mapFile(in, size);
    if (data == nullptr || !headerCounts(data, size, vertices, faces)) {
        return -1;
    }
    munmap(const_cast<char*>(data), size);
    // Positions, colour values and triangles, as the host keeps them.
    size_t bytes = vertices * 16 + faces * 12;
    auto start = std::chrono::steady_clock::now();
    char* mesh = static_cast<char*>(std::malloc(bytes));
    if (mesh == nullptr) {
        return -1;
    }
    std::memset(mesh, 1, bytes);
    sum += static_cast<unsigned char>(mesh[bytes / 2]);
    double seconds = since(start);
    std::free(mesh);
    return seconds;
}

double writeOut(const std::string& in, const std::string& out)
{
    // The output of a save is as large as a binary input of the same mesh.
    struct stat info;
    if (stat(in.c_str(), &info) != 0) {
        return -1;
    }
    std::vector<char> bytes(static_cast<size_t>(info.st_size), 'p');
    auto start = std::chrono::steady_clock::now();
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return -1;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(put);
    }
    close(fd);
    return since(start);
}

// Every value after the header read once with std::from_chars: floats for
// the vertices, whole numbers for the faces.
double fromCharsPass(const std::string& in, unsigned& sum)
{
    auto start = std::chrono::steady_clock::now();
    size_t size = 0, vertices = 0, faces = 0;
    const char* data = mapFile(in, size);
    if (data == nullptr || !headerCounts(data, size, vertices, faces)) {
        return -1;
    }
    const char* end = data + size;
    const char* at = static_cast<const char*>(memmem(data, size, "end_header\n", 11)) + 11;
    double total = 0;
    size_t lines = 0;
    while (at < end) {
        while (at < end && (*at == ' ' || *at == '\n')) {
            lines += *at == '\n';
            ++at;
        }
        if (at == end) {
            break;
        }
        if (lines < vertices) {
            double value = 0;
            at = std::from_chars(at, end, value).ptr;
            total += value;
        } else {
            long long value = 0;
            at = std::from_chars(at, end, value).ptr;
            total += static_cast<double>(value);
        }
    }
    sum += static_cast<unsigned>(total);
    munmap(const_cast<char*>(data), size);
    return since(start);
}

// The host's own cases: `parts` gets the seconds of each step.
bool hostCase(const std::string& which, const std::string& in, const std::string& out, std::string& parts)
{
    auto start = std::chrono::steady_clock::now();
    PlyMesh ply;
    std::string error;
    if (!readPlyFile(in, ply, error)) {
        std::fprintf(stderr, "cannot read %s: %s\n", in.c_str(), error.c_str());
        return false;
    }
    double read = since(start);
    Surface surface = surfaceFromPly(std::move(ply), in);
    double built = since(start);
    char text[200];
    std::snprintf(text, sizeof text, "read %.3f build %.3f", read, built - read);
    parts = text;
    if (which == "load-save-undurable") {
        fileCalls().sync = [](std::FILE* file) { return std::fflush(file); };
        fileCalls().syncFolder = [](const std::string&, std::string&) { return true; };
    }
    if (which == "load-save" || which == "load-save-undurable") {
        if (!saveSurface(surface, out, error)) {
            std::fprintf(stderr, "cannot save %s: %s\n", out.c_str(), error.c_str());
            return false;
        }
        std::snprintf(text, sizeof text, " save %.3f", since(start) - built);
        parts += text;
    } else if (which == "load-draw") {
        View view;
        view.center = surface.center;
        view.rotationDegrees = {20, -30, 0};
        Image image = drawSurface(surface, view);
        double drawn = since(start);
        if (!writePng(out, image, error)) {
            std::fprintf(stderr, "cannot write %s: %s\n", out.c_str(), error.c_str());
            return false;
        }
        std::snprintf(text, sizeof text, " draw %.3f png %.3f", drawn - built, since(start) - drawn);
        parts += text;
    }
    return true;
}

int runCase(const std::string& which, const std::string& in, const std::string& out)
{
    unsigned sum = 0;
    double seconds = -1;
    std::string parts;
    if (which == "map") {
        seconds = mapAndTouch(in, sum);
    } else if (which == "fill") {
        seconds = fillMesh(in, sum);
    } else if (which == "write") {
        seconds = writeOut(in, out);
    } else if (which == "from-chars") {
        seconds = fromCharsPass(in, sum);
    } else {
        auto start = std::chrono::steady_clock::now();
        if (hostCase(which, in, out, parts)) {
            seconds = since(start);
        }
    }
    if (seconds < 0) {
        std::fprintf(stderr, "case %s failed\n", which.c_str());
        return 1;
    }
    // Kept, so that the touches are not left out.
    volatile unsigned kept = sum;
    (void)kept;
    std::printf("%.6f %s\n", seconds, parts.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "write") == 0) {
        return writeInput(argv[2], std::strtoull(argv[3], nullptr, 10), std::strcmp(argv[4], "ascii") == 0);
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "case") == 0) {
        return runCase(argv[2], argv[3], argc == 5 ? argv[4] : "");
    }
    std::fprintf(stderr,
        "usage: ply_file_bench write FILE VERTICES binary|ascii\n"
        "       ply_file_bench case load|load-save|load-save-undurable|load-draw|map|fill|write|from-chars IN "
        "[OUT]\n");
    return 2;
}
