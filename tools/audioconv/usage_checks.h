// SPDX-License-Identifier: BSD-2-Clause
// Value checks for the command line and the one-line form of its usage errors. CLI11's own
// range checks say "Value 44100.5 not in range 1 to 2147483647" for a value that is in range but
// no whole number; these say what is wrong with the value instead.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// A whole number from `min` to `max`; `unit` ("Hz", "bytes" or "") follows the numbers.
CLI::Validator wholeNumber(int64_t min, int64_t max, const std::string& unit = "");
// A finite number from `min` to `max`.
CLI::Validator realNumber(double min, double max, const std::string& unit = "");
// A finite number above zero.
CLI::Validator positiveNumber(const std::string& unit = "");

// The one of `names` that `word` most likely mistypes (at most two letters off), or "".
std::string nearestName(const std::string& word, const std::vector<std::string>& names);

// "audioconv: <what went wrong> (audioconv convert --help)\n" for CLI11's failure-message hook;
// a mistyped option gets "(did you mean --rate?)".
std::string usageErrorLine(const CLI::App* app, const CLI::Error& error);

// The command line as CLI11 should see it: "audioconv help [COMMAND]" as "audioconv [COMMAND]
// --help", as git and cargo take it. A first word that is no command throws a usage error that
// names the commands (and the likely one) instead of CLI11's list of every word it did not
// expect.
std::vector<std::string> commandLine(int argc, char** argv,
                                     const std::vector<std::string>& commands);

}  // namespace tool
