// SPDX-License-Identifier: BSD-2-Clause
// The vector resampling kernels (AVX2 and AVX-512, each in both its lane layouts) against the
// straightforward one: every output sample of every channel must be identical, for many ratios,
// channel counts, lengths and call splits, and on input windows where a fused multiply-add or
// another summation order changes the truncated output. Each SIMD path runs where the CPU has
// it; the chosen and portable paths run everywhere.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "resample/design.h"
#include "resample/kernel_simd.h"
#include "resample/resampler.h"

namespace {

using audioconv::resampleChannel;
using Samples = std::vector<int32_t>;

struct Ratio {
    uint32_t up, down, taps;
    std::vector<double> filter;
};

Ratio makeRatio(uint32_t in_rate, uint32_t out_rate) {
    const uint32_t g = audioconv::commonDivisor(in_rate, out_rate);
    Ratio r{out_rate / g, in_rate / g, 40 * (out_rate / g) + 1, {}};
    r.filter.resize(r.taps);
    audioconv::designFilter(r.filter.data(), in_rate, out_rate, r.up, r.taps);
    return r;
}

audioconv::FilterView view(const Ratio& r) { return {r.filter.data(), r.up, r.down, r.taps}; }

// Input samples that `count` outputs read: up to (k * M + taps - 1) / L for the last k.
uint64_t readable(const Ratio& r, uint32_t count) {
    return (uint64_t{count - 1} * r.down + r.taps - 1) / r.up + 1;
}

struct Kernel {
    const char* name;
    audioconv::ResampleKernel run;
};

// Every path the library can take on this CPU, and the one it chooses.
std::vector<Kernel> kernels() {
    const audioconv::CpuFeatures cpu = audioconv::probeCpu();
    std::vector<Kernel> list = {{"portable", audioconv::resampleChannelsPortable},
                                {"chosen", audioconv::chooseResampleKernel(cpu)}};
    if (cpu.avx2) {
        const audioconv::ResampleKernel avx2 = audioconv::resampleChannelsAvx2;
        list.push_back({"avx2", avx2});
    }
    if (cpu.avx512) {
        const audioconv::ResampleKernel avx512 = audioconv::resampleChannelsAvx512;
        list.push_back({"avx512", avx512});
    }
    return list;
}

constexpr int32_t kGuard = 0x5A5A5A5A;
constexpr size_t kGuardSamples = 8;

// Runs `kernel` over `channels` inputs (each exactly as long as the outputs read, so that a
// sanitizer catches a read beyond) and checks the guard samples around every output.
std::vector<Samples> runKernel(const Kernel& kernel,
                               const Ratio& r,
                               const std::vector<Samples>& inputs,
                               uint32_t count) {
    std::vector<Samples> padded(inputs.size(), Samples(count + 2 * kGuardSamples, kGuard));
    std::vector<const int32_t*> in;
    std::vector<int32_t*> out;
    for (size_t ch = 0; ch < inputs.size(); ++ch) {
        in.push_back(inputs[ch].data());
        out.push_back(padded[ch].data() + kGuardSamples);
    }
    kernel.run(view(r), in.data(), out.data(), static_cast<uint32_t>(inputs.size()), count);
    std::vector<Samples> result;
    for (auto& p : padded) {
        for (size_t i = 0; i < kGuardSamples; ++i) {
            EXPECT_EQ(p[i], kGuard) << "written before the output";
            EXPECT_EQ(p[kGuardSamples + count + i], kGuard) << "written beyond the output";
        }
        result.emplace_back(p.begin() + kGuardSamples, p.begin() + kGuardSamples + count);
    }
    return result;
}

std::vector<Samples> reference(const Ratio& r, const std::vector<Samples>& inputs, uint32_t count) {
    std::vector<Samples> out;
    for (const Samples& x : inputs) {
        Samples y(count);
        resampleChannel(view(r), x.data(), y.data(), count);
        out.push_back(y);
    }
    return out;
}

// The first differing sample, so that a failure names the place instead of dumping arrays.
void expectSame(const std::vector<Samples>& want, const std::vector<Samples>& got) {
    ASSERT_EQ(want.size(), got.size());
    for (size_t ch = 0; ch < want.size(); ++ch) {
        ASSERT_EQ(want[ch].size(), got[ch].size());
        for (size_t k = 0; k < want[ch].size(); ++k)
            if (want[ch][k] != got[ch][k]) {
                ADD_FAILURE() << "channel " << ch << " output " << k << ": " << want[ch][k]
                              << " expected, " << got[ch][k] << " computed";
                return;
            }
    }
}

// Full-scale noise with a loud sine under it; every fourth channel a square wave that drives the
// filter past the sample range.
std::vector<Samples> randomInputs(std::mt19937& rng, uint32_t channels, uint64_t length) {
    std::vector<Samples> inputs(channels, Samples(length));
    std::uniform_int_distribution<int32_t> noise(INT32_MIN, INT32_MAX);
    for (uint32_t ch = 0; ch < channels; ++ch)
        for (uint64_t i = 0; i < length; ++i) {
            if (ch % 4 == 3) {
                inputs[ch][i] = (i / (7 + ch)) % 2 == 0 ? INT32_MAX : INT32_MIN;
            } else {
                const double sine = 1.5e9 * std::sin(0.01 * (ch + 1) * static_cast<double>(i));
                inputs[ch][i] = static_cast<int32_t>(sine) / 2 + noise(rng) / 2;
            }
        }
    return inputs;
}

struct RatioCase {
    uint32_t in_rate, out_rate;
};
// Equal, up, down, the common pairs and odd ones; L from 1 to 48000. 88.2k -> 48k (M = 1.825 L)
// spreads four consecutive outputs over up to seven input samples.
const RatioCase kRatios[] = {
    {48000, 48000},  {44100, 48000}, {48000, 44100},  {48000, 96000}, {96000, 48000},
    {47999, 48000},  {48000, 47999}, {8000, 48000},   {48000, 8000},  {44100, 96000},
    {192000, 44100}, {22050, 44100}, {11025, 192000}, {32000, 48000}, {88200, 48000},
};

TEST(KernelDifferential, RandomRatiosChannelsAndLengths) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (const RatioCase& rc : kRatios) {
        const Ratio r = makeRatio(rc.in_rate, rc.out_rate);
        for (uint32_t channels = 1; channels <= 8; ++channels) {
            // Short, around one and a few runs of L, and long enough for many stretches. For
            // the largest L a run is 48000 outputs: two runs and a little more, in few channels.
            const bool huge = r.up > 1000;
            std::vector<uint64_t> lengths = {1, 2, 13, r.up, r.up + 1};
            if (huge) {
                lengths.push_back(2ull * r.up + 5);
            } else {
                lengths.insert(lengths.end(),
                               {r.up - 1 + (r.up == 1), 12ull * r.up + 5, 1 + rng() % 9000});
            }
            for (uint64_t n : lengths) {
                if (huge && n > 1000 && channels != 1 && channels != 3) continue;
                const auto count = static_cast<uint32_t>(n);
                SCOPED_TRACE(testing::Message()
                             << rc.in_rate << " -> " << rc.out_rate << ", " << channels
                             << " channels, " << count << " outputs");
                const std::vector<Samples> inputs = randomInputs(rng, channels, readable(r, count));
                const std::vector<Samples> want = reference(r, inputs, count);
                for (const Kernel& kernel : kernels()) {
                    SCOPED_TRACE(kernel.name);
                    expectSame(want, runKernel(kernel, r, inputs, count));
                }
                if (HasFailure()) return;
            }
        }
    }
}

// Whole numbers of runs of L outputs, as the data calls ask for them, in the channel counts
// that spread over one to twelve lane vectors: every way of cutting the channels into stretches
// and the stretches into passes, with pairs of outputs whose input starts lie 0, 1 or 2 samples
// apart, and the grouped path of strong downsampling.
TEST(KernelDifferential, WholeRunsInEveryLaneLayout) {
    std::mt19937 rng(11);
    for (const RatioCase& rc : {RatioCase{44100, 48000}, RatioCase{48000, 44100},
                                RatioCase{96000, 48000}, RatioCase{48000, 96000},
                                RatioCase{48000, 8000}}) {
        const Ratio r = makeRatio(rc.in_rate, rc.out_rate);
        std::vector<uint32_t> runs = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 27, 28};
        // 8192 outputs: stretches a multiple of 4 KiB apart, which the kernels avoid.
        if (r.up <= 2)
            runs.insert(runs.end(), {50, 337 / r.up, 1000 / r.up, 2229 / r.up, 8192 / r.up});
        for (uint32_t channels : {1u, 2u, 3u, 5u, 6u, 8u}) {
            for (uint32_t n : runs) {
                const uint32_t count = n * r.up;
                SCOPED_TRACE(testing::Message()
                             << rc.in_rate << " -> " << rc.out_rate << ", " << channels
                             << " channels, " << count << " outputs");
                const std::vector<Samples> inputs = randomInputs(rng, channels, readable(r, count));
                const std::vector<Samples> want = reference(r, inputs, count);
                for (const Kernel& kernel : kernels()) {
                    SCOPED_TRACE(kernel.name);
                    expectSame(want, runKernel(kernel, r, inputs, count));
                }
                if (HasFailure()) return;
            }
        }
    }
}

// A run split at a multiple of L, the second part starting on its input sample, gives what one
// call gives: the way long runs are cut into pieces and successive data calls follow each other.
TEST(KernelDifferential, SplitCallsMatchOneCall) {
    std::mt19937 rng(7);
    for (const RatioCase& rc : {RatioCase{44100, 48000}, RatioCase{48000, 44100},
                                RatioCase{96000, 48000}, RatioCase{8000, 48000}}) {
        const Ratio r = makeRatio(rc.in_rate, rc.out_rate);
        for (uint32_t channels : {1u, 2u, 6u}) {
            const uint32_t count = 23 * r.up + 11;
            const std::vector<Samples> inputs = randomInputs(rng, channels, readable(r, count));
            const std::vector<Samples> whole = reference(r, inputs, count);
            for (uint32_t runs : {1u, 5u, 17u, 23u}) {
                SCOPED_TRACE(testing::Message()
                             << rc.in_rate << " -> " << rc.out_rate << ", " << channels
                             << " channels, split after " << runs << " runs");
                const uint32_t head = runs * r.up;
                std::vector<Samples> tail_inputs;
                for (const Samples& x : inputs)
                    tail_inputs.emplace_back(x.begin() + uint64_t{runs} * r.down, x.end());
                for (const Kernel& kernel : kernels()) {
                    SCOPED_TRACE(kernel.name);
                    std::vector<Samples> head_inputs;
                    for (const Samples& x : inputs)
                        head_inputs.emplace_back(x.begin(), x.begin() + readable(r, head));
                    std::vector<Samples> got = runKernel(kernel, r, head_inputs, head);
                    const std::vector<Samples> rest =
                        runKernel(kernel, r, tail_inputs, count - head);
                    for (size_t ch = 0; ch < got.size(); ++ch)
                        got[ch].insert(got[ch].end(), rest[ch].begin(), rest[ch].end());
                    expectSame(whole, got);
                }
            }
        }
    }
}

// ---- Windows on which the order of the arithmetic shows ------------------------------------

// The three ways of summing one output that a careless kernel or build could take instead of
// the ascending sum of rounded products.
enum Order { kAscending, kFused, kTwoLanes };

double sumWindow(const Samples& x, const double* taps, Order order) {
    double acc = 0.0;
    double odd = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double xi = x[i];
        if (order == kFused) {
            acc = std::fma(xi, taps[i], acc);
        } else {
            const volatile double product = xi * taps[i];  // rounded, never contracted
            if (order == kTwoLanes && i % 2 == 1)
                odd = odd + product;
            else
                acc = acc + product;
        }
    }
    return order == kTwoLanes ? acc + odd : acc;
}

int32_t truncated(double acc) {
    if (acc > 2147483647.0) return INT32_MAX;
    if (acc < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(acc);
}

// The coefficients output k walks, in ascending input order.
std::vector<double> branchTaps(const Ratio& r, uint64_t k, uint64_t* first) {
    const uint64_t j = k * r.down;
    *first = (j + r.up - 1) / r.up;
    const uint64_t last = (j + r.taps - 1) / r.up;
    std::vector<double> taps;
    for (uint64_t i = *first; i <= last; ++i)
        taps.push_back(r.filter[audioconv::filterSlot(r.up * i - j, r.up)]);
    return taps;
}

struct Window {
    uint32_t in_rate, out_rate;
    uint32_t k;      // output index whose branch the window fills
    Order breaks;    // the order that truncates to another value
    int32_t expect;  // the ascending sum of rounded products, truncated
    Samples values;  // input samples first .. last of output k
};

// Found by the search below (seed 3049970645).
// clang-format off
const Window kWindows[] = {
    {48000, 44100, 41, kFused, 1067549086, {
        722164789, -10177647, 1068313895, 1091139557, -1491638104, 635640440, 163287901, 893555723,
        -1382923789, 693671577, 1129561556, 287633124, -451411697, -1165463742, 1135732894, 903056091,
        998904985, -1288638639, -1312360070, 821666714, 651838346, -1287290546, -906582275, -1024566048,
        -310360516, -1094609792, -223579575, -890443739, -76357587, -1514187438, -842028063, -1037262783,
        1158820493, 44244997, -93488736, -270929849, -435790960, -688269920, -1523524865, -294893453
    }},
    {48000, 44100, 142, kFused, 86794485, {
        -1304995930, 516150650, -881107093, -597498208, -83641591, -349823981, -1404979693, -1176270119,
        1580127785, -740883825, 1314722931, -1190527665, -1537862517, -1107380425, 517823361, -1366765123,
        -1170841512, -1045534413, -1442603570, 1281658790, -1142359387, 459598346, 66009288, 51313760,
        785810799, 1052512912, 263102015, -51014261, 1144503825, 1319009847, 262531831, 842205589,
        768368938, -1110740253, -1151750663, 1364145754, -110665315, -250266029, 1002916569, 335718259
    }},
    {48000, 44100, 59, kTwoLanes, -582984605, {
        -43590466, -1112399517, 1499076279, 1499525589, 79461733, -1204430932, 1565137930, 636865159,
        307428035, 734585117, 899417977, -799072394, 920665683, -1452790158, -961792590, -1102042259,
        1327141141, -94782801, -876163331, -440030389, -566018067, 524525327, -132997407, 447498959,
        -459587247, 1156647464, -868856062, -845890834, -28400365, -1284922638, 1325129379, -1475390746,
        1224516344, 885283812, -126000107, -712967032, 1065136636, -810059899, -277133105, -300814553
    }},
    {48000, 44100, 83, kTwoLanes, -393738001, {
        1131889806, -1487539443, -498491159, 2033426, -309125406, 972419750, -842855933, -1336393882,
        630020224, 933885356, 1046730111, -1603110028, -283726286, -436564467, 442043027, 516894371,
        -780679106, 388520513, 131585461, -347272767, -248102865, 503906514, 230634048, -1220463378,
        -1608407910, 201107367, -555854772, 1020106886, -327782515, -913787622, 1459489980, 1229646178,
        817885102, 629616433, -1387188600, -349949756, -537741820, -1067844576, -945278093, 1011249945
    }},
    {96000, 48000, 25, kFused, -777773928, {
        579379091, 1299625422, 985464383, -61675784, -904092186, -1314282882, 766534758, 1270291595,
        -1388878822, 1498791501, 1598909855, 1349912242, 236088750, -567883836, -766840720, -779528335,
        -170854580, 337784701, -1434331371, -1319630827, -1046864139, 1076414170, 1103044627, 804023840,
        -869734425, -744962514, -279668661, 1298346068, -1574864545, 1098641320, -822556872, 1064385062,
        -1221741864, 1448414193, -1336283239, 465993341, -847136171, -1239734457, 700591647, 181101618,
        -781375743
    }},
    {96000, 48000, 42, kFused, 546928631, {
        -412766729, 478526794, 1422125265, -710250701, -1332927995, -17783197, 1568615927, 447921963,
        1174402591, 554968011, -710313492, -446608974, -1184822028, 1459947872, -1213771877, -965382918,
        1374335399, -1584322215, 976485261, -657786942, 1018262714, 653920721, 936408484, 669929421,
        -691545460, 1429132638, -984898158, 1515828206, -1609688146, 800582394, 1344894044, -880769517,
        853119878, -417549903, 197388669, -250729278, 756640977, -162244352, 800559102, -450742842,
        426152566
    }},
    {96000, 48000, 44, kTwoLanes, -919225807, {
        -968179122, 1473439608, -540892583, 155167012, 9384257, -216759639, -1163345720, -275908856,
        308540332, 82038643, -1471983000, -970992901, 514416976, 1254024819, 1327689975, 705424254,
        1603618319, 678247444, 700418671, 680720267, -1474399587, -910933391, -1490149683, 1000270595,
        1274685825, 1318230865, -640937337, -827458294, 754785022, -1542387568, -698298597, 22922749,
        1446072584, 1555325792, 500608785, 1466405572, -1564575879, -1595521945, -1178153541, 399639335,
        -45426174
    }},
    {96000, 48000, 37, kTwoLanes, 1198179849, {
        -209981311, 1410070174, 1236414565, -566459496, 1157671678, -174203002, 414701095, 258975752,
        -34354845, 1348214685, -1160078220, 741283362, -24348610, -1495724072, -225424750, 913284925,
        486851824, -305301494, -757261467, 1566216423, 1064911823, 466440934, 1003535743, 742264400,
        -699374690, -353679416, -809863920, 713435, 1542911969, 301435322, 748206687, 484051331,
        1537576757, -805689181, -1543276427, -566760014, 532770665, 315570621, 297992982, 714147237,
        -395724697
    }},
    {47999, 48000, 2427, kFused, 1581440694, {
        -387687600, 1596585851, 1281644077, -1592069409, 1126051239, -1351186544, 1603882698, -867470842,
        -79058011, 1369377961, 1524588722, 1022201127, -927382402, 117141019, 79030087, 323610864,
        1021257197, -113460204, -1560655347, -541203157, 1597994189, 63445190, -622328710, -502185989,
        -335990060, -871719120, -1334864583, -770250630, -3750622, -927316879, -733849974, 1112898630,
        -892371522, 17014775, -1408704431, 190808063, 2221246, -978764793, 355387513, 1427864339
    }},
    {47999, 48000, 0, kTwoLanes, 1399174668, {
        455049620, -1341621537, 889977095, -1474122467, -106363523, -1566962593, 969911345, 16371050,
        876640220, 382535549, 267437776, -1433880694, 706235746, 323958991, -993344448, 1575083373,
        43854028, 1366627351, 460524065, -1080525640, 1399174668, -135521429, -717176402, -624047599,
        -381914944, -718641670, -943214126, -1501603022, -232453286, -1050188057, 245438062, 1449497565,
        -336798670, 877301651, 133520604, 1308404842, -1099844117, 315482306, -1346343480, -600138846,
        -1033653279
    }},
    {47999, 48000, 0, kTwoLanes, -1253449413, {
        398755739, 699754487, 756603217, -1548717993, 1258737609, 1167908576, 1111535265, 24935842,
        495622638, -1491993211, 197809642, 1270878586, 1426660452, 1263971850, -920859780, 788432128,
        536184820, -9751776, -318987591, 139112004, -1253449414, 1292758319, -1069996528, -1439007772,
        809324048, 33788289, -864812743, 776545893, 838502742, -1183919476, 83538885, 344037978,
        1576283642, -1420158274, 932046114, -390253794, 951170890, 487904061, -865651466, 325684998,
        -660128242
    }},
};
// clang-format on

// Each window is put under output k and under the same branch in later periods (other lanes and
// stretches of the SIMD kernel), in 1, 2 and 6 channels, over random other input.
TEST(KernelDifferential, WindowsWhereOrderShows) {
    std::mt19937 rng(11);
    for (const Window& w : kWindows) {
        SCOPED_TRACE(testing::Message() << w.in_rate << " -> " << w.out_rate << " k=" << w.k);
        const Ratio r = makeRatio(w.in_rate, w.out_rate);
        uint64_t first = 0;
        const std::vector<double> taps = branchTaps(r, w.k, &first);
        ASSERT_EQ(taps.size(), w.values.size());
        // The window still tells the orders apart with this filter.
        EXPECT_EQ(truncated(sumWindow(w.values, taps.data(), kAscending)), w.expect);
        EXPECT_NE(truncated(sumWindow(w.values, taps.data(), w.breaks)), w.expect);

        const bool huge = r.up > 1000;
        const uint32_t periods = huge ? 2 : 12;
        // Periods far enough apart that the copies do not overlap.
        const uint32_t apart = static_cast<uint32_t>((w.values.size() + r.down - 1) / r.down);
        const uint32_t count = w.k + periods * apart * r.up + 3;
        for (uint32_t channels : {1u, 2u, 6u}) {
            if (huge && channels > 2) continue;  // one channel: consecutive outputs side by side
            std::vector<Samples> inputs = randomInputs(rng, channels, readable(r, count));
            for (Samples& x : inputs)
                for (uint32_t p = 0; p < periods; ++p)
                    std::copy(w.values.begin(), w.values.end(),
                              x.begin() + first + uint64_t{p} * apart * r.down);
            const std::vector<Samples> want = reference(r, inputs, count);
            for (const Kernel& kernel : kernels()) {
                SCOPED_TRACE(kernel.name);
                const std::vector<Samples> got = runKernel(kernel, r, inputs, count);
                expectSame(want, got);
                for (size_t ch = 0; ch < got.size(); ++ch)
                    for (uint32_t p = 0; p < periods; ++p)
                        EXPECT_EQ(got[ch][w.k + p * apart * r.up], w.expect);
            }
        }
    }
}

// How the windows were found: random full-scale windows under random branches until the fused
// or the two-lane sum truncates differently. Run with --gtest_also_run_disabled_tests; prints
// table rows.
TEST(KernelDifferential, DISABLED_SearchWindows) {
    const unsigned seed = std::random_device{}();
    std::printf("// seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> sample(-(1 << 30) - (1 << 29), (1 << 30) + (1 << 29));
    for (const RatioCase& rc :
         {RatioCase{48000, 44100}, RatioCase{96000, 48000}, RatioCase{47999, 48000}}) {
        const Ratio r = makeRatio(rc.in_rate, rc.out_rate);
        for (Order order : {kFused, kTwoLanes}) {
            int found = 0;
            for (uint64_t trial = 0; trial < 200000000 && found < 2; ++trial) {
                const uint32_t k = static_cast<uint32_t>(rng() % (r.up < 64 ? 64 : r.up));
                uint64_t first = 0;
                const std::vector<double> taps = branchTaps(r, k, &first);
                Samples x(taps.size());
                for (int32_t& v : x) v = sample(rng);
                const int32_t want = truncated(sumWindow(x, taps.data(), kAscending));
                if (want == INT32_MAX || want == INT32_MIN) continue;
                if (truncated(sumWindow(x, taps.data(), order)) == want) continue;
                ++found;
                std::printf("    {%u, %u, %u, %s, %d, {\n", rc.in_rate, rc.out_rate, k,
                            order == kFused ? "kFused" : "kTwoLanes", want);
                for (size_t i = 0; i < x.size(); ++i)
                    std::printf("%s%d,%s", i % 8 == 0 ? "        " : " ", x[i],
                                i % 8 == 7 || i + 1 == x.size() ? "\n" : "");
                std::printf("    }},\n");
            }
        }
    }
}

}  // namespace
