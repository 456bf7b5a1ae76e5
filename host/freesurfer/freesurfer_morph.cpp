// The FreeSurfer morph files of freesurfer.h, both formats.
#include <new>
#include <stdexcept>

#include "host/freesurfer/big_endian.h"
#include "host/freesurfer/freesurfer.h"

namespace talvenor {

namespace {

bool parseNew(std::string_view data, std::vector<float>& values, std::string& error)
{
    BigEndianInput in(data);
    // The caller has already matched these three bytes, so the skip cannot fail.
    in.skip(3);
    int32_t vertices = 0, faces = 0, perVertex = 0;
    if (!in.int32(vertices) || !in.int32(faces) || !in.int32(perVertex)) {
        error = "it ends before its counts";
        return false;
    }
    if (vertices < 0) {
        error = "its vertex count (" + std::to_string(vertices) + ") is negative";
        return false;
    }
    if (perVertex != 1) {
        error = "it gives " + std::to_string(perVertex) + " values a vertex, not one";
        return false;
    }
    // Multiplied in 64 bits, where no int32 count can overflow. Once it holds, the reads below
    // need no check; bytes after the values are ignored.
    if (4u * static_cast<uint64_t>(vertices) > in.remaining()) {
        error = "its count (" + std::to_string(vertices) + " values) does not fit in the file";
        return false;
    }
    values.resize(static_cast<size_t>(vertices));
    for (float& value : values) {
        in.float32(value);
    }
    return true;
}

// Relies on looksLikeOldMorph having accepted the data: its exact size check is why no read is
// tested here and why there is no failure to report.
bool parseOld(std::string_view data, std::vector<float>& values)
{
    BigEndianInput in(data);
    uint32_t vertices = 0, faces = 0;
    in.unsignedOf(3, vertices);
    in.unsignedOf(3, faces);
    values.resize(vertices);
    for (float& value : values) {
        int16_t hundredths = 0;
        in.int16(hundredths);
        // A stored -125 becomes -1.25.
        value = static_cast<float>(hundredths) / 100.0f;
    }
    return true;
}

} // namespace

bool looksLikeOldMorph(std::string_view data)
{
    // The magic is ruled out first, as FF FF FF would otherwise be read as a count of 16777215.
    if (data.size() < 6 || data.substr(0, 3) == std::string_view(freeSurferNewMorphMagic, 3)) {
        return false;
    }
    BigEndianInput in(data);
    uint32_t vertices = 0;
    in.unsignedOf(3, vertices);
    // A count of 3 needs exactly 12 bytes; one byte more or less and the file is refused.
    return data.size() == 6u + 2u * static_cast<uint64_t>(vertices);
}

bool parseFreeSurferMorph(std::string_view data, std::vector<float>& values, std::string& error)
{
    values.clear();
    bool ok = false;
    try {
        if (data.size() >= 3 && data.substr(0, 3) == std::string_view(freeSurferNewMorphMagic, 3)) {
            ok = parseNew(data, values, error);
        } else if (looksLikeOldMorph(data)) {
            ok = parseOld(data, values);
        } else {
            error = "it is not a FreeSurfer morph file (no FF FF FF, and not the size an old one of its count has)";
        }
    } catch (const std::exception&) {
        error = "not enough memory to read the values";
    }
    if (!ok) {
        // A fresh vector also gives back the memory, which clear may keep.
        values = std::vector<float>();
    }
    return ok;
}

} // namespace talvenor
