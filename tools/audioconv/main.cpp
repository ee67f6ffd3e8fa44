// SPDX-License-Identifier: BSD-2-Clause
// audioconv: converts audio files and raw streams with libaudioconverter.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "commands.h"
#include "signals.h"
#include "tool_error.h"
#include "usage_checks.h"

namespace {

using tool::ToolError;

// Options given as text and turned into values once CLI11 has parsed the line. Each is taken when
// it was given at all, so an empty value ("--matrix ''") is refused by its parser, not ignored.
struct TextOption {
    // CLI11 keeps a reference to this string and fills it during the parse, so the struct must
    // stay at the same address until app.parse has returned.
    std::string text;
    // Stays null when a command does not register the option, so given() is false there and
    // applyText can run on the options of any command.
    CLI::Option* option = nullptr;
    // Asks CLI11 how often the option appeared and leaves the text alone, because an empty text
    // may well have been typed by the user.
    bool given() const { return option != nullptr && option->count() > 0; }
};
struct TextOptions {
    TextOption in_format, in_mask, in_order;
    TextOption format, mask, order, matrix, matrix_file, type, mix, dither;
    // Kept in dB and empty when --gain is absent, so that applyText can tell "not given" from an
    // explicit 0 dB.
    std::optional<double> gain_db;
    // Two separate flags, so that applyText can still see when both were given and refuse the
    // pair.
    bool progress = false, no_progress = false;
};

// Registers what convert and generate share. Numbers and plain flags are bound straight to fields
// of o, while the progress pair goes to t because it has to be checked together. Both objects are
// held by reference and must outlive the parse.
void addRunOptions(CLI::App* app, tool::ConversionOptions& o, TextOptions& t) {
    // The upper bound 16 << 20 is 16777216 bytes, or 16 MiB. With transform the validator may
    // rewrite the word before CLI11 converts it, whereas check can only accept or refuse it.
    // capture_default_str copies the field's value into the help text now, so a default has to be
    // set before this call.
    app->add_option("--block-bytes", o.block_bytes,
                    "bytes read and converted per step (memory stays at about this size)")
        ->transform(tool::wholeNumber(1, 16 << 20, "bytes"))
        ->capture_default_str()
        ->group("Running");
    app->add_flag("--progress", t.progress,
                  "always show the progress bar (also when not a terminal)")
        ->group("Running");
    app->add_flag("--no-progress", t.no_progress, "never show the progress bar")->group("Running");
    app->add_option("--progress-delay", o.progress_delay,
                    "seconds before the bar appears on a terminal")
        ->check(tool::realNumber(0.0, 3600.0, "s"))
        ->capture_default_str()
        ->group("Running");
    app->add_flag("-q,--quiet", o.quiet, "print nothing but errors")->group("Running");
    app->add_flag("-n,--no-clobber", o.policy.no_clobber,
                  "never replace an existing file (exit 6)")
        ->group("Running");
    app->add_flag("--force", o.policy.force,
                  "replace an existing file even when its mode forbids writing")
        ->group("Running");
}

// With generate set, only --bits, --format and --type are registered. The other TextOption members
// then keep their null pointer, and applyText passes over them.
void addOutputOptions(CLI::App* app, tool::ConversionOptions& o, TextOptions& t, bool generate) {
    const char* group = "Output";
    // The generate command registers its own --rate, --channels and --mask, bound to the signal
    // instead of the conversion. CLI11 throws when a name is added twice to one command, so these
    // must stay inside the condition.
    if (!generate) {
        app->add_option("-r,--rate", o.out_rate, "output sample rate in Hz (default: the input's)")
            ->transform(tool::wholeNumber(1, 0x7FFFFFFF, "Hz"))
            ->group(group);
        app->add_option("-c,--channels", o.out_channels,
                        "output channels, 1 to 8 (the layout defaults to the library's for the "
                        "count)")
            ->transform(tool::wholeNumber(1, 8))
            ->group(group);
        // The returned pointer has to be stored, since given() works through it. Without the
        // assignment the option would parse and then be ignored.
        t.mask.option =
            app->add_option("--mask", t.mask.text,
                            "output channel layout: 5.1, stereo, FL+FR+LFE, or a mask such as 0x3F")
                ->group(group);
        t.order.option = app->add_option("--order", t.order.text,
                                         "custom output order: for each position 0..7, its "
                                         "1-based channel (e.g. 2,1)")
                             ->group(group);
        t.matrix.option = app->add_option("--matrix", t.matrix.text,
                                          "custom mix: rows of eight gains (input position -> "
                                          "output positions), rows split by ';'")
                              ->group(group);
        t.matrix_file.option = app->add_option("--matrix-file", t.matrix_file.text,
                                               "custom mix from a file, one row a line")
                                   ->group(group);
        t.mix.option =
            app->add_option("--mix", t.mix.text,
                            "standard (default: mono to both fronts at 0 dB, the average to "
                            "mono, ITU-R BS.775 Lo/Ro to stereo, 7.1 sides into the 5.1 backs) "
                            "or library (its built-in matrices)")
                ->group(group);
        t.dither.option = app->add_option("--dither", t.dither.text,
                                          "none (default: the low bits are dropped, the library's "
                                          "exact output) or tpdf (triangular dither at the output "
                                          "depth, rounded)")
                              ->group(group);
        // The limits correspond to factors of 0.000001 (-120 dB) and 1000 (60 dB). The value stays
        // in dB here and applyText turns it into a factor.
        app->add_option("--gain", t.gain_db, "gain in dB, applied through the mixing matrix")
            ->check(tool::realNumber(-120.0, 60.0, "dB"))
            ->group(group);
        app->add_flag("--print-matrix", o.print_matrix,
                      "print the mixing matrix (input positions x output positions) and "
                      "convert nothing; OUTPUT may then be left out")
            ->group(group);
        app->add_option("--frame-size", o.frame_size,
                        "bytes of one output chunk (AES3: of one packet; default 1920 frames)")
            ->transform(tool::wholeNumber(1, 16 << 20, "bytes"))
            ->group(group);
        app->add_option("--split-channels", o.split_pattern,
                        "one output file per channel; the pattern's %d is the channel number "
                        "(from 1)")
            ->group(group);
        // The largest value, 1 << 20 MB of 2^20 bytes each, stands for 2^40 bytes.
        app->add_option("--max-filter-mb", o.max_filter_mb,
                        "refuse a rate ratio whose resampling filter needs more MB (2^20 bytes)")
            ->transform(tool::wholeNumber(1, 1 << 20, "MB"))
            ->capture_default_str()
            ->group(group);
        app->add_flag("--discard-tail", o.discard_tail,
                      "drop the resampler's last samples instead of flushing them")
            ->group(group);
    }
    app->add_option("-b,--bits", o.out_bits, "output bits per sample")
        ->transform(tool::wholeNumber(1, 64, "bits"))
        ->group(group);
    t.format.option =
        app->add_option("-f,--format", t.format.text,
                        "output sample format: pcm, pcm-split, pcm-be, aes3 (raw only) or float")
            ->group(group);
    // Unlike the other text options this one has no parser in applyText, which copies the word
    // into output_type as it was typed.
    t.type.option =
        app->add_option(
               "-t,--type", t.type.text,
               "output file type: wav, rf64, w64, aiff, flac, caf, ts, m2ts or raw (default: "
               "from the name)")
            ->group(group);
}

// Registers the description of a headerless input for convert and info. Numbers go directly into
// raw, and the format name waits in t until applyText parses it.
void addRawInputOptions(CLI::App* app, tool::RawInputOptions& raw, TextOptions& t,
                        bool with_layout) {
    const char* group = "Raw input";
    t.in_format.option =
        app->add_option(
               "--in-format", t.in_format.text,
               "the input is a raw stream in this format: pcm, pcm-split, pcm-be, aes3, float")
            ->group(group);
    app->add_option("--in-bits", raw.bits,
                    "raw input bits per sample (default 16; float 32; "
                    "AES3 from its header)")
        ->transform(tool::wholeNumber(1, 64, "bits"))
        ->group(group);
    app->add_option("--in-channels", raw.channels,
                    "raw input channels (default 2; AES3 from its header)")
        ->transform(tool::wholeNumber(1, 8))
        ->group(group);
    app->add_option("--in-rate", raw.rate, "raw input sample rate in Hz (default 48000)")
        ->transform(tool::wholeNumber(1, 0x7FFFFFFF, "Hz"))
        ->group(group);
    // Only convert passes true. The info command therefore refuses --in-mask and --in-order as
    // unknown options, and their pointers in its TextOptions stay null.
    if (with_layout) {
        t.in_mask.option =
            app->add_option("--in-mask", t.in_mask.text,
                            "input channel layout, overriding the file's (5.1, FL+FR, 0x3F ...)")
                ->group("Input layout");
        t.in_order.option =
            app->add_option("--in-order", t.in_order.text,
                            "custom input order: for each position 0..7, its 1-based channel")
                ->group("Input layout");
    }
}

// Second stage after the parse: turns the collected texts into typed values. It must run before
// any command reads its options, and inside main's second try block, because the conflicts found
// here are reported as a ToolError. Options that were not given leave the existing value of their
// field alone.
void applyText(const TextOptions& t, tool::RawInputOptions* raw, tool::ConversionOptions& o) {
    // The generate command has no raw input and passes null, so the pointer is tested first.
    if (raw != nullptr && t.in_format.given())
        raw->format = tool::parseFormatName(t.in_format.text);
    // For generate this is the text of --mask, which main registers under in_mask and afterwards
    // copies into generate.mask.
    if (t.in_mask.given()) o.in_mask = tool::parseMask(t.in_mask.text);
    if (t.in_order.given()) o.in_order = tool::parseOrder(t.in_order.text);
    if (t.format.given()) o.out_format = tool::parseFormatName(t.format.text);
    if (t.mask.given()) o.out_mask = tool::parseMask(t.mask.text);
    if (t.order.given()) o.out_order = tool::parseOrder(t.order.text);
    // Tested before either source is parsed, so a line with both options fails without opening the
    // matrix file. Otherwise the file would silently replace the inline matrix, as it is assigned
    // second.
    if (t.matrix.given() && t.matrix_file.given()) {
        throw ToolError(tool::kExitUsage, "give --matrix or --matrix-file, not both");
    }
    if (t.matrix.given()) o.matrix = tool::parseMatrix(t.matrix.text);
    if (t.matrix_file.given()) o.matrix = tool::loadMatrixFile(t.matrix_file.text);
    if (t.type.given()) o.output_type = t.type.text;
    if (t.mix.given()) o.mix = tool::parseMixFamily(t.mix.text);
    if (t.dither.given()) o.dither = tool::parseDitherMode(t.dither.text);
    // Amplitude ratio from dB: -20 dB gives 0.1 and 6 dB about 1.995. 0 dB gives exactly 1.0, the
    // value that chooseMix compares with to decide that there is no gain to apply.
    if (t.gain_db) o.gain = std::pow(10.0, *t.gain_db / 20.0);
    // Without this test the order of the two assignments below would decide, and --no-progress
    // would win. When neither flag is given, the progress mode keeps its initial value.
    if (t.progress && t.no_progress) {
        throw ToolError(tool::kExitUsage, "give --progress or --no-progress, not both");
    }
    if (t.progress) o.progress = tool::ProgressMode::kOn;
    if (t.no_progress) o.progress = tool::ProgressMode::kOff;
}

}  // namespace

// Works in two stages, each with its own try block: the first builds the argument list and lets
// CLI11 fill the option structs, the second applies the texts, checks combinations and runs one
// command. The structs are locals of main, so the references held by CLI11 stay valid through both
// stages.
int main(int argc, char** argv) {
    // Comes before the parsing and all file work, so that the handlers are in place for the whole
    // run.
    tool::installInterruptHandlers();
    CLI::App app{
        "audioconv: converts audio between sample formats, depths, channel layouts and "
        "rates with libaudioconverter",
        "audioconv"};
    // Usage errors are one line like every other error.
    app.failure_message(tool::usageErrorLine);
    app.footer(
        "Examples:\n"
        "  audioconv generate tone.wav --rate 48000 --channels 2 --duration 10\n"
        "  audioconv convert tone.wav tone51.wav --rate 44100 --bits 24 --channels 6\n"
        "  audioconv info tone51.wav\n"
        "Run 'audioconv <command> --help' for the options of a command.\n"
        "Exit codes: 0 ok, 2 usage, 3 unreadable input, 4 settings refused, 5 bad input data,\n"
        "6 output not written, 7 conversion failed, 130 interrupted.");

    // convert
    tool::ConvertCommand convert;
    TextOptions convert_text;
    CLI::App* convert_app = app.add_subcommand("convert", "convert a file or raw stream");
    // Takes every positional word, since their meaning depends on -o: with it all are inputs,
    // without it they are INPUT and OUTPUT. Being required, the list has at least one entry once
    // the parse succeeds.
    std::vector<std::string> convert_files;
    convert_app->add_option("FILES", convert_files,
                            "INPUT OUTPUT (- for standard input or output); with -o, every "
                            "FILE is an input")
        ->required();
    tool::BatchCommand batch;
    convert_app->add_option("-o,--output-dir", batch.output_dir,
                            "batch mode: convert each FILE into this folder, same name with the "
                            "new extension")
        ->group("Batch");
    // The accepted range starts at 1, which leaves 0 in batch.jobs to mean that --jobs was not
    // given. The check for --jobs without -o relies on that.
    convert_app->add_option("--jobs", batch.jobs,
                            "batch mode: files converted at once (default: the number of CPUs)")
        ->transform(tool::wholeNumber(1, 1024))
        ->group("Batch");
    convert_app->add_flag("--in-split", convert.input_split,
                          "INPUT is a pattern with one %d: one mono file per input channel");
    convert_app->add_flag("--ignore-partial", convert.options.ignore_partial,
                          "convert a raw input whose end is not a whole frame, dropping the rest");
    convert_app->add_flag("--strict", convert.options.strict,
                          "fail (exit 5, no output left) on any damage that is otherwise a "
                          "warning: a file shorter than its header says, channel files of "
                          "unequal length, a data size of 0, dropped partial frames");
    // The three calls share convert_text but each sets different members of it, so their order
    // affects only the order of the help text.
    addRawInputOptions(convert_app, convert.raw, convert_text, true);
    addOutputOptions(convert_app, convert.options, convert_text, false);
    addRunOptions(convert_app, convert.options, convert_text);
    convert_app->footer(
        "Examples:\n"
        "  audioconv convert in.wav out.wav --rate 44100 --bits 24 --channels 6\n"
        "  audioconv convert in.flac out.aes3 --rate 96000 --bits 24 --format aes3\n"
        "  audioconv convert in.aes3 out.wav --in-rate 96000 --rate 48000 --bits 16\n"
        "  cat in.raw | audioconv convert - - --in-format pcm --in-bits 16 --in-channels 2 \\\n"
        "      --in-rate 48000 --format float > out.f32\n"
        "  audioconv convert in.wav --split-channels 'ch_%d.wav' --mask 5.1\n"
        "  audioconv convert 'ch_%d.raw' out.wav --in-split --in-format pcm --in-rate 48000\n"
        "  audioconv convert in.wav swapped.wav --order 2,1\n"
        "  audioconv convert -o flac/ --type flac --jobs 4 *.wav\n"
        "  audioconv convert in.wav out.wav --bits 16 --dither tpdf\n"
        "  audioconv convert in.wav mono.wav --channels 1 --matrix '0.5 0 0 0 0 0 0 0; 0.5 0 0 0 0 "
        "0 0 0'");

    // info
    tool::InfoCommand info;
    TextOptions info_text;
    CLI::App* info_app = app.add_subcommand("info", "describe a file or raw stream");
    info_app->add_option("FILE", info.input, "file, or - for standard input")->required();
    // False leaves out the layout options, so --in-format is the only text option that info_text
    // can carry.
    addRawInputOptions(info_app, info.raw, info_text, false);
    info_app->footer(
        "Examples:\n"
        "  audioconv info music.flac\n"
        "  audioconv info stream.aes3             (packets, channels, bits, frames, bad headers)\n"
        "  audioconv info capture.raw --in-format pcm --in-bits 24 --in-channels 8");

    // generate
    tool::GenerateCommand generate;
    TextOptions generate_text;
    CLI::App* generate_app = app.add_subcommand("generate", "write a test signal");
    generate_app->add_option("OUTPUT", generate.options.output, "output file, or -")->required();
    // IsMember accepts exactly these five words, so any other signal name is refused during the
    // parse.
    generate_app
        ->add_option("-s,--signal", generate.signal.kind, "sine, sweep, noise, silence, impulse")
        ->check(CLI::IsMember({"sine", "sweep", "noise", "silence", "impulse"}))
        ->capture_default_str();
    generate_app->add_option("-r,--rate", generate.signal.rate, "sample rate in Hz")
        ->transform(tool::wholeNumber(1, 0x7FFFFFFF, "Hz"))
        ->capture_default_str();
    generate_app->add_option("-c,--channels", generate.signal.channels, "channels, 1 to 8")
        ->transform(tool::wholeNumber(1, 8))
        ->capture_default_str();
    // Stored under in_mask because the mask describes the signal being generated, which plays the
    // part of the input. The mask member stays unregistered for this command.
    generate_text.in_mask.option = generate_app->add_option("--mask", generate_text.in_mask.text,
                                                            "channel layout (sets the channels)");
    // The default of 10 is written in the help text and not captured from the field, because main
    // tests whether this value and the frame count were both given.
    generate_app
        ->add_option("-d,--duration", generate.duration_seconds, "length in seconds (default 10)")
        ->check(tool::realNumber(0.0, 1e7, "s"));
    // A length of 0 frames is within the range.
    generate_app->add_option("--frames", generate.frames,
                             "length in frames (instead of --duration)")
        ->transform(tool::wholeNumber(0, INT64_MAX));
    // The range ends at 0 dBFS, which is full scale; a level of -20 means a peak at one tenth of
    // it.
    generate_app->add_option("-l,--level", generate.signal.level_db, "peak level in dBFS")
        ->check(tool::realNumber(-200.0, 0.0, "dBFS"))
        ->capture_default_str();
    generate_app->add_option("--freq", generate.signal.frequency, "frequency in Hz (sweep: start)")
        ->check(tool::positiveNumber("Hz"))
        ->capture_default_str();
    generate_app->add_option("--to", generate.signal.end_frequency, "sweep end frequency in Hz")
        ->check(tool::positiveNumber("Hz"))
        ->capture_default_str();
    generate_app->add_option("--seed", generate.signal.seed, "noise seed")
        ->transform(tool::wholeNumber(0, UINT32_MAX))
        ->capture_default_str();
    // True, because --rate, --channels and --mask were already added above with the meaning they
    // have for a signal.
    addOutputOptions(generate_app, generate.options, generate_text, true);
    addRunOptions(generate_app, generate.options, generate_text);
    generate_app->footer(
        "Examples:\n"
        "  audioconv generate tone.wav --duration 10 --rate 48000 --channels 2\n"
        "  audioconv generate sweep.flac --signal sweep --freq 20 --to 20000 --bits 24\n"
        "  audioconv generate noise.aes3 --signal noise --level -20 --format aes3 --bits 24");

    CLI::App* version_app =
        app.add_subcommand("version", "show the library's and the tool's versions");
    version_app->footer("Example:\n  audioconv version");

    CLI::App* formats_app =
        app.add_subcommand("formats", "list the output types, raw formats and extensions");
    formats_app->footer("Example:\n  audioconv formats");
    bool show_version = false;
    app.add_flag("--version", show_version, "show the versions (as 'audioconv version')");
    // Zero commands must be allowed or a bare --version would be refused. A line with no command
    // at all is caught at the end of the second stage, with a message that lists the commands.
    app.require_subcommand(0, 1);

    try {
        std::vector<std::string> args =
            tool::commandLine(argc, argv, {"convert", "info", "generate", "formats", "version"});
        std::reverse(args.begin(), args.end());  // CLI11 takes the words last first
        // This overload consumes the vector, so args must not be read after the call.
        app.parse(std::move(args));
    } catch (const ToolError& e) {
        std::fprintf(stderr, "audioconv: %s\n", e.what());
        return e.code();
    } catch (const CLI::ParseError& e) {
        // CLI11 also reports --help by throwing, with exit code 0, and app.exit prints the help or
        // the error line. Its various non-zero codes are all folded into kExitUsage, which keeps
        // to the exit codes listed in the footer.
        const int code = app.exit(e);
        return code == 0 ? tool::kExitOk : tool::kExitUsage;
    }

    try {
        // At most one command can have been parsed, so the order of these blocks matters only for
        // --version: with convert, info or generate on the line the command runs, but together
        // with formats the version is shown.
        if (convert_app->parsed()) {
            applyText(convert_text, &convert.raw, convert.options);
            if (!batch.output_dir.empty()) {
                // Both options use a pattern that stands for a set of single-channel files, which
                // does not fit a mode that makes one output from each listed file.
                if (convert.options.split_pattern || convert.input_split) {
                    throw ToolError(tool::kExitUsage,
                                    "batch mode (-o) takes no --split-channels or --in-split");
                }
                batch.inputs = convert_files;
                // Copied only after applyText has run, so the batch gets the parsed mask, matrix,
                // gain and so on. Copying earlier would hand it the unconverted defaults.
                batch.convert = convert;
                return tool::runBatch(batch);
            }
            if (batch.jobs != 0) throw ToolError(tool::kExitUsage, "--jobs goes with -o OUTDIR");
            if (convert_files.size() > 2) {
                throw ToolError(tool::kExitUsage,
                                "give INPUT and OUTPUT, or -o OUTDIR for several inputs");
            }
            convert.input = convert_files[0];
            // An empty string stands for "no OUTPUT", so an OUTPUT typed as '' is treated as
            // missing too.
            std::string convert_output = convert_files.size() > 1 ? convert_files[1] : "";
            // With a split pattern the output names come from the pattern, and convert_output
            // stays empty on purpose through the checks that follow.
            if (convert.options.split_pattern && !convert_output.empty()) {
                throw ToolError(tool::kExitUsage, "give OUTPUT or --split-channels, not both");
            }
            // Printing the matrix needs no file, so a placeholder satisfies the next check. This
            // line has to come before it.
            if (convert.options.print_matrix && convert_output.empty()) convert_output = "-";
            if (!convert.options.split_pattern && convert_output.empty()) {
                throw ToolError(tool::kExitUsage, "OUTPUT is missing (or give --split-channels)");
            }
            convert.options.output = convert_output;
            return tool::runConvert(convert);
        }
        if (info_app->parsed()) {
            // applyText needs a target for conversion settings, but info registers none that would
            // write to it, so the object is dropped afterwards.
            tool::ConversionOptions unused;
            applyText(info_text, &info.raw, unused);
            return tool::runInfo(info);
        }
        if (generate_app->parsed()) {
            applyText(generate_text, nullptr, generate.options);
            if (generate.options.in_mask) generate.mask = generate.options.in_mask;
            // The two lengths could contradict each other, so neither is given priority and the
            // line is refused.
            if (generate.frames && generate.duration_seconds) {
                throw ToolError(tool::kExitUsage, "give --duration or --frames, not both");
            }
            return tool::runGenerate(generate);
        }
        if (version_app->parsed() || show_version) return tool::runVersion();
        if (formats_app->parsed()) return tool::runFormats();
        // Reached only when the line has neither a command nor --version.
        throw ToolError(tool::kExitUsage,
                        "a command is required: convert, info, generate, formats or version "
                        "(audioconv --help)");
    } catch (const ToolError& e) {
        std::fprintf(stderr, "audioconv: %s\n", e.what());
        return e.code();
    } catch (const std::exception& e) {
        // Catches what is not a ToolError, such as std::bad_alloc, so that the program still ends
        // with a message and its own exit code and not through std::terminate.
        std::fprintf(stderr, "audioconv: internal error: %s\n", e.what());
        return tool::kExitInternal;
    }
    return tool::kExitUsage;
}
