// The attribute that lets the compiler check the arguments of a function
// that takes a printf format, for every source of the plug-in.
#ifndef CHROMIRA_PLUGIN_PRINTF_FORMAT_H
#define CHROMIRA_PLUGIN_PRINTF_FORMAT_H

// Put after a declaration: argument `formatIndex` (counted from 1) is the
// format, and the arguments it prints start at `firstArgument`.
#if defined(__GNUC__) || defined(__clang__)
#define CHROMIRA_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define CHROMIRA_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

#endif
