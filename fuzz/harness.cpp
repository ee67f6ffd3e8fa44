// SPDX-License-Identifier: BSD-2-Clause
#include "harness.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#if defined(__SANITIZE_ADDRESS__)
// Sanitized builds lend areas of the exact size, so a write past the end is caught at once; other
// builds put marker bytes behind the area. The __has_feature call has its own nested #if because a
// preprocessor without that feature could not parse it in the #elif line.
#define FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_ASAN 1
#endif
#endif

namespace fuzzing {

// Aborts rather than returning, so that the fuzzing engine keeps the current input as a crash. The
// flush comes first because abort does not promise to write out buffered text.
void fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

// ---------------------------------------------------------------------------------------------
// Fuzz bytes

uint8_t FuzzInput::back() {
    // Exhausted input reads as 0 instead of failing, so each choice still has a defined value and
    // a run stays reproducible. For a stream's control bytes 0 means lending without a cut.
    if (end_ == begin_) return 0;
    return data_[--end_];
}

// The last byte becomes the high half: input ending in 34 12 (hex) gives 0x1234. The high half is
// read in a statement of its own because the operands of | have no fixed order of evaluation.
uint16_t FuzzInput::back16() {
    const uint16_t hi = back();
    return static_cast<uint16_t>((hi << 8) | back());
}

uint32_t FuzzInput::back32() {
    const uint32_t hi = back16();
    return (hi << 16) | back16();
}

// Payload comes from the front while choices come from the back, so the two meet in the middle. A
// request for more than is left returns what is left, possibly nothing.
std::vector<uint8_t> FuzzInput::front(size_t n) {
    n = std::min(n, remaining());
    std::vector<uint8_t> out(data_ + begin_, data_ + begin_ + n);
    begin_ += n;
    return out;
}

// Cuts the last n remaining bytes off this input before handing them to the new one, so the two
// never give out the same byte.
FuzzInput FuzzInput::split(size_t n) {
    n = std::min(n, remaining());
    end_ -= n;
    return FuzzInput(data_ + end_, n);
}

// Counts the low eight bits only; the 0x100 that choosePlan may add to a mask does not change the
// channel count.
unsigned popcount8(uint32_t mask) {
    unsigned n = 0;
    for (unsigned k = 0; k < 8; ++k) n += (mask >> k) & 1u;
    return n;
}

// Expects an even count of at least 2: 2, 4, 6 and 8 channels give codes 0 to 3. The size code
// below maps 16, 20 and 24 bits to 0, 1 and 2.
uint8_t aes3ChannelCode(uint32_t channels) { return static_cast<uint8_t>(channels / 2 - 1); }
uint8_t aes3SizeCode(uint32_t bits) { return static_cast<uint8_t>((bits - 16) / 4); }

// ---------------------------------------------------------------------------------------------
// Host

namespace {

void* heapAllocate(void* context, uint64_t size) {
    Heap& h = *static_cast<Heap*>(context);
    ++h.requests;
    // The request is counted before this test, so fail_at is 1-based: 1 refuses the first
    // allocation and 0 refuses none by number. Both kinds of refusal raise the same counter, which
    // runPlan later holds against the converter's results.
    if ((h.fail_at != 0 && h.requests == h.fail_at) || size > h.limit) {
        ++h.refused;
        return nullptr;
    }
    // malloc(0) may return null, which the caller would take for a refusal, so an empty request
    // gets one byte. The map still records the size asked for.
    void* p = std::malloc(size == 0 ? 1 : size);
    FUZZ_REQUIRE(p != nullptr);
    h.live.emplace(p, size);
    h.live_bytes += size;
    h.peak_bytes = std::max(h.peak_bytes, h.live_bytes);
    return p;
}

// A pointer absent from the live map, null included, only sets a flag and is not freed. The
// process survives the mistake and the check after audioConverterFree reports it.
void heapRelease(void* context, void* pointer) {
    Heap& h = *static_cast<Heap*>(context);
    auto it = h.live.find(pointer);
    if (it == h.live.end()) {
        h.foreign_release = true;  // a double release, or a pointer that never came from us
        return;
    }
    h.live_bytes -= it->second;
    h.live.erase(it);
    std::free(pointer);
}

// Keeps the format string without expanding its arguments, so messages can be compared with fixed
// texts.
void heapReport(void* context, const char* format, ...) {
    static_cast<Heap*>(context)->messages.emplace_back(format);
}

}  // namespace

// The context is this object's own address, so a Heap has to stay where it was built for as long
// as a converter uses its callbacks.
Heap::Heap() {
    callbacks.context = this;
    callbacks.allocate = heapAllocate;
    callbacks.release = heapRelease;
    callbacks.report_error = heapReport;
}

Heap::~Heap() {
    for (auto& [p, size] : live) std::free(p);
}

// ---------------------------------------------------------------------------------------------
// Streams

namespace {

#ifndef FUZZ_ASAN
constexpr uint32_t kSlack = 16;  // marker bytes behind the lent area when ASan cannot see it
constexpr uint8_t kMarker = 0xA5;
#endif

Stream& streamOf(AudioConverterBufstream* record) {
    // The record is the first member of a Stream.
    return *reinterpret_cast<Stream*>(record);
}

// Works without an area too, since freeing null does nothing. Clearing the pointer keeps the
// destructor from freeing the same area twice.
void dropArea(Stream& s) {
    std::free(s.area);
    s.area = nullptr;
    s.lent = 0;
}

// A turn walks through the phases kIdle, kReserved, kAsked, kCommitted and back to kIdle, and each
// callback insists on its predecessor. The one shortcut is a new reserve from kAsked: the
// converter saw the available bytes and committed nothing, which counts as a stall. A refusal
// returns to kIdle, as no area was lent.
uint8_t* streamReserve(AudioConverterBufstream* record, uint32_t size) {
    Stream& s = streamOf(record);
    FUZZ_REQUIRE(s.phase == Stream::Phase::kIdle || s.phase == Stream::Phase::kAsked);
    if (s.phase == Stream::Phase::kAsked) ++s.stalls;
    dropArea(s);
    // Without control bytes, or once they run out, this is 0 and the stream lends generously, as
    // the reference runs need.
    const uint8_t b = s.control != nullptr ? s.control->back() : 0;
    if (b == 0xFF) {
        ++s.refusals;
        s.phase = Stream::Phase::kIdle;
        return nullptr;
    }
    // Room for up to eight channels' shares of a turn: a per-channel stream is offered only its
    // share of what it lends.
    uint32_t lend = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{size} * 8, s.frame_size));
    // Gives 0 to 30 bytes, because 0xFF was already taken as a refusal. Zero is allowed and makes
    // the converter face a stream with no room.
    if (b >= 0xE0) {
        lend = std::min<uint32_t>(lend, b - 0xE0u);  // a few bytes: often less than one frame
    } else if (b >= 0xC0) {
        // Steps of 61 bytes, from 61 for 0xC0 to 1952 for 0xDF. The odd step makes areas end in
        // the middle of a frame.
        lend = std::min<uint32_t>(lend, (b - 0xBFu) * 61u);
    } else if (b >= 0xA0) {
        // Steps of 509 bytes, from 509 for 0xA0 to 16288 for 0xBF; bytes below 0xA0 leave the size
        // uncut.
        lend = std::min<uint32_t>(lend, (b - 0x9Fu) * 509u);
    }
#ifdef FUZZ_ASAN
    s.area = static_cast<uint8_t*>(std::malloc(lend == 0 ? 1 : lend));
#else
    s.area = static_cast<uint8_t*>(std::malloc(size_t{lend} + kSlack));
    std::memset(s.area + lend, kMarker, kSlack);
#endif
    FUZZ_REQUIRE(s.area != nullptr);
    s.lent = lend;
    // The size asked for is kept apart from the size lent, because up to eight times the request
    // may be lent and a commit has to respect both.
    s.reserved = size;
    s.phase = Stream::Phase::kReserved;
    return s.area;
}

uint32_t streamAvailable(AudioConverterBufstream* record) {
    Stream& s = streamOf(record);
    FUZZ_REQUIRE(s.phase == Stream::Phase::kReserved);
    s.phase = Stream::Phase::kAsked;
    return s.lent;
}

// Checks a commit against the lent area, the reserved size and the stream's share of the frame
// size, then checks its framing, and only then copies the bytes out. The copy must precede
// dropArea, which frees the source.
int streamCommit(AudioConverterBufstream* record, uint32_t written) {
    Stream& s = streamOf(record);
    FUZZ_REQUIRE(s.phase == Stream::Phase::kAsked);
    FUZZ_REQUIRE(written > 0);
    FUZZ_REQUIRE(written <= s.lent);
    FUZZ_REQUIRE(written <= s.reserved);
    FUZZ_REQUIRE(written <= s.turn_limit);
#ifndef FUZZ_ASAN
    for (uint32_t i = 0; i < kSlack; ++i) FUZZ_REQUIRE(s.area[s.lent + i] == kMarker);
#endif
    // The commit is a whole number of frames as the exported size functions count them.
    const uint32_t n = audioConverterBytesToSamples(written, s.format, s.channels, s.bits);
    FUZZ_REQUIRE(n > 0);
    // Converting back exposes a partial frame: in 16-bit stereo PCM, 10 bytes count as 2 frames,
    // but 2 frames are 8 bytes.
    FUZZ_REQUIRE(audioConverterSamplesToBytes(n, s.format, s.channels, s.bits) == written);
    // These two formats are committed in pairs of frames; expectedFrames rounds its count to an
    // even number for the same reason.
    if (s.format == AUDIO_CONVERTER_PCM_SPLIT || s.format == AUDIO_CONVERTER_PCM_BE)
        FUZZ_REQUIRE(n % 2 == 0);
    if (s.format == AUDIO_CONVERTER_AES3) {
        // One packet: a header that announces exactly its payload, then whole frames.
        const uint32_t payload = (uint32_t{s.area[0]} << 8) | s.area[1];
        // The first two bytes hold the payload length, high byte first, without the four header
        // bytes: 01 00 announces 256 bytes in a commit of 260.
        FUZZ_REQUIRE(payload + 4 == written);
        // The whole byte is compared, so the bits below the code must be zero: six channels give
        // 0x80. In the next byte 20-bit samples give 0x10.
        FUZZ_REQUIRE(s.area[2] == aes3ChannelCode(s.channels) << 6);
        FUZZ_REQUIRE(s.area[3] == aes3SizeCode(s.bits) << 4);
        // The header is left out of the collected bytes. Packet sizes depend on how much each
        // stream lent, so only the payloads of two runs can be compared.
        s.bytes.insert(s.bytes.end(), s.area + 4, s.area + written);
    } else {
        s.bytes.insert(s.bytes.end(), s.area, s.area + written);
    }
    s.frames += n;
    dropArea(s);  // a later write into the area is a use after free under ASan
    s.last_commit = written;
    s.phase = Stream::Phase::kCommitted;
    return 0;
}

// Must directly follow a commit and repeat its byte count. It closes the turn, so the next reserve
// starts from kIdle.
int streamSendInfo(AudioConverterBufstream* record,
                   uint32_t written,
                   uint32_t code,
                   void* data,
                   uint32_t size) {
    Stream& s = streamOf(record);
    FUZZ_REQUIRE(s.phase == Stream::Phase::kCommitted);
    FUZZ_REQUIRE(written == s.last_commit);
    FUZZ_REQUIRE(code == AUDIO_CONVERTER_SEND_INFO_CODE);
    FUZZ_REQUIRE(data == nullptr && size == 0);
    s.phase = Stream::Phase::kIdle;
    return 0;
}

}  // namespace

Stream::Stream() {
    record.available_bytes = streamAvailable;
    record.reserve_bytes = streamReserve;
    record.commit_bytes = streamCommit;
    record.send_info = streamSendInfo;
}

Stream::~Stream() { std::free(area); }

void Stream::endOfCall() {
    // A turn never ends between reserve and available, nor between commit and send_info.
    FUZZ_REQUIRE(phase == Phase::kIdle || phase == Phase::kAsked);
    // The last reservation of a call has no later reserve to notice that nothing was committed, so
    // the stall is counted here.
    if (phase == Phase::kAsked) ++stalls;
    phase = Phase::kIdle;
    dropArea(*this);
}

// ---------------------------------------------------------------------------------------------
// Settings

namespace {

struct Depth {
    uint8_t format;
    uint8_t bits;
};
// The AES3 rows have to stay last: pickDepth reaches the other formats by limiting the index to
// the first 11 rows, and AES3 alone by starting at row 11.
constexpr Depth kDepths[] = {
    {AUDIO_CONVERTER_PCM, 8},        {AUDIO_CONVERTER_PCM, 16},
    {AUDIO_CONVERTER_PCM, 24},       {AUDIO_CONVERTER_PCM, 32},
    {AUDIO_CONVERTER_PCM_SPLIT, 16}, {AUDIO_CONVERTER_PCM_SPLIT, 20},
    {AUDIO_CONVERTER_PCM_SPLIT, 24}, {AUDIO_CONVERTER_PCM_BE, 16},
    {AUDIO_CONVERTER_PCM_BE, 20},    {AUDIO_CONVERTER_PCM_BE, 24},
    {AUDIO_CONVERTER_FLOAT, 32},     {AUDIO_CONVERTER_AES3, 16},
    {AUDIO_CONVERTER_AES3, 20},      {AUDIO_CONVERTER_AES3, 24},
};
constexpr unsigned kNonAes3Depths = 11;
constexpr unsigned kAllDepths = 14;

// Rate pairs whose filters stay small enough for many runs a second.
constexpr uint32_t kRates[][2] = {
    {48000, 48000}, {44100, 44100}, {44100, 48000},  {48000, 44100}, {48000, 96000},
    {96000, 48000}, {8000, 48000},  {22050, 44100},  {44100, 8000},  {32000, 48000},
    {192000, 44100}, {16000, 44100}, {192000, 192000},
};

// Ordinary gains are mixed with huge, non-finite and denormal ones to reach the converter's
// extreme arithmetic. choosePlan indexes the table modulo 16, so its length and that number belong
// together.
const double kGains[] = {0.0,  1.0,   -1.0, 0.5,     -0.5,     2.0,       0.25,  0.7071067811865476,
                         1e9,  -1e9,  1e300, __builtin_nan(""), __builtin_inf(), -__builtin_inf(),
                         4.9e-324, 3.0};

Depth pickDepth(uint8_t b, InputKind kind) {
    switch (kind) {
        case InputKind::kNoAes3: return kDepths[b % kNonAes3Depths];
        case InputKind::kAes3Only: return kDepths[kNonAes3Depths + b % 3];
        // Leaves the switch for the return below it, which draws from the whole table.
        case InputKind::kAny: break;
    }
    return kDepths[b % kAllDepths];
}

uint8_t pickChannels(uint8_t b, uint8_t format) {
    if (format == AUDIO_CONVERTER_AES3) return static_cast<uint8_t>(2 * (1 + b % 4));
    return static_cast<uint8_t>(1 + b % 8);
}

// Turns a byte into a mask of exactly the wanted number of positions, which may not exceed 8.
// Surplus bits go from the lowest up: 0xB4 for two channels becomes 0xA0. Missing ones are filled
// from bit 0: 0x80 for three channels becomes 0x83. A byte of 0 gives the lowest positions.
uint32_t pickMask(uint8_t b, uint8_t channels) {
    uint32_t m = b;
    while (popcount8(m) > channels) m &= m - 1;
    for (unsigned bit = 0; popcount8(m) < channels; ++bit) m |= 1u << bit;
    return m;
}

// A custom order: the positions of the mask get the channel indices 1..n in a shuffled order.
void pickOrder(FuzzInput& in, uint32_t mask, uint8_t* order) {
    uint8_t perm[8];
    unsigned n = 0;
    for (unsigned k = 0; k < 8; ++k)
        if (inLayout(mask, k)) perm[n] = static_cast<uint8_t>(n + 1), ++n;
    // A Fisher-Yates shuffle, which stays a permutation whatever the bytes are, also when they
    // have run out and read as 0.
    for (unsigned i = n; i > 1; --i) std::swap(perm[i - 1], perm[in.back() % i]);
    unsigned i = 0;
    // Positions outside the layout get 0. With positions 0 and 2 in use and a choice byte of 0,
    // the shuffle turns 1, 2 into 2, 1, so the order starts 2, 0, 1.
    for (unsigned k = 0; k < 8; ++k) order[k] = inLayout(mask, k) ? perm[i++] : 0;
}

void quietReport(void*, const char*, ...) {}

}  // namespace

// Builds the settings from choice bytes read in a fixed order, some of them only when an option is
// taken. Adding or moving a read changes what existing corpus inputs mean.
Plan choosePlan(FuzzInput& in, InputKind kind, bool separate_input) {
    Plan plan;
    AudioConverterSettings& s = plan.settings;
    std::memset(&s, 0, sizeof s);

    const Depth din = pickDepth(in.back(), kind);
    s.in_format = din.format;
    s.in_bits = din.bits;
    s.in_channels = pickChannels(in.back(), din.format);
    const uint8_t mask_choice = in.back();
    // When the low two bits are zero the mask stays 0 and the default layout for the channel count
    // applies.
    if ((mask_choice & 3) != 0) s.in_channel_mask = pickMask(in.back(), s.in_channels);
    if ((mask_choice & 0x80) != 0 && s.in_channel_mask != 0) s.in_channel_mask |= 0x100;

    const auto& rates = kRates[in.back() % (sizeof kRates / sizeof kRates[0])];
    s.in_sample_rate = rates[0];

    const uint8_t out_choice = in.back();
    // The output format, depth, channels and mask then stay 0, which makes them follow the input
    // side.
    const bool same_side = out_choice < 64;
    if (!same_side) {
        const Depth dout = pickDepth(in.back(), InputKind::kAny);
        s.out_format = dout.format;
        s.out_bits = dout.bits;
        s.out_channels = pickChannels(in.back(), dout.format);
        s.out_channel_mask = pickMask(in.back(), s.out_channels);
        // Mask 0 copies the input layout, so it is only chosen when both sides have the same
        // number of channels.
        if (s.out_channels == s.in_channels && (out_choice & 1) != 0) s.out_channel_mask = 0;
    }
    s.out_sample_rate = (out_choice & 2) != 0 ? 0 : rates[1];

    // Below 200 the frame size is 64 to 8192 bytes; below 240 it is 1 to 64, often too small for
    // one frame; otherwise it is 65536 to 1114096, in steps of 16.
    const uint8_t fs_choice = in.back();
    const uint16_t fs_value = in.back16();
    if (fs_choice < 200)
        s.out_frame_size = 64u + fs_value % 8129u;
    else if (fs_choice < 240)
        s.out_frame_size = 1u + fs_value % 64u;
    else
        s.out_frame_size = 65536u + fs_value * 16u;

    const uint8_t flags = in.back();
    if ((flags & 1) != 0) {
        // A custom order needs known positions, so a default mask is replaced by an explicit one
        // before pickOrder reads it.
        if (s.in_channel_mask == 0) s.in_channel_mask = pickMask(0, s.in_channels);
        s.use_custom_in_order = 1;
        pickOrder(in, s.in_channel_mask, s.in_order);
    }
    if ((flags & 2) != 0) {
        const uint8_t out_channels = s.out_channels != 0 ? s.out_channels : s.in_channels;
        // An output mask of 0 here implies equal channel counts, so the input's mask can be reused
        // as it is.
        if (s.out_channel_mask == 0)
            s.out_channel_mask = s.in_channel_mask != 0 ? s.in_channel_mask
                                                        : pickMask(0, out_channels);
        s.use_custom_out_order = 1;
        pickOrder(in, s.out_channel_mask, s.out_order);
    }
    if ((flags & 4) != 0) {
        s.use_custom_matrix = 1;
        // The record is packed: its doubles are not aligned, so they are written as bytes.
        auto* matrix =
            reinterpret_cast<uint8_t*>(&s) + offsetof(AudioConverterSettings, custom_matrix);
        for (unsigned i = 0; i < 64; ++i) std::memcpy(matrix + 8 * i, &kGains[in.back() % 16], 8);
    }
    plan.discard = (flags >> 3) & 1;
    plan.per_channel_out = ((flags >> 4) & 1) != 0;
    const uint8_t attach = in.back();
    // Values from 200 up serve as the mask itself. Their top two bits are always set while the
    // lower six vary, so some output channels are left without a stream.
    plan.attach = attach < 200 ? 0xFF : attach;

    s.separate_input = separate_input ? 1 : 0;
    s.separate_output = plan.per_channel_out ? 1 : 0;
    // Marks plans whose output should reproduce the input. Any custom matrix or order rules this
    // out, even one that would happen to change nothing.
    plan.identity = same_side && rates[0] == rates[1] && s.use_custom_matrix == 0 &&
                    s.use_custom_in_order == 0 && s.use_custom_out_order == 0;

    AudioConverterCallbacks quiet{};
    // Only the report callback is set, so this validation has to work without allocation
    // functions. A rejected plan stops the run, because callers rely on getting valid settings.
    quiet.report_error = quietReport;
    FUZZ_REQUIRE(audioConverterCheckSettings(&quiet, &s) == 0);
    return plan;
}

// ---------------------------------------------------------------------------------------------
// Running a stream

namespace {

// Indexed by channel count; entry n has n bits set, so 4 channels give 0x33. Entry 0 only fills
// the place.
const uint32_t kDefaultMasks[9] = {0, 0x01, 0x03, 0x07, 0x33, 0x37, 0x3F, 0xF7, 0xFF};

// The record with the default rules applied.
AudioConverterSettings completed(const AudioConverterSettings& given) {
    AudioConverterSettings s = given;
    // The input mask has to be completed first, since an absent output mask is copied from it.
    if (s.in_channel_mask == 0) s.in_channel_mask = kDefaultMasks[s.in_channels];
    if (s.out_channel_mask == 0) s.out_channel_mask = s.in_channel_mask;
    if (s.out_bits == 0) s.out_bits = s.in_bits;
    if (s.out_channels == 0) s.out_channels = s.in_channels;
    if (s.out_format == 0) s.out_format = s.in_format;
    if (s.out_sample_rate == 0) s.out_sample_rate = s.in_sample_rate;
    return s;
}

// Looks only at messages from index `from` on, so a report left by an earlier call cannot satisfy
// a check on the current one.
bool hasMessage(const Heap& heap, size_t from, const char* text) {
    for (size_t i = from; i < heap.messages.size(); ++i)
        if (heap.messages[i] == text) return true;
    return false;
}

// Expects a completed record, as an output rate of 0 would distort the ratio. For 44100 to 48000
// the divisor is 300 and the upsampling factor 160, so 6401 doubles take 51208 bytes.
uint64_t filterBytes(const AudioConverterSettings& s) {
    if (s.in_sample_rate == s.out_sample_rate) return 0;
    const uint64_t g = std::gcd(s.in_sample_rate, s.out_sample_rate);
    return (40 * (s.out_sample_rate / g) + 1) * 8;
}

}  // namespace

RunResult runPlan(const Plan& plan, const std::vector<Op>& ops, FuzzInput* control,
                  uint64_t fail_at) {
    // Predictions use the completed record while the converter gets the original one, so its own
    // handling of defaults is tested too.
    const AudioConverterSettings s = completed(plan.settings);
    const bool separate_input = s.separate_input != 0;
    RunResult result;

    Heap heap;
    heap.fail_at = fail_at;
    AudioConverter* c = audioConverterNew(&heap.callbacks, &plan.settings);
    // Plans are valid, so creation may fail only through a refused allocation, and any refusal
    // must make it fail.
    FUZZ_REQUIRE((c == nullptr) == (heap.refused != 0));
    if (c == nullptr) {
        FUZZ_REQUIRE(heap.live.empty());
        result.created = false;
        return result;
    }

    std::array<Stream, 8> streams;
    if (plan.per_channel_out) {
        for (unsigned ch = 0; ch < 8; ++ch) {
            if (((plan.attach >> ch) & 1) == 0) continue;
            const size_t before = heap.messages.size();
            const int r =
                audioConverterInitChannel(c, &streams[ch].record, static_cast<int32_t>(ch));
            const bool accepted =
                ch < s.out_channels && (s.out_format != AUDIO_CONVERTER_AES3 || ch == 0);
            FUZZ_REQUIRE(r == (accepted ? 0 : 1));
            if (s.out_format == AUDIO_CONVERTER_AES3 && ch > 0 && ch < s.out_channels)
                FUZZ_REQUIRE(hasMessage(heap, before,
                                        "Cannot initialize converter: AES3 output cannot be "
                                        "split into separate channels"));
            result.attached[ch] = accepted;
        }
    } else {
        FUZZ_REQUIRE(audioConverterInit(c, &streams[0].record) == 0);
        result.attached[0] = true;
    }
    bool per_channel = false;
    bool any_stream = false;
    for (unsigned ch = 0; ch < 8; ++ch) {
        any_stream = any_stream || result.attached[ch];
        // A stream on channel 0 alone receives the interleaved output. Only a stream on a higher
        // channel switches to one channel per stream, each with its share of the frame size: 1000
        // bytes over 6 channels leave 166.
        per_channel = per_channel || (ch > 0 && result.attached[ch]);
    }
    result.stream_channels = per_channel ? 1 : s.out_channels;
    for (Stream& st : streams) {
        st.format = s.out_format;
        st.bits = s.out_bits;
        st.channels = result.stream_channels;
        st.turn_limit = per_channel ? s.out_frame_size / s.out_channels : s.out_frame_size;
        st.frame_size = s.out_frame_size;
        st.control = control;
    }

    // Closes the current call on each stream before adding up, so it has to run after every
    // converter call. The totals cover the whole run; callers compare two readings to judge a
    // single call.
    auto troubleCounts = [&streams] {
        uint64_t refusals = 0, stalls = 0;
        for (Stream& st : streams) {
            st.endOfCall();
            refusals += st.refusals;
            stalls += st.stalls;
        }
        return std::pair{refusals, stalls};
    };
    // A data call's result against what happened during it.
    uint64_t refused_before = 0;
    // Checks both directions: a refused reservation or allocation has to show as 1, and a 1 needs
    // a cause seen during this call. A stall alone may go with either result.
    auto checkDataCall = [&](int r, std::pair<uint64_t, uint64_t> before, size_t messages_before) {
        const auto after = troubleCounts();
        const bool out_of_memory = heap.refused != refused_before;
        if (out_of_memory) FUZZ_REQUIRE(r == 1);  // a refused allocation is never success
        const bool refused = after.first != before.first;
        const bool stalled = after.second != before.second;
        const bool bad =
            hasMessage(heap, messages_before, "Cannot convert data: invalid AES3 packet header");
        result.bad_header = result.bad_header || bad;
        result.call_bad.back() = bad ? 1 : 0;
        if (refused) FUZZ_REQUIRE(r == 1);  // a refused reservation is never reported as success
        if (r == 1) FUZZ_REQUIRE(refused || stalled || bad || !any_stream || out_of_memory);
        if (r == 0) FUZZ_REQUIRE(!bad);
    };

    std::array<bool, 8> ended{};
    uint64_t input_bytes = 0;
    uint64_t largest_call = 0;
    for (const Op& op : ops) {
        const size_t messages_before = heap.messages.size();
        const auto before = troubleCounts();
        refused_before = heap.refused;
        result.call_bad.push_back(0);
        const uint32_t length = static_cast<uint32_t>(op.data.size());
        static const uint8_t kNothing = 0;  // no null data pointer, even for empty calls
        const uint8_t* bytes = op.data.empty() ? &kNothing : op.data.data();
        largest_call = std::max<uint64_t>(largest_call, length);
        switch (op.kind) {
            case Op::kPut: {
                const int r = audioConverterPutBytes(c, bytes, length);
                if (separate_input) {
                    FUZZ_REQUIRE(r == 1);
                    FUZZ_REQUIRE(hasMessage(heap, messages_before,
                                            "Cannot converter data: mixing separate channels "
                                            "mode and non-separate channels mode"));
                    // The totals are not needed here, but the call verifies that each stream was
                    // left in a permitted phase.
                    troubleCounts();
                } else {
                    // Counts the full length, including a partial frame, because bytes carry over
                    // between calls: 3 and then 5 bytes of 16-bit stereo PCM make two frames.
                    input_bytes += length;
                    checkDataCall(r, before, messages_before);
                }
                break;
            }
            case Op::kPutChannel: {
                const uint8_t ch = static_cast<uint8_t>(op.channel);
                const int r = audioConverterPutBytesOneChannel(c, bytes, length, ch);
                const bool known = ch <= 7 && inLayout(s.in_channel_mask, ch) && !ended[ch];
                const bool aes3 = s.in_format == AUDIO_CONVERTER_AES3;
                if (!separate_input || !known || aes3) {
                    FUZZ_REQUIRE(r == 1);
                    if (separate_input && known && aes3)
                        FUZZ_REQUIRE(hasMessage(heap, messages_before,
                                                "Cannot convert data: AES3 input is not "
                                                "supported in separate channels mode"));
                    troubleCounts();
                } else {
                    // For separate input each call counts by itself and a trailing partial sample
                    // is dropped: 3 bytes of 16-bit PCM add 2 to the channel.
                    const uint32_t n =
                        audioConverterBytesToSamples(length, s.in_format, 1, s.in_bits);
                    const uint32_t taken =
                        audioConverterSamplesToBytes(n, s.in_format, 1, s.in_bits);
                    FUZZ_REQUIRE(taken <= length);
                    result.channel_input[ch].insert(result.channel_input[ch].end(),
                                                    op.data.begin(), op.data.begin() + taken);
                    input_bytes += length;
                    checkDataCall(r, before, messages_before);
                }
                break;
            }
            case Op::kEndChannel: {
                const int r = audioConverterNoMoreDataInChannel(c, op.channel);
                // The cast turns a negative channel into a large number, so one comparison rejects
                // both ends. Ending a channel twice is still valid.
                const bool valid = separate_input && static_cast<uint32_t>(op.channel) <= 7;
                FUZZ_REQUIRE(r == (valid ? 0 : 1));
                if (valid) ended[static_cast<uint32_t>(op.channel)] = true;
                troubleCounts();
                break;
            }
        }
    }
    const auto before_done = troubleCounts();
    refused_before = heap.refused;
    const int done = audioConverterDone(c, plan.discard);
    const auto after_done = troubleCounts();
    const bool trouble_anywhere = after_done.first != 0 || after_done.second != 0 || !any_stream;
    if (heap.refused != refused_before) FUZZ_REQUIRE(done == 1);
    // After a refusal or stall anywhere in the run the result of the final call is left open; only
    // an undisturbed run has to end with 0.
    if (!trouble_anywhere && heap.refused == 0) FUZZ_REQUIRE(done == 0);

    // Memory: without trouble the instance holds what the largest call needs, not what the
    // stream as a whole carried (separate input may hold a channel's whole stream while it
    // waits for the others).
    const uint64_t held = separate_input ? input_bytes : largest_call;
    // The bound is 1 MiB, the filter, and 1024 bytes for each input byte held, so a largest call
    // of 100 bytes adds 102400. Growth with the length of an interleaved stream would break it.
    if (!trouble_anywhere && fail_at == 0)
        FUZZ_REQUIRE(heap.peak_bytes <= (1u << 20) + filterBytes(s) + 1024 * held);

    audioConverterFree(c);
    FUZZ_REQUIRE(heap.live.empty());
    FUZZ_REQUIRE(!heap.foreign_release);
    FUZZ_REQUIRE(fail_at != 0 || heap.refused == 0);

    for (unsigned ch = 0; ch < 8; ++ch) {
        result.out[ch] = std::move(streams[ch].bytes);
        result.frames[ch] = streams[ch].frames;
    }
    result.trouble = trouble_anywhere;
    // Kept apart from the trouble of the whole run: if only earlier calls were disturbed, the
    // final call can still deliver what was pending, and compareRuns then expects complete output.
    result.done_trouble = after_done != before_done || !any_stream;
    result.discard = plan.discard;
    if (!separate_input && s.in_format != AUDIO_CONVERTER_AES3)
        result.input_frames = audioConverterBytesToSamples(static_cast<uint32_t>(input_bytes),
                                                           s.in_format, s.in_channels, s.in_bits);
    return result;
}

uint64_t expectedFrames(const Plan& plan, uint64_t frames) {
    const AudioConverterSettings s = completed(plan.settings);
    uint64_t e = frames;
    if (s.in_sample_rate != s.out_sample_rate) {
        const uint64_t g = std::gcd(s.in_sample_rate, s.out_sample_rate);
        const uint64_t up = s.out_sample_rate / g;
        const uint64_t down = s.in_sample_rate / g;
        if (plan.discard == 0) {
            // Division rounds down. From 44100 to 48000 the factors are 160 up and 147 down, so
            // 441 frames become 480.
            e = frames * up / down;
        } else {
            // Only what the runs produced: whole polyphase cycles the filter fully covers.
            const uint64_t taps = 40 * up + 1;
            // For the same 441 frames p is 160 * 461 = 73760. Less 6401 taps and divided by 147
            // this gives 458, which is cut to two whole cycles of 160, or 320 frames. The test
            // against taps keeps short input from wrapping below zero.
            const uint64_t p = up * (20 + frames);
            const uint64_t n = p > taps ? (p - taps) / down : 0;
            e = n - n % up;
        }
    }
    // Formats written in frame pairs round an odd count up when the rest is flushed and down when
    // it is discarded: 5 becomes 6 or 4.
    if (s.out_format == AUDIO_CONVERTER_PCM_SPLIT || s.out_format == AUDIO_CONVERTER_PCM_BE)
        e = plan.discard != 0 ? e & ~uint64_t{1} : (e + 1) & ~uint64_t{1};
    return e;
}

void compareRuns(const RunResult& fuzzed, const RunResult& reference) {
    for (unsigned ch = 0; ch < 8; ++ch) {
        FUZZ_REQUIRE(fuzzed.attached[ch] == reference.attached[ch]);
        const auto& got = fuzzed.out[ch];
        const auto& want = reference.out[ch];
        // A disturbed run still counts as complete when its final call met no trouble and
        // discarded nothing, since the held-back frames then came out at the end.
        const bool complete = !fuzzed.trouble || (!fuzzed.done_trouble && fuzzed.discard == 0);
        if (!complete) {
            // Refusals and stalls may cut a stream short, never repeat or corrupt it.
            FUZZ_REQUIRE(got.size() <= want.size());
            // std::equal reads as many bytes from the reference as the run produced, so the size
            // check has to come first.
            FUZZ_REQUIRE(std::equal(got.begin(), got.end(), want.begin()));
        } else {
            FUZZ_REQUIRE(got == want);
            FUZZ_REQUIRE(fuzzed.frames[ch] == reference.frames[ch]);
        }
    }
}

void describe(const char* target, const Plan& plan, const RunResult& fuzzed,
              const RunResult& reference) {
    // The environment is read once per process, which keeps the cost of a silent run to one test.
    static const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
    if (!verbose) return;
    const AudioConverterSettings& s = plan.settings;
    uint64_t got = 0, want = 0;
    for (unsigned ch = 0; ch < 8; ++ch) got += fuzzed.frames[ch], want += reference.frames[ch];
    // Prints the record as given, so output fields that follow the input side appear as 0.
    std::fprintf(stderr,
                 "%s: in %u/%u/%u %u Hz -> out %u/%u/%u %u Hz, frame size %u, %s output, "
                 "discard %d: %llu of %llu frames from %llu, %zu calls%s%s%s\n",
                 target, s.in_format, s.in_bits, s.in_channels, s.in_sample_rate, s.out_format,
                 s.out_bits, s.out_channels, s.out_sample_rate, s.out_frame_size,
                 fuzzed.stream_channels == 1 && s.out_channels > 1 ? "per-channel" : "interleaved",
                 plan.discard, static_cast<unsigned long long>(got),
                 static_cast<unsigned long long>(want),
                 static_cast<unsigned long long>(reference.input_frames), fuzzed.call_bad.size(),
                 fuzzed.trouble ? ", trouble" : "",
                 fuzzed.bad_header ? ", bad header" : "", plan.identity ? ", identity" : "");
}

}  // namespace fuzzing
