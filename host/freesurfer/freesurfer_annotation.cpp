// The FreeSurfer annotation of freesurfer.h: reader and writer.
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "host/freesurfer/big_endian.h"
#include "host/freesurfer/freesurfer.h"

namespace talvenor {

namespace {

// One row of the colour table as read. The index serves only the error text, since vertices find
// their label by colour.
struct Entry {
    int32_t index = 0;
    std::string name;
    int32_t red = 0, green = 0, blue = 0, transparency = 0;
};

// A length and that many bytes of a name, its closing NULs dropped.
bool readName(BigEndianInput& in, std::string& name, std::string& error)
{
    int32_t length = 0;
    if (!in.int32(length)) {
        error = "its colour table ends early";
        return false;
    }
    // The sign is tested before the cast, which would make a negative length huge. Both tests come
    // before the assign, so that a false length allocates nothing.
    if (length < 0 || static_cast<size_t>(length) > in.remaining()) {
        error = "its colour table gives a name of " + std::to_string(length) + " bytes, more than the file holds";
        return false;
    }
    name.assign(in.here(), static_cast<size_t>(length));
    in.skip(static_cast<size_t>(length));
    // The stored length counts the closing NUL: a name of 2 letters is written as 3 bytes and is 2
    // again after this loop.
    while (!name.empty() && name.back() == '\0') {
        name.pop_back();
    }
    return true;
}

// Reads both layouts with one loop. The first number tells them apart: a negative one is a
// version, any other is the old format's entry count. On failure `entries` may be partly filled.
bool readColorTable(BigEndianInput& in, std::vector<Entry>& entries, std::string& error)
{
    int32_t first = 0;
    if (!in.int32(first)) {
        error = "its colour table ends early";
        return false;
    }
    bool newFormat = first < 0;
    if (newFormat && first != -2) {
        // Widened before it is negated, as the lowest int32 has no positive counterpart in 32
        // bits.
        error = "its colour table is of version " + std::to_string(-static_cast<int64_t>(first)) + ", not 2";
        return false;
    }
    // Read only to step over it: the entry count after the table's name gives the table its size.
    int32_t largestIndex = 0;
    if (newFormat && !in.int32(largestIndex)) {
        error = "its colour table ends early";
        return false;
    }
    std::string tableName;
    if (!readName(in, tableName, error)) {
        return false;
    }
    int32_t count = first;
    if (newFormat && !in.int32(count)) {
        error = "its colour table ends early";
        return false;
    }
    // Index (new format), name length, R, G, B, T.
    size_t entrySize = newFormat ? 24 : 20;
    // entrySize is what an entry takes with an empty name, so the division bounds the count before
    // the resize: 240 bytes left allow at most 10 new-format or 12 old-format entries.
    if (count < 0 || static_cast<uint64_t>(count) > in.remaining() / entrySize) {
        error = "its colour table's count (" + std::to_string(count) + " entries) does not fit in the file";
        return false;
    }
    entries.resize(static_cast<size_t>(count));
    for (size_t e = 0; e < entries.size(); ++e) {
        Entry& entry = entries[e];
        // The old format stores no index, so the entry's position stands in for it.
        entry.index = static_cast<int32_t>(e);
        if (newFormat && !in.int32(entry.index)) {
            error = "its colour table ends early";
            return false;
        }
        if (!readName(in, entry.name, error)) {
            return false;
        }
        if (!in.int32(entry.red) || !in.int32(entry.green) || !in.int32(entry.blue) || !in.int32(entry.transparency)) {
            error = "its colour table ends early";
            return false;
        }
        // Within 0 to 255 the casts to uint8_t in parseBody lose nothing, and two different
        // colours cannot add up to the same value.
        for (int32_t channel : {entry.red, entry.green, entry.blue, entry.transparency}) {
            if (channel < 0 || channel > 255) {
                error = "its colour table's entry " + std::to_string(entry.index) + " has a value (" +
                        std::to_string(channel) + ") outside 0 to 255";
                return false;
            }
        }
    }
    return true;
}

// Collects a value per vertex, reads the colour table, then matches the two by colour. `out` must
// come in empty, as labels are appended to it. On failure or an exception it may be half filled,
// and parseFreeSurferAnnotation clears it.
bool parseBody(std::string_view data, size_t vertexCount, VertexLabels& out, std::string& error)
{
    BigEndianInput in(data);
    int32_t count = 0;
    if (!in.int32(count)) {
        error = "it ends before its vertex count";
        return false;
    }
    // A pair takes 8 bytes. This check is why the loop over the pairs can ignore what its reads
    // return.
    if (count < 0 || static_cast<uint64_t>(count) > in.remaining() / 8) {
        error = "its count (" + std::to_string(count) + " vertices) does not fit in the file";
        return false;
    }
    // With exactly as many pairs as vertices, each in range and none repeated, no vertex can be
    // missing, so the loop needs no search for gaps.
    if (static_cast<size_t>(count) != vertexCount) {
        error = "it labels " + std::to_string(count) + " vertices, and the surface has " + std::to_string(vertexCount);
        return false;
    }
    std::vector<int32_t> values(vertexCount, 0);
    std::vector<bool> seen(vertexCount, false);
    for (int32_t i = 0; i < count; ++i) {
        int32_t vertex = 0, value = 0;
        in.int32(vertex);
        in.int32(value);
        if (vertex < 0 || static_cast<size_t>(vertex) >= vertexCount) {
            error = "it labels the vertex " + std::to_string(vertex) + ", which is not one of the surface's " +
                    std::to_string(vertexCount);
            return false;
        }
        if (seen[static_cast<size_t>(vertex)]) {
            error = "it labels the vertex " + std::to_string(vertex) + " twice";
            return false;
        }
        seen[static_cast<size_t>(vertex)] = true;
        values[static_cast<size_t>(vertex)] = value;
    }
    std::vector<Entry> entries;
    // A file that ends after its pairs is accepted: with no entries nothing matches, and every
    // vertex ends up in no label.
    if (in.remaining() >= 4) {
        int32_t tag = 0;
        in.int32(tag);
        if (tag != 1) {
            error = "it has the tag " + std::to_string(tag) + " where its colour table (tag 1) belongs";
            return false;
        }
        if (!readColorTable(in, entries, error)) {
            return false;
        }
    }
    // Value of an entry's colour -> its label; the first entry of a colour counts.
    std::unordered_map<int32_t, int32_t> labelOfValue;
    for (const Entry& entry : entries) {
        // Same sum as in the pairs: the colour 220, 20, 20 gives 220 + 5120 + 1310720 = 1316060.
        int32_t value = entry.red + entry.green * 256 + entry.blue * 65536;
        if (labelOfValue.count(value) != 0) {
            continue;
        }
        int32_t label = VertexLabels::none;
        // A fully transparent entry still claims its colour in the map, as none, so a later entry
        // of the same colour does not become its label.
        if (entry.transparency != 255) {
            // Labels are numbered by their place in out.labels. Once an entry is passed over, the
            // numbers after it fall behind the file's own indices.
            label = static_cast<int32_t>(out.labels.size());
            out.labels.push_back(
                {{static_cast<uint8_t>(entry.red), static_cast<uint8_t>(entry.green), static_cast<uint8_t>(entry.blue)},
                    entry.name});
        }
        labelOfValue[value] = label;
    }
    out.label.assign(vertexCount, VertexLabels::none);
    for (size_t v = 0; v < vertexCount; ++v) {
        auto found = labelOfValue.find(values[v]);
        // 0 is tested apart from the lookup because a black entry has the value 0 too, and such
        // vertices are to stay without a label.
        if (values[v] != 0 && found != labelOfValue.end()) {
            out.label[v] = found->second;
        }
    }
    return true;
}

} // namespace

// Clears `out` before reading and again after a failure, so the caller gets the whole annotation
// or an empty one. Exceptions from the allocations end here as an ordinary refusal.
bool parseFreeSurferAnnotation(std::string_view data, size_t vertexCount, VertexLabels& out, std::string& error)
{
    out = VertexLabels {};
    bool ok = false;
    try {
        ok = parseBody(data, vertexCount, out, error);
    } catch (const std::exception&) {
        error = "not enough memory to read the labels";
    }
    if (!ok) {
        out = VertexLabels {};
    }
    return ok;
}

// The pairs go through the output one by one, while the colour table is built whole in `bytes` and
// added last. A vertex carries its label's colour, not its number.
bool writeFreeSurferAnnotation(const VertexLabels& labels, const ByteSink& sink)
{
    PieceOutput out(sink);
    std::string bytes;
    appendBigEndian32(bytes, static_cast<uint32_t>(labels.label.size()));
    if (!out.add(bytes)) {
        return false;
    }
    for (size_t v = 0; v < labels.label.size(); ++v) {
        bytes.clear();
        int32_t label = labels.label[v];
        uint32_t value = 0;
        // A label number outside the table is written as 0, which the reader takes as no label.
        if (label >= 0 && static_cast<size_t>(label) < labels.labels.size()) {
            Rgb8 c = labels.labels[static_cast<size_t>(label)].color;
            value = c.red + c.green * 256u + c.blue * 65536u;
        }
        appendBigEndian32(bytes, static_cast<uint32_t>(v));
        appendBigEndian32(bytes, value);
        if (!out.add(bytes)) {
            return false;
        }
    }
    bytes.clear();
    auto appendName = [&bytes](const std::string& name) {
        appendBigEndian32(bytes, static_cast<uint32_t>(name.size() + 1));
        bytes += name;
        bytes += '\0';
    };
    appendBigEndian32(bytes, 1); // the colour table's tag
    appendBigEndian32(bytes, static_cast<uint32_t>(-2));
    // This count lands in the field readColorTable steps over as largestIndex; the one after the
    // table's name is the count that sizes the table.
    appendBigEndian32(bytes, static_cast<uint32_t>(labels.labels.size()));
    appendName("NOFILE");
    appendBigEndian32(bytes, static_cast<uint32_t>(labels.labels.size()));
    for (size_t e = 0; e < labels.labels.size(); ++e) {
        const NamedColor& entry = labels.labels[e];
        appendBigEndian32(bytes, static_cast<uint32_t>(e));
        appendName(entry.name);
        appendBigEndian32(bytes, entry.color.red);
        appendBigEndian32(bytes, entry.color.green);
        appendBigEndian32(bytes, entry.color.blue);
        appendBigEndian32(bytes, 0);
    }
    // add leaves the last bytes in the piece, so without pass the end of the file would never
    // reach the sink.
    return out.add(bytes) && out.pass();
}

} // namespace talvenor
