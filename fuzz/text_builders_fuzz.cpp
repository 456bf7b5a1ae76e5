// The report file's name and the numbered list against plain models.
//
// Input: a selector byte, then the fields of the chosen case separated by
// NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/function_catalogue.h"
#include "tools/header_report.h"

namespace {

// Feeds arbitrary bytes to the report-name functions and the numbered-list builder, compares each
// result with a plain std::string model, and aborts on a difference so that the fuzzer keeps the
// input. The entry point takes off the selector byte, splits the rest into fields at NUL bytes and
// hands them to the name check or the list check. The blocks the tested functions return are
// released here with free.
std::vector<std::string> fields(const uint8_t* data, size_t size)
{
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            out.emplace_back();
        } else {
            out.back().push_back(static_cast<char>(data[i]));
        }
    }
    return out;
}

// Only a dot after the last separator, either one, starts an extension.
std::string modelStrip(const std::string& name)
{
    // An empty name stands as two single quotes in the report's name, so the model needs this case
    // before looking for separators.
    if (name.empty()) {
        return "''";
    }
    size_t separator = name.find_last_of("/\\");
    size_t fileStart = separator == std::string::npos ? 0 : separator + 1;
    size_t dot = name.rfind('.');
    // "a.b/c" stays whole, its dot at 1 being before fileStart 4; "a/b.c" becomes "a/b".
    return dot == std::string::npos || dot < fileStart ? name : name.substr(0, dot);
}

void checkNames(const std::vector<std::string>& f, bool nullName)
{
    const std::string name = f.empty() ? "" : f[0];
    const std::string extension = f.size() > 1 ? f[1] : ".txt";
    // A null name must give the same result as an empty one, which is why the model below gets ""
    // for it.
    const char* given = nullName ? nullptr : name.c_str();
    char* stripped = stripExtension(given);
    char* replaced = replaceExtension(given, extension.c_str());
    if (stripped == nullptr || replaced == nullptr) {
        abort();
    }
    const std::string expected = modelStrip(nullName ? "" : name);
    if (expected != stripped || expected + extension != replaced) {
        abort();
    }
    free(stripped);
    free(replaced);
}

void checkList(const std::vector<std::string>& f, const uint8_t* raw, size_t size)
{
    const std::string header = f.size() > 0 ? f[0] : "";
    const std::string trailer = f.size() > 1 ? f[1] : "";
    // The last byte chooses HTML and also stays part of the last field.
    const bool html = size > 0 && (raw[size - 1] & 1) != 0;
    std::vector<int32_t> ids;
    for (size_t i = 2; i < f.size(); ++i) {
        // Text that is no number gives 0, so the ids can be ones the catalogue does not know.
        ids.push_back(static_cast<int32_t>(strtol(f[i].c_str(), nullptr, 10)));
    }
    // Long headers and trailers reach the end of the block.
    std::string repeatedHeader = header;
    // A leading '#' asks for an overlong header; the test for empty also keeps the loop from
    // running forever.
    if (!header.empty() && header[0] == '#') {
        while (repeatedHeader.size() < functionListBlockSize) {
            repeatedHeader += header;
        }
    }
    const int32_t count = static_cast<int32_t>(ids.size());
    char* block = buildFunctionList(repeatedHeader.c_str(), ids.data(), count, html, trailer.c_str());
    if (block == nullptr) {
        abort();
    }
    std::string model = repeatedHeader + (html ? "<P>" : "\n\n");
    for (int32_t position = 1; position <= count; ++position) {
        model += std::to_string(position) + ": " + functionName(ids[static_cast<size_t>(position - 1)]) + " " +
                 (html ? "<BR>" : "\n");
    }
    model += trailer;
    // The builder must cut the text to leave room for the closing NUL, so the model is cut at the
    // same length.
    if (model.size() > functionListBlockSize - 1) {
        model.resize(functionListBlockSize - 1);
    }
    if (model != block) {
        abort();
    }
    free(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::vector<std::string> f = fields(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        checkNames(f, false);
        break;
    case 1:
        checkNames(f, true);
        break;
    default:
        checkList(f, data + 1, size - 1);
        break;
    }
    return 0;
}
