#include "harness.h"

namespace resample_test {
namespace {

TEST(Smoke, Counts) {
    Stream s(48000, 96000);
    ASSERT_NE(s.converter, nullptr);
    std::vector<Samples> x{Samples(100, 1000)};
    ASSERT_EQ(s.feed(x, 0, 100), 0);
    EXPECT_EQ(s.lastOutputs(), 158u);
    EXPECT_EQ(s.converter->work_block.count, 41u);
    ASSERT_EQ(s.finish(0), 0);
    EXPECT_EQ(s.lastOutputs(), 42u);
    EXPECT_EQ(s.out[0], refStream(x[0], 48000, 96000, refFilter(48000, 96000)));
}

}  // namespace
}  // namespace resample_test
