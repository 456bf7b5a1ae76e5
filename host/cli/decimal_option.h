// A number option of the command line read as plain decimal
// (decimal_number.h), for every program option that takes a number.
#ifndef TALVENOR_HOST_CLI_DECIMAL_OPTION_H
#define TALVENOR_HOST_CLI_DECIMAL_OPTION_H

#include <cstdint>

#include <CLI/CLI.hpp>

namespace talvenor {

// Accepts a decimal whole number from `lowest` to `highest` and hands it to
// CLI11 without leading zeros, which its own conversion would take for an
// octal prefix; anything else is refused with the range in words.
CLI::Validator decimalOption(uint64_t lowest, uint64_t highest);

} // namespace talvenor

#endif
