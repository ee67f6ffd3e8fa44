// SPDX-License-Identifier: BSD-2-Clause
// What the end-to-end tests of audioconv share: quoting for the shell, whole-file reads and
// writes, and a fixture that gives each test a fresh folder of its own to run the tool in.
#pragma once

#include <audio_converter.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace tooltest {

namespace fs = std::filesystem;

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

// `s` as one word for sh, whatever it holds.
inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

inline std::string readFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::vector<uint8_t> readBytes(const fs::path& path) {
    const std::string s = readFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void writeSoundFile(const fs::path& path, int format, unsigned channels, int rate,
                    const std::vector<int32_t>& samples) {
    SF_INFO info = {};
    info.channels = static_cast<int>(channels);
    info.samplerate = rate;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_int(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(f);
}

struct SoundFile {
    SF_INFO info{};
    std::vector<int32_t> samples;
    std::vector<float> floats;
};

inline SoundFile readSoundFile(const fs::path& path, bool as_float = false) {
    SoundFile s;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &s.info);
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    if (f == nullptr) return s;
    const size_t n = static_cast<size_t>(s.info.frames) * static_cast<size_t>(s.info.channels);
    if (as_float) {
        s.floats.resize(n);
        sf_readf_float(f, s.floats.data(), s.info.frames);
    } else {
        s.samples.resize(n);
        sf_readf_int(f, s.samples.data(), s.info.frames);
    }
    sf_close(f);
    return s;
}

// An output stream that keeps everything the library delivers.
struct MemoryStream {
    AudioConverterBufstream base{};
    std::vector<uint8_t> area;
    std::vector<uint8_t> bytes;
    uint32_t offered = 0;
    MemoryStream() {
        base.available_bytes = [](AudioConverterBufstream* s) {
            return reinterpret_cast<MemoryStream*>(s)->offered;
        };
        base.reserve_bytes = [](AudioConverterBufstream* s, uint32_t size) {
            auto* m = reinterpret_cast<MemoryStream*>(s);
            m->area.resize(size + 16);
            m->offered = size;
            return m->area.data();
        };
        base.commit_bytes = [](AudioConverterBufstream* s, uint32_t written) {
            auto* m = reinterpret_cast<MemoryStream*>(s);
            m->bytes.insert(m->bytes.end(), m->area.begin(), m->area.begin() + written);
            return 0;
        };
        base.send_info = [](AudioConverterBufstream*, uint32_t, uint32_t, void*, uint32_t) {
            return 0;
        };
    }
};

inline AudioConverterSettings settings(unsigned in_channels, unsigned in_bits, int in_format,
                                uint32_t in_rate) {
    AudioConverterSettings s{};
    s.in_channels = static_cast<uint8_t>(in_channels);
    s.in_bits = static_cast<uint8_t>(in_bits);
    s.in_format = static_cast<uint8_t>(in_format);
    s.in_sample_rate = in_rate;
    s.out_frame_size = 65536;
    return s;
}

// What the library delivers for `input`, fed in calls of `call_bytes` bytes.
inline std::vector<uint8_t> libraryConvert(const AudioConverterSettings& s,
                                    const std::vector<uint8_t>& input, size_t call_bytes,
                                    int discard = 0) {
    AudioConverter* c = audioConverterNew(nullptr, &s);
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return {};
    MemoryStream stream;
    EXPECT_EQ(audioConverterInit(c, &stream.base), 0);
    for (size_t at = 0; at < input.size(); at += call_bytes) {
        const size_t n = std::min(call_bytes, input.size() - at);
        EXPECT_EQ(audioConverterPutBytes(c, input.data() + at, static_cast<uint32_t>(n)), 0);
    }
    EXPECT_EQ(audioConverterDone(c, discard), 0);
    audioConverterFree(c);
    return stream.bytes;
}

// Runs the tool in `dir` with its standard output and error kept; `redirect` may add "< in",
// "> out" or "| ..." parts.
inline RunResult runIn(const fs::path& dir, const std::vector<std::string>& args,
                       const std::string& redirect = "") {
    std::string command = "cd " + quote(dir.string()) + " && " + quote(AUDIOCONV_BINARY);
    for (const std::string& a : args) {
        command += ' ';
        command += quote(a);
    }
    command += ' ';
    command += redirect;
    if (redirect.find('>') == std::string::npos) {
        command += " >" + quote((dir / "stdout.txt").string());
    }
    command += " 2>" + quote((dir / "stderr.txt").string());
    fs::remove(dir / "stdout.txt");
    RunResult r;
    const int status = std::system(command.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(dir / "stdout.txt");
    r.err = readFile(dir / "stderr.txt");
    return r;
}

// gtest shows a test's parameter beside its name and in failures, as a hex dump unless told how:
// a case with a `name` shows that. A test file takes it with `using tooltest::PrintTo;`.
template <typename Case>
    requires requires(const Case& c) { std::string(c.name); }
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A fresh, empty folder per test under AUDIOCONV_TEST_TMP, named after the test.
class ToolFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        dir_ = fs::path(AUDIOCONV_TEST_TMP) / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    fs::path path(const std::string& name) const { return dir_ / name; }

    fs::path dir_;
};

}  // namespace tooltest
