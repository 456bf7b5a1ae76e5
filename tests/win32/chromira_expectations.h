// What every Windows test program expects of Chromira.dll: the thirteen
// names it exports and its description text. Plain C data, so that programs
// built without a C++ library can use it too.
#ifndef CHROMIRA_TESTS_WIN32_CHROMIRA_EXPECTATIONS_H
#define CHROMIRA_TESTS_WIN32_CHROMIRA_EXPECTATIONS_H

// The five plain functions, the interface's default and copy constructors,
// copy assignment and table (data), and Chromira's constructor, destructor,
// execute and isAvailable, under their MSVC-decorated names.
const char* const chromiraExportNames[] = {
    "createPlugin",
    "getPluginName",
    "getPluginDescription",
    "getAuthor",
    "getHelpFile",
    "??0TalvenorPluginInterface@@QAE@XZ",
    "??0TalvenorPluginInterface@@QAE@ABV0@@Z",
    "??4TalvenorPluginInterface@@QAEAAV0@ABV0@@Z",
    "??_7TalvenorPluginInterface@@6B@",
    "??0Chromira@@QAE@XZ",
    "??1Chromira@@UAE@XZ",
    "?execute@Chromira@@UAE_NXZ",
    "?isAvailable@Chromira@@UBE_NXZ",
};

const char* const expectedDescription = "This Chromira provides the following functions:<P>"
                                        "1: Change colors of vertices <BR>"
                                        "2: Print the header information of the current surface to the Log tab <BR>"
                                        "3: Print a range of color values of the current surface to the Log tab <BR>"
                                        "4: Hexadecimal to decimal converter for HTML color codes <BR>"
                                        "5: Write header information of current surface to a text file <BR>"
                                        "<BR>";

#endif
