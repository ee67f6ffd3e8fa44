// SPDX-License-Identifier: BSD-2-Clause
#include "usage_checks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "tool_error.h"

namespace tool {
namespace {

// Checks command-line values and words the errors about them. The validator makers return CLI11
// validators whose functions accept with an empty string and refuse with a message; the one for
// whole numbers also rewrites the value into plain digits. Another function turns a CLI11 error
// into a single line, and the last one checks the first word of the command line against the known
// commands. Both of these draw their suggestions from the same edit-distance search.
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

// Text that is empty or starts with a blank has to be refused separately, because strtod leaves
// end on the terminator for "" and accepts " 5". The finite test drops "inf", "nan" and overflows
// such as "1e999", which strtod turns into infinity.
std::optional<double> finiteNumber(const std::string& value) {
    char* end = nullptr;
    const double x = std::strtod(value.c_str(), &end);
    if (!startsLikeANumber(value) || *end != '\0' || !std::isfinite(x)) return std::nullopt;
    return x;
}

// "44100.0" as "44100" and, for rates, sox's and ffmpeg's "48k" and "44.1k" as "48000" and
// "44100": digits, a fraction whose digits past the scale are zeros, and a "k" where allowed.
// Anything else is left as it is, for strtoll to refuse.
std::string plainWholeNumber(const std::string& value, bool kilo) {
    std::string digits = value;
    size_t scale = 0;
    // The size test keeps a lone "k" from being taken as a number with no digits.
    if (kilo && digits.size() > 1 && (digits.back() == 'k' || digits.back() == 'K')) {
        digits.pop_back();
        scale = 3;
    }
    const size_t dot = digits.find('.');
    std::string whole = digits.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : digits.substr(dot + 1);
    const auto allDigits = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Signed values leave here unchanged: "-5" is still read by strtoll, while "-5.0" is refused
    // there because of its dot.
    if (whole.empty() || !allDigits(whole) || !allDigits(fraction) ||
        (dot != std::string::npos && fraction.empty())) {
        return value;
    }
    // Digits past the scale may go only if they are zeros: "44.1000k" keeps "100", while
    // "44.1005k" is not a whole number and is returned as it came.
    if (fraction.size() > scale) {
        if (fraction.find_first_not_of('0', scale) != std::string::npos) return value;
        fraction.resize(scale);
    }
    // Pads the fraction to the scale: "44.1k" gives "44" + "1" + "00", and "48k" gives "48" + "" +
    // "000".
    return whole + fraction + std::string(scale - fraction.size(), '0');
}

}  // namespace

CLI::Validator wholeNumber(int64_t min, int64_t max, const std::string& unit) {
    const std::string range = text(min, "") + " to " + text(max, unit);
    // The function captures by value because it runs during parsing, after this call has returned;
    // references to the range or unit would dangle.
    return CLI::Validator(
        [=](std::string& value) -> std::string {
            // The "k" suffix is accepted only where the unit is exactly "Hz", so changing a
            // caller's unit text also changes what it accepts.
            const std::string plain = plainWholeNumber(value, unit == "Hz");
            char* end = nullptr;
            // strtoll sets errno on overflow but never clears it, so an old ERANGE would refuse a
            // good value.
            errno = 0;
            const long long n = std::strtoll(plain.c_str(), &end, 10);
            if (!startsLikeANumber(plain) || *end != '\0') {
                return value + " is not a whole number" + (unit.empty() ? "" : " of " + unit);
            }
            if (errno == ERANGE || n < min || n > max) return value + " is outside " + range;
            value = plain;  // what CLI11 then converts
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
            // Both ends are allowed. A NaN would pass these comparisons, so the finite check must
            // come first.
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
    // An error has to fit on one line, so line breaks become blanks and those at the end are then
    // trimmed.
    for (char& c : what) {
        if (c == '\n') c = ' ';
    }
    while (!what.empty() && what.back() == ' ') what.pop_back();
    // "--rate: 1 required UINT:1 to 2147483647 Hz missing" names the value's type, not the fault.
    const size_t colon = what.find(": ");
    if (error.get_name() == "ArgumentMismatch" && colon != std::string::npos &&
        what.ends_with(" missing")) {
        // Keeps only the option's name, giving "--rate: the value is missing".
        what = what.substr(0, colon) + ": the value is missing";
    }
    // CLI11 starts its sentences with a capital ("The following argument was not expected");
    // the tool's messages do not. Names such as FILES keep theirs.
    if (what.size() > 1 && std::isupper(static_cast<unsigned char>(what[0])) != 0 &&
        std::islower(static_cast<unsigned char>(what[1])) != 0) {
        what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    }
    std::string command = app->get_name();
    // Ends as the last subcommand parsed, whose options are the ones to compare with; without a
    // subcommand it stays the main program.
    const CLI::App* innermost = app;
    for (const CLI::App* sub : app->get_subcommands()) {
        command += ' ' + sub->get_name();
        innermost = sub;
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        std::vector<std::string> names;
        for (const CLI::Option* option : innermost->get_options()) {
            // Only long names are collected, with their dashes put back so that they compare with
            // the words as typed.
            for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        }
        // The words CLI11 did not expect end its message.
        std::istringstream words(what.substr(what.find(": ") + 2));
        for (std::string extra; words >> extra;) {
            if (!extra.starts_with("--")) continue;
            // A value attached with '=' is cut off first, so "--rat=48000" is compared as "--rat"
            // and finds "--rate" one edit away. The first word with a near name decides the hint.
            const std::string near = nearestName(extra.substr(0, extra.find('=')), names);
            if (!near.empty()) return "audioconv: " + what + " (did you mean " + near + "?)\n";
        }
    }
    return "audioconv: " + what + " (" + command + " --help)\n";
}

// Returns the name with the fewest edits from the word, or an empty string when none is near
// enough. On a tie the earlier name wins, since a later one must be strictly closer.
std::string nearestName(const std::string& word, const std::vector<std::string>& names) {
    std::string best;
    size_t best_distance = 3;  // more than two edits is another word
    for (const std::string& name : names) {
        // Levenshtein distance, one row at a time.
        std::vector<size_t> row(name.size() + 1);
        for (size_t j = 0; j < row.size(); ++j) row[j] = j;
        for (size_t i = 1; i <= word.size(); ++i) {
            // Holds the previous row's value at j - 1, which the update of row[j - 1] overwrites;
            // above saves row[j] for the next step in the same way.
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= name.size(); ++j) {
                const size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                                   diagonal + (word[i - 1] == name[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        // The distance must also be below the name's length, or a name of one or two letters would
        // match words that share nothing with it.
        if (row.back() < best_distance && row.back() < name.size()) {
            best_distance = row.back();
            best = name;
        }
    }
    return best;
}

// Relies on argc being at least 1, as the copy starts after the program name.
std::vector<std::string> commandLine(int argc, char** argv,
                                     const std::vector<std::string>& commands) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "help") {
        args.erase(args.begin());
        // Keeps only the word after "help": "help x y" becomes "x --help", and "help" alone
        // becomes "--help". The word kept is still checked against the commands below.
        if (args.size() > 1) args.resize(1);
        args.emplace_back("--help");
    }
    // An empty line or a leading option is left for the parser to judge.
    if (args.empty() || args[0].starts_with("-")) return args;
    if (std::find(commands.begin(), commands.end(), args[0]) != commands.end()) return args;
    std::string list;
    for (size_t i = 0; i < commands.size(); ++i) {
        // Three commands are joined as "a, b or c", and two as "a or b".
        list += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i];
    }
    const std::string near = nearestName(args[0], commands);
    throw ToolError(kExitUsage, "'" + args[0] + "' is not a command; the commands are " + list +
                                    (near.empty() ? " (audioconv --help)"
                                                  : " (did you mean 'audioconv " + near + "'?)"));
}

}  // namespace tool
