// SPDX-License-Identifier: BSD-2-Clause
// The vector builds of the PCM and PCM_BE codecs against the portable loops: random bytes and
// samples through each must give the same samples and bytes, for every depth, channel count and
// frame count (runs shorter than a vector block, with every tail, and long ones).
//
// Every input lies against a page that may not be touched, once ending at it and once starting
// right after it, so that a read of one byte outside the frames faults; every output is framed by
// guard bytes that must come back unchanged.
#include "formats/pcm_paths.h"
#include "core/cpu.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using audioconv::kMaxChannels;

using Decoder =
    void (*)(int32_t* const[kMaxChannels], const uint8_t*, uint32_t, uint32_t, uint32_t);
using Encoder =
    void (*)(const int32_t* const[kMaxChannels], uint8_t*, uint32_t, uint32_t, uint32_t);

// The portable pair is the reference for the vector builds; sample_bytes gives the packed size of
// one sample, from which the checks size their buffers.
struct Codec {
    const char* name;
    Decoder decode_portable;
    Encoder encode_portable;
    std::vector<uint32_t> depths;
    uint32_t (*sample_bytes)(uint32_t bits);
};

const Codec kPcm = {"PCM",
                    audioconv::decodePcmPortable,
                    audioconv::encodePcmPortable,
                    {8, 16, 24, 32},
                    [](uint32_t bits) { return bits / 8; }};
// A 20-bit sample takes 3 bytes here, as a 24-bit one does; the bits / 8 of kPcm would give 2.
const Codec kPcmBe = {"PCM_BE",
                      audioconv::decodePcmBePortable,
                      audioconv::encodePcmBePortable,
                      {16, 20, 24},
                      [](uint32_t bits) { return bits == 16 ? 2u : 3u; }};

// A vector build of a codec and whether this CPU runs it.
struct Path {
    const char* name;
    const Codec& codec;
    Decoder decode;
    Encoder encode;
    bool (*runs)(const audioconv::CpuFeatures&);
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Path;
// without it a parameter would be printed as raw bytes.
void PrintTo(const Path& path, std::ostream* os) { *os << path.codec.name << " " << path.name; }

bool hasAvx2(const audioconv::CpuFeatures& cpu) { return cpu.avx2; }
// Asks for avx512_bytes, not for the avx512 flag that the FLOAT tests go by.
bool hasAvx512(const audioconv::CpuFeatures& cpu) { return cpu.avx512_bytes; }

const Path kPaths[] = {
    {"AVX2", kPcm, audioconv::decodePcmAvx2, audioconv::encodePcmAvx2, hasAvx2},
    {"AVX2", kPcmBe, audioconv::decodePcmBeAvx2, audioconv::encodePcmBeAvx2, hasAvx2},
    {"AVX-512", kPcm, audioconv::decodePcmAvx512, audioconv::encodePcmAvx512, hasAvx512},
    {"AVX-512", kPcmBe, audioconv::decodePcmBeAvx512, audioconv::encodePcmBeAvx512, hasAvx512},
};

// `size` bytes against an inaccessible page: ending at it, or starting right after it.
class Fenced {
public:
    Fenced(size_t size, bool at_end) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Whole pages for the data plus one fence page on each side. With 4096-byte pages, 5000
        // bytes give 8192 + 8192 = 16384.
        span_ = (size + page - 1) / page * page + 2 * page;
        void* m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
        // data_ stays null here, and the checks assert on that before they use it.
        if (base_ == nullptr) return;
        mprotect(base_, page, PROT_NONE);
        mprotect(base_ + span_ - page, page, PROT_NONE);
        // With those 16384 bytes, the data either runs from 16384 - 4096 - 5000 = 7288 up to the
        // upper fence at 12288, or starts at 4096. Only the side that touches a fence is exact to
        // the byte; rounding to pages leaves slack on the other. For size 0 both forms give the
        // address of the upper fence, so data() is not null, yet any read through it faults.
        data_ = at_end ? base_ + span_ - page - size : base_ + page;
    }
    ~Fenced() {
        if (base_ != nullptr) munmap(base_, span_);
    }
    // The object owns its mapping; a copy would unmap it a second time.
    Fenced(const Fenced&) = delete;
    Fenced& operator=(const Fenced&) = delete;

    uint8_t* data() const { return data_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t span_ = 0;
};

// `size` elements between guard bytes.
template <typename T>
class Guarded {
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kPattern = 0xA5;

    // The extra sizeof(T) makes room for the shift, so both guards keep at least kGuard bytes:
    // three int32_t lie at 68 to 80 of 144 bytes, four at 64 to 80 of 148.
    explicit Guarded(size_t size, uint8_t fill)
        : total_(size * sizeof(T) + 2 * kGuard + sizeof(T)),
          bytes_(new uint8_t[total_]),
          size_(size),
          // Misaligned by one element now and then, as the callers' arrays may be.
          offset_(kGuard + (size % 2) * sizeof(T)) {
        for (size_t b = 0; b < total_; ++b) bytes_[b] = inside(b) ? fill : kPattern;
    }

    T* data() { return reinterpret_cast<T*>(bytes_.get() + offset_); }

    bool guardsIntact() const {
        for (size_t b = 0; b < total_; ++b) {
            if (!inside(b) && bytes_[b] != kPattern) return false;
        }
        return true;
    }

private:
    // Half-open range, empty for size 0: then every byte counts as guard, and a call with no
    // frames must write nothing.
    bool inside(size_t b) const { return b >= offset_ && b < offset_ + size_ * sizeof(T); }

    // Has to be declared before bytes_: members are initialised in declaration order, and the
    // allocation reads it.
    size_t total_;
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_;
    size_t offset_;
};

std::vector<uint32_t> frameCounts() {
    std::vector<uint32_t> counts;
    // For a block of 32 frames, say, this gives each tail length once with no full block before it
    // and once behind one.
    for (uint32_t n = 0; n <= 70; ++n) counts.push_back(n);
    for (uint32_t n : {127u, 128u, 129u, 1000u, 4096u, 4101u}) counts.push_back(n);
    return counts;
}

class PcmPaths : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        if (!GetParam().runs(audioconv::probeCpu())) {
            GTEST_SKIP() << "this CPU does not run the " << GetParam().name << " codecs";
        }
    }

    // Runs both decoders over the same random bytes and compares sample by sample. A failed ASSERT
    // leaves only this function, so the caller has to look at HasFatalFailure.
    void checkDecoder(uint32_t bits, uint32_t channels, uint32_t n) {
        const Path& path = GetParam();
        const size_t size = size_t{n} * channels * path.codec.sample_bytes(bits);
        Fenced in(size, n % 2 == 0);
        ASSERT_NE(in.data(), nullptr);
        for (size_t b = 0; b < size; ++b) in.data()[b] = static_cast<uint8_t>(random_());
        std::vector<Guarded<int32_t>> portable, vector;
        portable.reserve(channels);
        vector.reserve(channels);
        int32_t* p[kMaxChannels] = {};
        int32_t* v[kMaxChannels] = {};
        for (uint32_t ch = 0; ch < channels; ++ch) {
            // The two fills differ, so a frame that neither decoder writes reads 0 against -1 and
            // fails instead of passing as equal.
            p[ch] = portable.emplace_back(n, 0x00).data();
            v[ch] = vector.emplace_back(n, 0xFF).data();
        }
        path.codec.decode_portable(p, in.data(), n, channels, bits);
        path.decode(v, in.data(), n, channels, bits);
        for (uint32_t ch = 0; ch < channels; ++ch) {
            ASSERT_TRUE(vector[ch].guardsIntact())
                << where(bits, channels, n) << ", channel " << ch;
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(p[ch][i], v[ch][i])
                    << where(bits, channels, n) << ", channel " << ch << ", frame " << i;
            }
        }
    }

    void checkEncoder(uint32_t bits, uint32_t channels, uint32_t n) {
        const Path& path = GetParam();
        std::vector<std::unique_ptr<Fenced>> in;
        const int32_t* src[kMaxChannels] = {};
        for (uint32_t ch = 0; ch < channels; ++ch) {
            // The parity includes the channel, so neighbouring channels lie against opposite
            // fences in one call. The size is a multiple of 4, which keeps the pointer aligned for
            // int32_t in both positions.
            in.push_back(std::make_unique<Fenced>(size_t{n} * sizeof(int32_t), (n + ch) % 2 == 0));
            int32_t* s = reinterpret_cast<int32_t*>(in.back()->data());
            ASSERT_NE(s, nullptr);
            for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<int32_t>(random_());
            // The extremes, where a shift or a pack that saturates would show.
            if (n > 1) {
                s[0] = INT32_MIN;
                // The last frame belongs to the tail whenever n is not a multiple of the block.
                s[n - 1] = INT32_MAX;
            }
            src[ch] = s;
        }
        const size_t size = size_t{n} * channels * path.codec.sample_bytes(bits);
        Guarded<uint8_t> portable(size, 0x00), vector(size, 0xFF);
        path.codec.encode_portable(src, portable.data(), n, channels, bits);
        path.encode(src, vector.data(), n, channels, bits);
        ASSERT_TRUE(vector.guardsIntact()) << where(bits, channels, n);
        for (size_t b = 0; b < size; ++b) {
            ASSERT_EQ(portable.data()[b], vector.data()[b]) << where(bits, channels, n)
                                                            << ", byte " << b;
        }
    }

    std::string where(uint32_t bits, uint32_t channels, uint32_t n) const {
        return std::string(GetParam().codec.name) + ", " + std::to_string(bits) + " bits, " +
               std::to_string(channels) + " channels, " + std::to_string(n) + " frames";
    }

    // GoogleTest builds a new fixture for each test, so each one starts from this seed and a
    // failure repeats with the same data.
    std::mt19937 random_{20261222};
};

TEST_P(PcmPaths, DecodersGiveTheSameSamples) {
    for (uint32_t bits : GetParam().codec.depths) {
        for (uint32_t channels = 1; channels <= kMaxChannels; ++channels) {
            for (uint32_t n : frameCounts()) {
                checkDecoder(bits, channels, n);
                // Stops at the first failing combination; the loops would otherwise carry on
                // through the remaining ones.
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST_P(PcmPaths, EncodersGiveTheSameBytes) {
    for (uint32_t bits : GetParam().codec.depths) {
        for (uint32_t channels = 1; channels <= kMaxChannels; ++channels) {
            for (uint32_t n : frameCounts()) {
                checkEncoder(bits, channels, n);
                if (HasFatalFailure()) return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds,
                         PcmPaths,
                         ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ. PCM_BE with AVX-512 becomes PCM_BE_AVX_512; the codec in
                             // front separates the two rows that share an instruction set.
                             std::string name = std::string(info.param.codec.name) + "_" +
                                                info.param.name;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
