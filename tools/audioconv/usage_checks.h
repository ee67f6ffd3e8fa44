// SPDX-License-Identifier: BSD-2-Clause
// Value checks for the command line and the one-line form of its usage errors. CLI11's own
// range checks say "Value 44100.5 not in range 1 to 2147483647" for a value that is in range but
// no whole number; these say what is wrong with the value instead.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace tool {

// A whole number from `min` to `max`; `unit` ("Hz", "bytes" or "") follows the numbers.
CLI::Validator wholeNumber(int64_t min, int64_t max, const std::string& unit = "");
// A finite number from `min` to `max`.
CLI::Validator realNumber(double min, double max, const std::string& unit = "");
// A finite number above zero.
CLI::Validator positiveNumber(const std::string& unit = "");

// "audioconv: <what went wrong> (audioconv convert --help)\n" for CLI11's failure-message hook.
std::string usageErrorLine(const CLI::App* app, const CLI::Error& error);

}  // namespace tool
