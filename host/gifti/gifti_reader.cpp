// The GIFTI readers of gifti.h: the XML tree, its arrays, then the surface,
// the scalar map or the labels they hold.
//
// A document is read twice. The first reading builds the tree without the
// arrays' Data text, which it only measures (GiftiDataMeasure); the
// surface, map or labels are chosen and every declared size is checked
// against its data's measure and allocated; the second reading decodes the
// chosen arrays' Data text as it comes, straight into that storage. Errors
// are told in the order the arrays are used (a surface's points, then its
// triangles, then its colours), whatever their order in the file.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "host/gifti/gifti.h"
#include "host/gifti/gifti_array.h"
#include "host/gifti/xml_reader.h"
#include "host/gifti/xml_source.h"
#include "host/mesh/color_value.h"

namespace talvenor {

namespace {

// Turns a GIFTI document into a surface, one float a vertex, or vertex labels with their colours.
// The entry points run a reader inside guarded(), which empties the result on failure. The reader
// calls readDocument() for the tree and array headers, picks arrays by intent, checks their
// shapes, and hands them to decodeArrays(), after which their values can be used. The two readings
// are tied together only by an array's number: DataOfArrays counts DataArray start tags in the
// same order in which readDocument() fills its list. Pointers to chosen arrays point into
// GiftiDocument, so its list must not grow once one is taken.
const char pointsetIntent[] = "NIFTI_INTENT_POINTSET";
const char triangleIntent[] = "NIFTI_INTENT_TRIANGLE";
const char labelIntent[] = "NIFTI_INTENT_LABEL";
const char rgbaIntent[] = "NIFTI_INTENT_RGBA_VECTOR";
const char rgbIntent[] = "NIFTI_INTENT_RGB_VECTOR";

// Owns the tree through root; metadata, labelTable and the arrays' element pointers all point into
// that tree and are valid only as long as it is.
struct GiftiDocument {
    std::unique_ptr<XmlElement> root;
    const XmlElement* metadata = nullptr;
    const XmlElement* labelTable = nullptr;
    std::vector<GiftiArray> arrays;
};

// Cuts XML white space from both ends. The result is a view of the argument, so the text must
// outlive it. For two spaces, "ab" and a newline, start is 2 and the last kept byte is 3, which
// gives a length of 3 - 2 + 1 = 2. Text that is all white space gives an empty view, since there
// is no first byte to count from.
std::string_view trimmed(std::string_view text)
{
    const char* space = " \t\r\n";
    size_t start = text.find_first_not_of(space);
    if (start == std::string_view::npos) {
        return std::string_view();
    }
    return text.substr(start, text.find_last_not_of(space) - start + 1);
}

// Looks at direct children only and takes the first of that name, so later duplicates are passed
// over; null when there is none.
const XmlElement* childNamed(const XmlElement& element, std::string_view name)
{
    for (const auto& child : element.children) {
        if (child->name == name) {
            return child.get();
        }
    }
    return nullptr;
}

// Which open element is a Data element of a DataArray of the root: the
// arrays counted as their start tags come, from 0.
class DataOfArrays : public XmlTextSink {
public:
    bool opens(const XmlElement& element, size_t depth) override
    {
        // Children of the root sit at depth 1. Any of them, DataArray or not, resets the state, so
        // a Data element inside a LabelTable or MetaData is not taken for an array's data. Adding
        // the bool moves the count on only for a DataArray.
        if (depth == 1) {
            inArray_ = element.name == "DataArray";
            array_ += inArray_;
            seen_ = false;
            return false;
        }
        if (depth == 2 && inArray_ && element.name == "Data") {
            // Only an array's first Data element is its data; the text of
            // any other is read over.
            first_ = !seen_;
            // Set at the first Data element, so a second one in the same array leaves first_
            // false. It still returns true, which brings its text to text(), where firstData()
            // drops it.
            seen_ = true;
            return true;
        }
        return false;
    }

protected:
    // The array whose first Data element is open, or none.
    size_t array() const { return array_ - 1; }
    bool firstData() const { return first_; }

private:
    // One more than the current array's number, 0 before the first DataArray. array() therefore
    // means something only once firstData() has been true.
    size_t array_ = 0;
    bool inArray_ = false;
    bool seen_ = false;
    bool first_ = false;
};

// The first reading's sink: each array's data measured.
class DataMeasures : public DataOfArrays {
public:
    bool text(std::string_view piece, std::string&) override
    {
        if (firstData()) {
            // Grown as text arrives, so arrays without data text leave no entry at the end, or an
            // all-zero one when a later array has text.
            if (measures.size() <= array()) {
                measures.resize(array() + 1);
            }
            measures[array()].add(piece);
        }
        return true;
    }
    std::vector<GiftiDataMeasure> measures;
};

// The second reading's sink: the chosen arrays' data decoded, the first
// error of each kept.
class DataDecoders : public DataOfArrays {
public:
    explicit DataDecoders(size_t arrays) : decoders_(arrays), errors_(arrays) { }
    GiftiArrayDecoder* decoderOf(size_t number) { return decoders_[number].get(); }
    // Starts decoding `array`; false, with the reason, when its declared
    // size or byte order is refused.
    bool choose(GiftiArray& array, std::string& error)
    {
        // The decoder keeps to the array's own number, not its place in the order of use, because
        // text() knows only the number. The array must stay where it is until finish().
        decoders_[array.number] = std::make_unique<GiftiArrayDecoder>();
        if (!decoders_[array.number]->start(array, error)) {
            decoders_[array.number].reset(); // its data is read over
            return false;
        }
        return true;
    }
    bool text(std::string_view piece, std::string&) override
    {
        if (firstData() && array() < decoders_.size() && decoders_[array()] != nullptr) {
            // The result of add() is not passed on, because stopping here would report whichever
            // array fails first in the file. The reason stays in errors_ under the array's number,
            // and the reading goes on for the others.
            decoders_[array()]->add(piece, errors_[array()]);
        }
        return true;
    }
    // The end of the array's data: false, with the reason in `error`.
    bool finish(const GiftiArray& array, std::string& error)
    {
        // Only for an array that choose() accepted: a refused one has no decoder to dereference.
        GiftiArrayDecoder& decoder = *decoders_[array.number];
        if (!errors_[array.number].empty()) {
            error = errors_[array.number];
            return false;
        }
        // The sizes were checked against the first reading's measure, so a different byte count in
        // the second means that the check no longer holds for this text. It comes after the stored
        // error, so a fault found in the data itself is told first.
        if (decoder.given() != array.data.all) {
            error = "the file changed while it was read";
            return false;
        }
        return decoder.finish(error);
    }

private:
    std::vector<std::unique_ptr<GiftiArrayDecoder>> decoders_;
    std::vector<std::string> errors_;
};

// The first reading: the tree without the arrays' data, and their headers
// and data measures.
bool readDocument(XmlSource& source, GiftiDocument& doc, std::string& error)
{
    DataMeasures measures;
    if (!parseXml(source, doc.root, error, XmlLimits {}, &measures)) {
        return false;
    }
    if (doc.root->name != "GIFTI") {
        error = "its root element is " + doc.root->name.substr(0, 64) + ", not GIFTI";
        return false;
    }
    for (const auto& child : doc.root->children) {
        // The first MetaData and the first LabelTable win; later ones fall through and are
        // ignored.
        if (child->name == "MetaData" && doc.metadata == nullptr) {
            doc.metadata = child.get();
        } else if (child->name == "LabelTable" && doc.labelTable == nullptr) {
            doc.labelTable = child.get();
        } else if (child->name == "DataArray") {
            doc.arrays.emplace_back();
            GiftiArray& array = doc.arrays.back();
            // The number is the array's index in the list, which equals the count DataOfArrays
            // makes. Filtering or reordering arrays here would pair them with the wrong measures
            // and decoders.
            if (!readGiftiArrayHeader(*child, doc.arrays.size() - 1, array, error)) {
                return false;
            }
            // An array past the end of the measures had no data text; it keeps its default measure
            // of zero bytes.
            if (array.number < measures.measures.size()) {
                array.data = measures.measures[array.number];
            }
        }
    }
    return true;
}

// The second reading: `arrays`, in the order they are used, are started
// until one is refused; those started are decoded; the first error in that
// order is told.
bool decodeArrays(XmlSource& source, GiftiDocument& doc, const std::vector<GiftiArray*>& arrays, std::string& error)
{
    DataDecoders decoders(doc.arrays.size());
    std::string refusal;
    size_t started = 0;
    // Stops at the first refusal without reporting it yet. With points accepted and triangles
    // refused, started is 1: the points are decoded and finished first, so a fault in them is told
    // before the refusal of the triangles.
    while (started < arrays.size() && decoders.choose(*arrays[started], refusal)) {
        ++started;
    }
    if (started > 0) {
        std::unique_ptr<XmlElement> again;
        // The tree built again is thrown away; doc keeps the first one, to which its pointers
        // refer. This second parse matters only for the text it sends to the decoders.
        if (!source.restart(error) || !parseXml(source, again, error, XmlLimits {}, &decoders)) {
            return false;
        }
    }
    for (size_t i = 0; i < started; ++i) {
        if (!decoders.finish(*arrays[i], error)) {
            return false;
        }
    }
    if (started < arrays.size()) {
        error = refusal;
        return false;
    }
    return true;
}

// Keeps the pairs in document order, duplicates included. A missing Name or Value becomes an empty
// string, children other than MD are skipped, and a null element gives no pairs, so callers can
// pass the result of childNamed() unchecked. The texts are not trimmed.
GiftiMetadata metadataOf(const XmlElement* element)
{
    GiftiMetadata metadata;
    if (element == nullptr) {
        return metadata;
    }
    for (const auto& md : element->children) {
        if (md->name != "MD") {
            continue;
        }
        const XmlElement* name = childNamed(*md, "Name");
        const XmlElement* value = childNamed(*md, "Value");
        metadata.emplace_back(name != nullptr ? std::string(name->text) : std::string(),
            value != nullptr ? std::string(value->text) : std::string());
    }
    return metadata;
}

// The pointer goes into doc.arrays; null when no array has exactly this intent.
GiftiArray* firstOfIntent(GiftiDocument& doc, std::string_view intent)
{
    for (GiftiArray& array : doc.arrays) {
        if (array.intent == intent) {
            return &array;
        }
    }
    return nullptr;
}

// Colour arrays are not geometry here, so mapArray() can pick one, and then refuses an N x 4 one
// by its shape.
bool isGeometry(const GiftiArray& array)
{
    return array.intent == pointsetIntent || array.intent == triangleIntent;
}

// For messages: dims of 5 and 3 give "5 x 3".
std::string shapeOf(const GiftiArray& array)
{
    std::string shape;
    for (uint64_t d : array.dims) {
        shape += (shape.empty() ? "" : " x ") + std::to_string(d);
    }
    return shape;
}

// Appends one system for each transform matrix among the array's children and refuses the whole
// list at the first bad one. An array with none succeeds and adds nothing.
bool readCoordinateSystems(const XmlElement& array, std::vector<GiftiCoordinateSystem>& out, std::string& error)
{
    for (const auto& child : array.children) {
        if (child->name != "CoordinateSystemTransformMatrix") {
            continue;
        }
        GiftiCoordinateSystem system;
        if (const XmlElement* space = childNamed(*child, "DataSpace")) {
            system.dataSpace = std::string(trimmed(space->text));
        }
        if (const XmlElement* space = childNamed(*child, "TransformedSpace")) {
            system.transformedSpace = std::string(trimmed(space->text));
        }
        const XmlElement* matrix = childNamed(*child, "MatrixData");
        std::string_view text = matrix != nullptr ? matrix->text : std::string_view();
        size_t count = 0;
        const char* space = " \t\r\n";
        size_t at = text.find_first_not_of(space);
        while (at != std::string_view::npos) {
            size_t end = text.find_first_of(space, at);
            end = end == std::string_view::npos ? text.size() : end;
            double value = 0;
            auto result = std::from_chars(text.data() + at, text.data() + end, value);
            // The number must fill its token, so "1.0x" is refused. A count of 16 here means that
            // a seventeenth token was found; setting 17 marks both cases, and the single test
            // after the loop then covers too many, too few and unreadable numbers, as well as a
            // missing MatrixData, which leaves the count at 0.
            if (count == 16 || result.ec != std::errc() || result.ptr != text.data() + end) {
                count = 17;
                break;
            }
            system.matrix[count++] = value;
            at = text.find_first_not_of(space, end);
        }
        if (count != 16) {
            error = "a coordinate system's MatrixData is not 16 numbers";
            return false;
        }
        out.push_back(std::move(system));
    }
    return true;
}

// Settles everything the headers can tell, such as types, shapes and matching counts, before the
// costly second reading. Storage is then sized and handed to the decoders as targets, and values
// that need each other, such as corners against the vertex count, are checked after decoding. It
// may leave out half filled on failure; guarded() clears it.
bool readSurface(XmlSource& source, GiftiSurface& out, std::string& error)
{
    GiftiDocument doc;
    if (!readDocument(source, doc, error)) {
        return false;
    }
    GiftiArray* points = firstOfIntent(doc, pointsetIntent);
    if (points == nullptr) {
        error = "it holds no NIFTI_INTENT_POINTSET array: it is no GIFTI surface";
        return false;
    }
    GiftiArray* triangles = firstOfIntent(doc, triangleIntent);
    GiftiArray* colors = firstOfIntent(doc, rgbaIntent);
    // RGBA is preferred over RGB wherever the two stand in the file; the one not chosen is named
    // in the notes.
    if (colors == nullptr) {
        colors = firstOfIntent(doc, rgbIntent);
    }
    if (points->dims.size() != 2 || points->dims[1] != 3 ||
        (points->type != GiftiType::Float32 && points->type != GiftiType::Float64)) {
        error = giftiArrayName(*points) + " is " + shapeOf(*points) + ", not N x 3 FLOAT32 or FLOAT64";
        return false;
    }
    if (triangles != nullptr &&
        (triangles->dims.size() != 2 || triangles->dims[1] != 3 || triangles->type != GiftiType::Int32)) {
        error = giftiArrayName(*triangles) + " is " + shapeOf(*triangles) + ", not M x 3 INT32";
        return false;
    }
    uint64_t vertices = points->rows();
    if (colors != nullptr) {
        // The channel count comes from the intent and must agree with the second dimension, since
        // the in-place conversion below steps through the bytes by it.
        uint64_t channels = colors->intent == rgbaIntent ? 4 : 3;
        if (colors->dims.size() != 2 || colors->dims[1] != channels || colors->type != GiftiType::Uint8 ||
            colors->rows() != vertices) {
            error = giftiArrayName(*colors) + " is " + shapeOf(*colors) + ", not " + std::to_string(vertices) + " x " +
                    std::to_string(channels) + " UINT8, a colour for each vertex";
            return false;
        }
    }
    // The common layouts are decoded straight into the mesh's arrays, once
    // their sizes are checked against their data.
    static_assert(sizeof(Vec3) == 12 && sizeof(Triangle) == 12, "a vertex and a triangle are three 4-byte values");
    // In place needs the file's values to lie as the mesh holds them: rows of three floats.
    // FLOAT64 or column-major points are decoded into the array's own values and converted below.
    // Triangles are known to be INT32 by now, so only their order matters.
    bool pointsInPlace = points->type == GiftiType::Float32 && !points->columnMajor;
    bool trianglesInPlace = triangles != nullptr && !triangles->columnMajor;
    if (!giftiArrayFitsItsData(*points, error) || (triangles != nullptr && !giftiArrayFitsItsData(*triangles, error))) {
        return false;
    }
    // Sized even when the points are not decoded in place, because the conversion loop writes
    // here. Once data() is given out as a target, the vector must not be resized until
    // decodeArrays() has returned.
    out.mesh.positions.resize(static_cast<size_t>(vertices));
    if (pointsInPlace) {
        points->target = reinterpret_cast<char*>(out.mesh.positions.data());
    }
    if (triangles != nullptr) {
        out.mesh.triangles.resize(static_cast<size_t>(triangles->rows()));
        if (trianglesInPlace) {
            triangles->target = reinterpret_cast<char*>(out.mesh.triangles.data());
        }
    }
    // Colours in row order are decoded into the surface's colour store,
    // one 4-byte value a vertex, and turned into its values there.
    bool colorsInPlace = colors != nullptr && !colors->columnMajor;
    if (colorsInPlace) {
        // This size was already held against the points' data, since colours must have as many
        // rows as there are vertices. Colour data too short for it is refused later, when its
        // decoder starts.
        out.colors.resize(static_cast<size_t>(vertices));
        colors->target = reinterpret_cast<char*>(out.colors.data());
    }
    // This order is the order in which errors are told, not only a list.
    std::vector<GiftiArray*> used = {points};
    if (triangles != nullptr) {
        used.push_back(triangles);
    }
    if (colors != nullptr) {
        used.push_back(colors);
    }
    if (!decodeArrays(source, doc, used, error)) {
        return false;
    }
    for (size_t v = 0; v < out.mesh.positions.size(); ++v) {
        Vec3& p = out.mesh.positions[v];
        if (!pointsInPlace) {
            p.x = static_cast<float>(points->at(v, 0));
            p.y = static_cast<float>(points->at(v, 1));
            p.z = static_cast<float>(points->at(v, 2));
        }
        // Tested after any narrowing from FLOAT64, so it judges the float that the mesh will
        // really hold.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            error = "vertex " + std::to_string(v) + " has a coordinate that is not a finite float";
            return false;
        }
    }
    points->values = std::string();
    if (triangles != nullptr) {
        for (size_t t = 0; t < out.mesh.triangles.size(); ++t) {
            for (size_t c = 0; c < 3; ++c) {
                // A double holds any 32-bit integer exactly, so both layouts share one comparison.
                // With 10 vertices the corners 0 to 9 pass, while -1 and 10 are refused.
                double corner = trianglesInPlace ? out.mesh.triangles[t][c] : triangles->at(t, c);
                if (corner < 0 || corner >= static_cast<double>(vertices)) {
                    error = "triangle " + std::to_string(t) + " has the corner " +
                            std::to_string(static_cast<int64_t>(corner)) + ", which is not one of its " +
                            std::to_string(vertices) + " vertices";
                    return false;
                }
                out.mesh.triangles[t][c] = static_cast<int32_t>(corner);
            }
        }
        triangles->values = std::string();
    }
    if (colors != nullptr) {
        size_t channels = colors->intent == rgbaIntent ? 4 : 3;
        if (colorsInPlace) {
            // Each value is made of its vertex's bytes, which lie at or
            // before it: from the last vertex back for 3 bytes a vertex.
            unsigned char* bytes = reinterpret_cast<unsigned char*>(out.colors.data());
            for (size_t i = 0; i < out.colors.size(); ++i) {
                // Four vertices of RGB fill bytes 0 to 11. Going back, vertex 3 reads bytes 9 to
                // 11 and writes 12 to 15, then vertex 2 reads 6 to 8 and writes 8 to 11, which
                // only vertex 3 still occupied. Going forward, vertex 0 would write bytes 0 to 3
                // and destroy the red of vertex 1 in byte 3. With 4 channels the places coincide
                // and either direction works.
                size_t v = channels == 4 ? i : out.colors.size() - 1 - i;
                const unsigned char* rgb = bytes + channels * v;
                out.colors[v] = colorValueOfRgb({rgb[0], rgb[1], rgb[2]});
            }
        } else {
            out.colors.resize(static_cast<size_t>(vertices));
            for (size_t v = 0; v < out.colors.size(); ++v) {
                out.colors[v] = colorValueOfRgb({static_cast<uint8_t>(colors->at(v, 0)),
                    static_cast<uint8_t>(colors->at(v, 1)), static_cast<uint8_t>(colors->at(v, 2))});
            }
            colors->values = std::string();
        }
        if (colors->intent == rgbaIntent) {
            out.notes.push_back("the colours' alpha is not kept");
        }
    }
    // A set, so several arrays of one intent give one note, and the notes come sorted. A second
    // array of a used intent counts as another, because arrays are compared by address.
    std::set<std::string> others;
    for (const GiftiArray& array : doc.arrays) {
        if (&array != points && &array != triangles && &array != colors) {
            others.insert(array.intent.empty() ? std::string("no intent") : array.intent.substr(0, 64));
        }
    }
    for (const std::string& intent : others) {
        out.notes.push_back("data arrays of " + intent + " are not kept");
    }
    out.kept.file = metadataOf(doc.metadata);
    out.kept.points = metadataOf(childNamed(*points->element, "MetaData"));
    if (triangles != nullptr) {
        out.kept.triangles = metadataOf(childNamed(*triangles->element, "MetaData"));
    }
    return readCoordinateSystems(*points->element, out.kept.coordinateSystems, error);
}

// The first array that is not part of a surface's geometry, which must be
// one value a vertex.
GiftiArray* mapArray(GiftiDocument& doc, std::string_view preferredIntent, std::string& error)
{
    GiftiArray* found = preferredIntent.empty() ? nullptr : firstOfIntent(doc, preferredIntent);
    // Runs only when no array has the preferred intent. A preferred array of the wrong shape is
    // refused below rather than passed over for a later one.
    for (size_t i = 0; found == nullptr && i < doc.arrays.size(); ++i) {
        if (!isGeometry(doc.arrays[i])) {
            found = &doc.arrays[i];
        }
    }
    if (found == nullptr) {
        error = "it holds no map of one value a vertex (no data array beside a surface's)";
        return nullptr;
    }
    if (!found->isVector()) {
        error = giftiArrayName(*found) + " is " + shapeOf(*found) + ", not one value a vertex (N or N x 1)";
        return nullptr;
    }
    return found;
}

// No intent is preferred, so the first array beside the geometry is taken, whatever its type; at()
// gives its values as doubles, which are narrowed to float.
bool readScalars(XmlSource& source, std::vector<float>& values, std::string& error)
{
    GiftiDocument doc;
    if (!readDocument(source, doc, error)) {
        return false;
    }
    GiftiArray* map = mapArray(doc, "", error);
    if (map == nullptr || !decodeArrays(source, doc, {map}, error)) {
        return false;
    }
    values.resize(static_cast<size_t>(map->rows()));
    for (size_t v = 0; v < values.size(); ++v) {
        values[v] = static_cast<float>(map->at(v, 0));
    }
    return true;
}

// A float attribute from 0 to 1 as a byte; `missing` when it is not given.
bool channel(const XmlElement& label, const char* name, double missing, double& value, std::string& error)
{
    const std::string* text = label.attribute(name);
    value = missing;
    if (text == nullptr) {
        return true;
    }
    std::string_view t = trimmed(*text);
    auto result = std::from_chars(t.data(), t.data() + t.size(), value);
    // Empty text, trailing characters and numbers out of range are refused. The range is written
    // as a negated "inside" test because "nan" parses, and every comparison with it is false.
    if (t.empty() || result.ec != std::errc() || result.ptr != t.data() + t.size() || !(value >= 0 && value <= 1)) {
        error = "a label's " + std::string(name) + " is not a number from 0 to 1";
        return false;
    }
    return true;
}

// Expects a value that channel() has accepted, from 0 to 1; the product is then 0 to 255 and fits
// the byte. 0.5 gives 127.5, which lround takes to 128.
uint8_t byteOf(double channelValue)
{
    return static_cast<uint8_t>(std::lround(channelValue * 255.0));
}

bool readLabels(XmlSource& source, size_t vertexCount, VertexLabels& out, std::string& error)
{
    GiftiDocument doc;
    if (!readDocument(source, doc, error)) {
        return false;
    }
    if (doc.labelTable == nullptr) {
        error = "it holds no LabelTable: it is no GIFTI label file";
        return false;
    }
    // Maps a file's key to an index in out.labels, or to none for a label that is not to be shown.
    // Keys may be sparse, while the indices run without gaps.
    std::unordered_map<int64_t, int32_t> labelOfKey;
    for (const auto& label : doc.labelTable->children) {
        if (label->name != "Label") {
            continue;
        }
        const std::string* keyText = label->attribute("Key");
        // Index is read only when there is no Key attribute; a Key that is present but bad is an
        // error.
        if (keyText == nullptr) {
            keyText = label->attribute("Index");
        }
        int64_t key = 0;
        std::string_view k = keyText != nullptr ? trimmed(*keyText) : std::string_view();
        auto result = std::from_chars(k.data(), k.data() + k.size(), key);
        if (k.empty() || result.ec != std::errc() || result.ptr != k.data() + k.size() || key < 0) {
            error = "a label has no Key that is a whole number of at least 0";
            return false;
        }
        double red = 0, green = 0, blue = 0, alpha = 1;
        if (!channel(*label, "Red", 0, red, error) || !channel(*label, "Green", 0, green, error) ||
            !channel(*label, "Blue", 0, blue, error) || !channel(*label, "Alpha", 1, alpha, error)) {
            return false;
        }
        // The first label of a key wins. Its colours are read before this test, so a duplicate
        // with a bad colour still fails the file.
        if (labelOfKey.count(key) != 0) {
            continue;
        }
        int32_t index = VertexLabels::none;
        // A fully transparent label gets no entry in out.labels, but its key is recorded, so a
        // later duplicate cannot take its place.
        if (alpha > 0) {
            index = static_cast<int32_t>(out.labels.size());
            out.labels.push_back({{byteOf(red), byteOf(green), byteOf(blue)}, std::string(trimmed(label->text))});
        }
        labelOfKey[key] = index;
    }
    GiftiArray* map = mapArray(doc, labelIntent, error);
    if (map == nullptr) {
        return false;
    }
    // Compared from the header alone, so a map for another surface is refused without decoding it.
    if (map->rows() != vertexCount) {
        error = "it labels " + std::to_string(map->rows()) + " vertices, and the surface has " +
                std::to_string(vertexCount);
        return false;
    }
    if (!decodeArrays(source, doc, {map}, error)) {
        return false;
    }
    out.label.assign(vertexCount, VertexLabels::none);
    for (size_t v = 0; v < vertexCount; ++v) {
        double key = map->at(v, 0);
        // Key 0 means no label here, even when the table defines it. The negated range also drops
        // NaN and negative values, and the upper bound lies below 2^63, about 9.22e18, so the cast
        // to int64_t that follows stays in range.
        if (key == 0 || !(key >= 0 && key <= 9.2e18)) {
            continue;
        }
        auto found = labelOfKey.find(static_cast<int64_t>(key));
        // The cast drops any fraction, so a value of 2.5 finds key 2; comparing back, 2 is not 2.5
        // and the vertex stays unlabelled. A key missing from the table also leaves none.
        if (found != labelOfKey.end() && static_cast<double>(found->first) == key) {
            out.label[v] = found->second;
        }
    }
    return true;
}

// Clears out before and after a failed read, so callers see a full result or an empty one and
// nothing from an earlier call. Exceptions end here: one thrown by an allocation becomes a false
// return with a message, in which `what` names the thing being read.
template <class Out, class Read> bool guarded(Out& out, Read read, const char* what, std::string& error)
{
    out = Out {};
    bool ok = false;
    try {
        ok = read();
    } catch (const std::exception&) {
        error = std::string("not enough memory to read the ") + what;
    }
    if (!ok) {
        out = Out {};
    }
    return ok;
}

} // namespace

bool readGiftiSurface(XmlSource& source, GiftiSurface& out, std::string& error)
{
    return guarded(
        out, [&] { return readSurface(source, out, error); }, "surface", error);
}

bool readGiftiScalars(XmlSource& source, std::vector<float>& values, std::string& error)
{
    return guarded(
        values, [&] { return readScalars(source, values, error); }, "values", error);
}

bool readGiftiLabels(XmlSource& source, size_t vertexCount, VertexLabels& out, std::string& error)
{
    return guarded(
        out, [&] { return readLabels(source, vertexCount, out, error); }, "labels", error);
}

// The source only wraps the caller's text, which must stay in place for the call, as the document
// is gone through twice.
bool parseGiftiSurface(std::string_view document, GiftiSurface& out, std::string& error)
{
    MemoryXmlSource source(document);
    return readGiftiSurface(source, out, error);
}

bool parseGiftiScalars(std::string_view document, std::vector<float>& values, std::string& error)
{
    MemoryXmlSource source(document);
    return readGiftiScalars(source, values, error);
}

bool parseGiftiLabels(std::string_view document, size_t vertexCount, VertexLabels& out, std::string& error)
{
    MemoryXmlSource source(document);
    return readGiftiLabels(source, vertexCount, out, error);
}

} // namespace talvenor
