// SPDX-License-Identifier: BSD-2-Clause
#include "usage_checks.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace tool {
namespace {

template <typename T>
std::string text(T value, const std::string& unit) {
    std::ostringstream s;
    s << value;
    if (!unit.empty()) s << ' ' << unit;
    return s.str();
}

// strtoll and strtod skip leading blanks and take a prefix; a value must be the number alone.
bool startsLikeANumber(const std::string& value) {
    return !value.empty() && std::isspace(static_cast<unsigned char>(value[0])) == 0;
}

std::optional<double> finiteNumber(const std::string& value) {
    char* end = nullptr;
    const double x = std::strtod(value.c_str(), &end);
    if (!startsLikeANumber(value) || *end != '\0' || !std::isfinite(x)) return std::nullopt;
    return x;
}

}  // namespace

CLI::Validator wholeNumber(int64_t min, int64_t max, const std::string& unit) {
    const std::string range = text(min, "") + " to " + text(max, unit);
    return CLI::Validator(
        [=](std::string& value) -> std::string {
            char* end = nullptr;
            errno = 0;
            const long long n = std::strtoll(value.c_str(), &end, 10);
            if (!startsLikeANumber(value) || *end != '\0') {
                return value + " is not a whole number" + (unit.empty() ? "" : " of " + unit);
            }
            if (errno == ERANGE || n < min || n > max) return value + " is outside " + range;
            return {};
        },
        range);
}

CLI::Validator realNumber(double min, double max, const std::string& unit) {
    const std::string range = text(min, "") + " to " + text(max, unit);
    return CLI::Validator(
        [=](std::string& value) -> std::string {
            const std::optional<double> x = finiteNumber(value);
            if (!x) return value + " is not a number";
            if (*x < min || *x > max) return value + " is outside " + range;
            return {};
        },
        range);
}

CLI::Validator positiveNumber(const std::string& unit) {
    return CLI::Validator(
        [=](std::string& value) -> std::string {
            const std::optional<double> x = finiteNumber(value);
            if (!x) return value + " is not a number";
            if (*x <= 0) return value + " is not above 0" + (unit.empty() ? "" : " " + unit);
            return {};
        },
        "above 0");
}

std::string usageErrorLine(const CLI::App* app, const CLI::Error& error) {
    std::string what = error.what();
    for (char& c : what) {
        if (c == '\n') c = ' ';
    }
    while (!what.empty() && what.back() == ' ') what.pop_back();
    // "--rate: 1 required UINT:1 to 2147483647 Hz missing" names the value's type, not the fault.
    const size_t colon = what.find(": ");
    if (error.get_name() == "ArgumentMismatch" && colon != std::string::npos &&
        what.ends_with(" missing")) {
        what = what.substr(0, colon) + ": the value is missing";
    }
    // CLI11 starts its sentences with a capital ("The following argument was not expected");
    // the tool's messages do not. Names such as FILES keep theirs.
    if (what.size() > 1 && std::isupper(static_cast<unsigned char>(what[0])) != 0 &&
        std::islower(static_cast<unsigned char>(what[1])) != 0) {
        what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    }
    std::string command = app->get_name();
    for (const CLI::App* sub : app->get_subcommands()) command += ' ' + sub->get_name();
    return "audioconv: " + what + " (" + command + " --help)\n";
}

}  // namespace tool
