// The one export macro of the plug-in.
//
// The plug-in's sources are compiled with hidden visibility; only what carries
// CHROMIRA_EXPORT leaves the module. Code outside the plug-in (the stand-in
// host, tests) that includes the plug-in's headers gets an empty macro.
#ifndef CHROMIRA_PLUGIN_EXPORT_MACRO_H
#define CHROMIRA_PLUGIN_EXPORT_MACRO_H

#if defined(CHROMIRA_BUILDING_PLUGIN)
#if defined(_WIN32)
#define CHROMIRA_EXPORT __declspec(dllexport)
#elif defined(__GNUC__) || defined(__clang__)
#define CHROMIRA_EXPORT __attribute__((visibility("default")))
#else
#define CHROMIRA_EXPORT
#endif
#else
#define CHROMIRA_EXPORT
#endif

#endif
