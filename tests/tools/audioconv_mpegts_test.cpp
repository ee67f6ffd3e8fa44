// SPDX-License-Identifier: BSD-2-Clause
// End-to-end tests of SMPTE 302M in MPEG transport streams against ffmpeg: ffmpeg decodes what
// audioconv muxes to the very samples that went in, the transport stream has the tables and the
// PES packets a receiver looks for, audioconv decodes ffmpeg's own 302M streams exactly and
// refuses transport streams it cannot read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "shell_pipeline.h"
#include "tool_test_support.h"

namespace {

using tooltest::readBytes;
using tooltest::readFile;

std::vector<int32_t> samples32(const std::string& bytes) {
    std::vector<int32_t> s(bytes.size() / 4);
    std::memcpy(s.data(), bytes.data(), s.size() * 4);
    return s;
}

// The top `bits` of each 32-bit sample: what an AES3 stream of that depth carries.
std::vector<int32_t> topBits(std::vector<int32_t> s, unsigned bits) {
    const uint32_t mask = ~((1u << (32 - bits)) - 1u);
    for (int32_t& x : s) x = static_cast<int32_t>(static_cast<uint32_t>(x) & mask);
    return s;
}

class MpegTsTest : public tooltest::ToolFolderTest {
protected:
    tooltest::RunResult run(const std::string& script) const {
        return tooltest::runPipeline(dir_, script);
    }
    // A noise file of `channels` at 24 bits and its samples as sox reads them.
    std::vector<int32_t> makeInput(unsigned channels, unsigned frames = 4000) const {
        const tooltest::RunResult r =
            run("$AUDIOCONV generate in.wav -q --signal noise -b 24 --frames " +
                std::to_string(frames) + " -c " + std::to_string(channels) +
                " && sox in.wav -t s32 in.s32");
        EXPECT_EQ(r.code, 0) << r.err;
        return samples32(readFile(path("in.s32")));
    }
};

struct Layout {
    unsigned channels;
    unsigned bits;
};
void PrintTo(const Layout& l, std::ostream* os) { *os << l.channels << " ch " << l.bits << " bit"; }

class MpegTsInterop : public MpegTsTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(MpegTsInterop, FfmpegDecodesOurStreamExactly) {
    const Layout l = GetParam();
    const std::vector<int32_t> input = makeInput(l.channels);
    const tooltest::RunResult r =
        run("$AUDIOCONV convert in.wav out.ts -q -b " + std::to_string(l.bits) +
            " && ffmpeg -v error -i out.ts -f s32le -c:a pcm_s32le got.s32");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(samples32(readFile(path("got.s32"))), topBits(input, l.bits));
}

// ffmpeg's encoder takes its depth from the sample format (s16) or bits_per_raw_sample.
TEST_P(MpegTsInterop, WeDecodeFfmpegsStreamExactly) {
    const Layout l = GetParam();
    makeInput(l.channels);
    const std::string depth =
        l.bits == 16 ? "-sample_fmt s16" : "-bits_per_raw_sample " + std::to_string(l.bits);
    const tooltest::RunResult r =
        run("ffmpeg -v error -i in.wav -strict -2 -c:a s302m " + depth +
            " -f mpegts ffmpeg.ts && ffmpeg -v error -i ffmpeg.ts -f s32le -c:a pcm_s32le "
            "want.s32 && $AUDIOCONV convert ffmpeg.ts got.s32 -t raw -q -f pcm -b 32 && "
            "$AUDIOCONV info ffmpeg.ts");
    ASSERT_EQ(r.code, 0) << r.err;
    const tooltest::RunResult piped =
        run("cat ffmpeg.ts | $AUDIOCONV convert - piped.s32 -t raw -q -f pcm -b 32");
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_NE(r.out.find("bits:       " + std::to_string(l.bits) + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" s at 48000 Hz (SMPTE 302M's only rate)\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(readFile(path("got.s32")), readFile(path("want.s32")));
    EXPECT_EQ(readFile(path("piped.s32")), readFile(path("want.s32")));
    EXPECT_FALSE(readFile(path("want.s32")).empty());
}

INSTANTIATE_TEST_SUITE_P(ChannelsAndBits, MpegTsInterop, ::testing::ValuesIn([] {
                             std::vector<Layout> all;
                             for (unsigned c : {2u, 4u, 6u, 8u}) {
                                 for (unsigned b : {16u, 20u, 24u}) all.push_back({c, b});
                             }
                             return all;
                         }()),
                         [](const auto& info) {
                             return std::to_string(info.param.channels) + "ch" +
                                    std::to_string(info.param.bits) + "bit";
                         });

// The payload of the first transport packet on `pid` that starts a section or PES packet.
std::vector<uint8_t> firstPayload(const std::vector<uint8_t>& ts, unsigned pid) {
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t* p = &ts[at];
        if (p[0] != 0x47 || (p[1] & 0x40) == 0 ||
            static_cast<unsigned>((p[1] & 0x1F) << 8 | p[2]) != pid) {
            continue;
        }
        size_t start = 4;
        if (p[3] & 0x20) start += 1 + p[4];  // adaptation field
        return std::vector<uint8_t>(p + start, p + 188);
    }
    return {};
}

// The PAT names a program whose PMT lists one stream: type 0x06 (private data) with the
// registration descriptor "BSSD". Every AES3 packet is one PES packet, header included, whose
// PTS counts the frames before it at 90 kHz.
TEST_F(MpegTsTest, TablesAndOnePesPacketPerAes3Packet) {
    makeInput(2, 1000);
    const tooltest::RunResult r =
        run("$AUDIOCONV convert in.wav out.ts -q --frame-size 424 && "
            "$AUDIOCONV convert in.wav want.aes3 -q --frame-size 424 && "
            "ffmpeg -v error -i out.ts -map 0:a -c copy -f rawvideo pes.bin && "
            "ffprobe -v error -show_entries packet=pts -of default=nw=1:nk=1 out.ts > pts.txt");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<uint8_t> ts = readBytes(path("out.ts"));
    ASSERT_EQ(ts.size() % 188, 0u);

    const std::vector<uint8_t> pat = firstPayload(ts, 0);
    ASSERT_GE(pat.size(), 13u);
    ASSERT_EQ(pat[1], 0x00);  // pointer field 0, table_id 0: program association
    const unsigned pmt_pid = (pat[11] & 0x1F) << 8 | pat[12];
    const std::vector<uint8_t> pmt = firstPayload(ts, pmt_pid);
    ASSERT_GE(pmt.size(), 13u);
    ASSERT_EQ(pmt[1], 0x02);  // program map
    const size_t program_info = (pmt[11] & 0x0F) << 8 | pmt[12];
    const size_t entry = 13 + program_info;
    ASSERT_GE(pmt.size(), entry + 5);
    EXPECT_EQ(pmt[entry], 0x06);
    const size_t info_length = (pmt[entry + 3] & 0x0F) << 8 | pmt[entry + 4];
    const std::string descriptors(pmt.begin() + static_cast<long>(entry) + 5,
                                  pmt.begin() + static_cast<long>(entry + 5 + info_length));
    EXPECT_NE(descriptors.find(std::string("\x05\x04"
                                           "BSSD",
                                           6)),
              std::string::npos);

    EXPECT_EQ(readBytes(path("pes.bin")), readBytes(path("want.aes3")));
    // 420 bytes of payload: 60 frames, 112.5 ticks of 90 kHz per packet.
    std::string expected;
    for (int i = 0; i * 60 < 1000; ++i) {
        expected += std::to_string((i * 60 * 90000 + 24000) / 48000) + "\n";
    }
    EXPECT_EQ(readFile(path("pts.txt")), expected);
}

// .m2ts and .mts write 192-byte packets, which are read back from a pipe as well; a TS also
// goes into a pipe; other rates are resampled to 48 kHz by default and refused when asked for,
// as is a sample format other than aes3.
TEST_F(MpegTsTest, M2tsPipesAndRefusals) {
    const std::vector<int32_t> input = makeInput(2, 3000);
    const tooltest::RunResult r =
        run("$AUDIOCONV convert in.wav out.m2ts -q && $AUDIOCONV convert in.wav out.mts -q && "
            "ffmpeg -v error -i out.m2ts -f s32le -c:a pcm_s32le m2ts.s32 && "
            "cat out.mts | $AUDIOCONV convert - mts.s32 -t raw -q -f pcm -b 32 && "
            "$AUDIOCONV convert in.wav - -t ts -q | ffmpeg -v error -i - -f s32le -c:a pcm_s32le "
            "piped.s32 && "
            "sox -n -r 44100 -c 2 -b 16 rate.wav synth 0.1 sine 500 && "
            "$AUDIOCONV convert rate.wav rate.ts -q && "
            "ffprobe -v error -show_entries stream=sample_rate -of default=nw=1:nk=1 rate.ts | "
            "sort -u");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readBytes(path("out.m2ts")).size() % 192, 0u);
    EXPECT_EQ(readBytes(path("out.mts")), readBytes(path("out.m2ts")));
    EXPECT_EQ(samples32(readFile(path("m2ts.s32"))), input);
    EXPECT_EQ(samples32(readFile(path("mts.s32"))), input);
    EXPECT_EQ(samples32(readFile(path("piped.s32"))), input);
    EXPECT_EQ(r.out, "48000\n");

    const tooltest::RunResult rate = run("$AUDIOCONV convert in.wav r.ts -r 44100");
    EXPECT_EQ(rate.code, 4);
    EXPECT_NE(rate.err.find("48000 Hz only"), std::string::npos) << rate.err;
    const tooltest::RunResult format = run("$AUDIOCONV convert in.wav f.ts -f pcm");
    EXPECT_EQ(format.code, 4);
    EXPECT_NE(format.err.find("SMPTE 302M"), std::string::npos) << format.err;
    EXPECT_FALSE(std::filesystem::exists(path("r.ts")));
    EXPECT_FALSE(std::filesystem::exists(path("f.ts")));
}

// Transport streams that cannot be read: one without a 302M stream, one that is no transport
// stream at all, and one whose PES packet does not hold the AES3 packet its header announces.
TEST_F(MpegTsTest, InputsThatAreRefused) {
    makeInput(2, 2000);
    const tooltest::RunResult made = run(
        "ffmpeg -v error -i in.wav -c:a mp2 -f mpegts mp2.ts && head -c 5000 in.wav > junk.ts && "
        "$AUDIOCONV convert in.wav good.ts -q");
    ASSERT_EQ(made.code, 0) << made.err;
    // The first PES packet's AES3 header announces one byte more than the packet carries.
    std::vector<uint8_t> ts = readBytes(path("good.ts"));
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        uint8_t* p = &ts[at];
        const size_t start = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
        if ((p[1] & 0x40) && p[start] == 0 && p[start + 1] == 0 && p[start + 2] == 1) {
            uint8_t* aes3 = p + start + 9 + p[start + 8];  // behind the PES header
            aes3[1] = static_cast<uint8_t>(aes3[1] + 1);
            break;
        }
    }
    tooltest::writeBytes(path("bad.ts"), ts);
    struct Case {
        const char* input;  // a name, or "cat NAME | $AUDIOCONV convert -" for a pipe
        int code;
        const char* says;
    };
    for (const Case& c :
         {Case{"mp2.ts", 3, "mp2.ts carries no SMPTE 302M audio stream (only mp2)"},
          Case{"cat mp2.ts |", 3, "standard input carries no SMPTE 302M audio stream (only mp2)"},
          Case{"junk.ts", 3, "cannot read 'junk.ts' as an MPEG transport stream"},
          Case{"bad.ts", 5, "PES packet 1 of the SMPTE 302M stream holds"},
          Case{"cat bad.ts |", 5, "standard input: PES packet 1 of the SMPTE 302M stream"}}) {
        const std::string input = c.input;
        const tooltest::RunResult r =
            run(input.back() == '|' ? input + " $AUDIOCONV convert - out.wav"
                                    : "$AUDIOCONV convert " + input + " out.wav");
        EXPECT_EQ(r.code, c.code) << c.input << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(path("out.wav")));
    }
}

// Of two 302M streams the first is read, and a note names both PIDs: the one read and the
// one left; --quiet leaves the note out.
TEST_F(MpegTsTest, SeveralStreamsReadTheFirstAndSaySo) {
    makeInput(2, 2000);
    const tooltest::RunResult r =
        run("sox in.wav quiet.wav vol 0.5 && "
            "ffmpeg -v error -i in.wav -i quiet.wav -map 0 -map 1 -strict -2 -c:a s302m "
            "-bits_per_raw_sample 24 -f mpegts two.ts && "
            "ffmpeg -v error -i two.ts -map 0:0 -f s32le -c:a pcm_s32le want.s32 && "
            "cat two.ts | $AUDIOCONV convert - got.s32 -t raw -f pcm -b 32 && "
            "$AUDIOCONV convert two.ts -q quiet.s32 -t raw -f pcm -b 32 2>quiet.txt && "
            "$AUDIOCONV info two.ts");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("audioconv: note: standard input: it carries 2 SMPTE 302M streams "
                         "(PIDs 0x0100, 0x0101); this reads the first, PID 0x0100\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(path("quiet.txt")), "");
    EXPECT_NE(r.out.find("SMPTE 302M on PID 0x0100 (the first of 0x0100, 0x0101)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(readFile(path("got.s32")), readFile(path("want.s32")));
    EXPECT_FALSE(readFile(path("want.s32")).empty());
}

}  // namespace
