// Building stereo sample buffers from caller data (every refusal with its own text, in its order) and sharing
// them without copying.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "mixer/stereo_buffer.h"
#include "support/alloc_hook.h"

namespace velmo::mixer {
namespace {

// Every ordered comparison with NaN is false, so a range check such as rate <= 0 lets it through;
// that is why NaN gets cases of its own beside zero and the negatives.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Copies the view into a vector, since std::span has no operator== and a failed vector comparison
// prints its elements.
std::vector<float> as_vector(std::span<const float> samples) {
    return {samples.begin(), samples.end()};
}

// Several cases break more than one rule at once, and the expected text then shows which check
// runs first: empty channels, then unequal lengths, then the rate, then the samples. With 3 left
// and 2 right frames and a NaN rate, for example, the length message must win.
TEST(StereoSampleBuffer, FromChannelsRefusesInItsOrder) {
    struct Case {
        const char* name;
        std::vector<float> left, right;
        float rate;
        std::string error;
    };
    // The rate texts also fix the number format: no padding zeros, as in 0 and -0.5, and inf for
    // infinity.
    const Case cases[] = {
        {"empty left", {}, {1.0f}, 44100.0f, "StereoSampleBuffer requires at least one frame"},
        {"empty right, bad rate", {1.0f}, {}, kNaN, "StereoSampleBuffer requires at least one frame"},
        {"lengths differ",
         {1, 2, 3},
         {1, 2},
         kNaN,
         "StereoSampleBuffer channels must match: left=3, right=2"},
        {"NaN rate before NaN sample", {kNaN}, {0.0f}, kNaN, "Invalid sample rate: NaN"},
        {"zero rate", {0.0f}, {0.0f}, 0.0f, "Invalid sample rate: 0"},
        {"negative rate", {0.0f}, {0.0f}, -48000.0f, "Invalid sample rate: -48000"},
        {"fractional rate", {0.0f}, {0.0f}, -0.5f, "Invalid sample rate: -0.5"},
        {"infinite rate", {0.0f}, {0.0f}, kInf, "Invalid sample rate: inf"},
        {"NaN in right", {0.1f, 0.2f}, {0.3f, kNaN}, 44100.0f, "StereoSampleBuffer samples must be finite"},
        {"inf in left", {-kInf, 0.2f}, {0.3f, 0.4f}, 44100.0f, "StereoSampleBuffer samples must be finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = StereoSampleBuffer::from_channels(c.left, c.right, c.rate);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(StereoSampleBuffer, FromChannelsKeepsTheSamples) {
    const auto result =
        StereoSampleBuffer::from_channels({0.5f, -0.25f, 1.0f}, {0.0f, 0.75f, -1.0f}, 48000.0f);
    // This must be fatal, because the next line dereferences the optional buffer.
    ASSERT_TRUE(result.ok()) << result.error;
    const auto& buffer = *result.buffer;
    EXPECT_TRUE(result.error.empty());
    EXPECT_EQ(buffer.frame_count(), 3u);
    EXPECT_EQ(buffer.sample_rate(), 48000.0f);
    EXPECT_EQ(as_vector(buffer.left()), (std::vector<float>{0.5f, -0.25f, 1.0f}));
    EXPECT_EQ(as_vector(buffer.right()), (std::vector<float>{0.0f, 0.75f, -1.0f}));
    EXPECT_FALSE(buffer.source_bpm().has_value());
}

// The sample count is checked before the rate: zero samples at a NaN rate must report the samples.
// The other rows break one rule each and fix only its text.
TEST(StereoSampleBuffer, FromInterleavedRefusesInItsOrder) {
    const float samples[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    struct Case {
        const char* name;
        // A raw pointer, so that a case can pair null data with a count that is not zero.
        const float* data;
        std::size_t count, channels;
        float rate;
        std::string error;
    };
    const Case cases[] = {
        {"no channels", samples, 5, 0, 44100.0f, "StereoSampleBuffer requires at least one channel"},
        {"no samples", samples, 0, 2, kNaN, "StereoSampleBuffer requires at least one sample"},
        {"partial frame only", samples, 3, 4, 44100.0f,
         "StereoSampleBuffer requires at least one full frame"},
        {"no data", nullptr, 4, 2, 44100.0f, "StereoSampleBuffer requires sample data"},
        {"bad rate", samples, 4, 2, -1.0f, "Invalid sample rate: -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = StereoSampleBuffer::from_interleaved(c.data, c.count, c.channels, c.rate);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error, c.error);
    }
}

// Frame f takes its left value from index f * channels and its right from the next one; mono uses
// the same value for both. Eight samples in 4 channels make frames at 0 and 4, hence left {1, 5}
// and right {2, 6}.
TEST(StereoSampleBuffer, FromInterleavedSplitsFrames) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::size_t channels;
        std::vector<float> left, right;
    };
    const Case cases[] = {
        {"stereo drops the partial frame", {1, 2, 3, 4, 5}, 2, {1, 3}, {2, 4}},
        {"mono feeds both sides", {1, 2, 3, 4}, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"channels beyond two are ignored", {1, 2, 3, 4, 5, 6, 7, 8}, 4, {1, 5}, {2, 6}},
        {"one full frame", {7, 8, 9}, 3, {7}, {8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result =
            StereoSampleBuffer::from_interleaved(c.samples.data(), c.samples.size(), c.channels, 22050.0f);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(as_vector(result.buffer->left()), c.left);
        EXPECT_EQ(as_vector(result.buffer->right()), c.right);
        EXPECT_EQ(result.buffer->sample_rate(), 22050.0f);
    }
    // A bad sample in an ignored channel or the dropped partial frame does not matter; in a used one it does.
    const std::vector<float> ignored_nan{1, 2, kNaN, 4, 5, 6, kNaN};
    // Seven samples in 3 channels give two full frames. Index 2 is the third channel of the first
    // frame and index 6 starts the partial one, so neither NaN is used.
    EXPECT_TRUE(
        StereoSampleBuffer::from_interleaved(ignored_nan.data(), ignored_nan.size(), 3, 44100.0f).ok());
    // Index 4 is the second channel of the second frame, so this NaN would land in the right side.
    const std::vector<float> used_nan{1, 2, 3, 4, kNaN, 6};
    EXPECT_EQ(StereoSampleBuffer::from_interleaved(used_nan.data(), used_nan.size(), 3, 44100.0f).error,
              "StereoSampleBuffer samples must be finite");
}

TEST(StereoSampleBuffer, SourceBpmOnlyWhenFiniteAndPositive) {
    auto buffer = *StereoSampleBuffer::from_channels({0.0f}, {0.0f}, 44100.0f).buffer;
    struct Case {
        std::optional<float> bpm;
        std::optional<float> stored;
    };
    const Case cases[] = {
        {120.0f, 120.0f},     {0.0f, std::nullopt}, {-120.0f, std::nullopt},      {kInf, std::nullopt},
        {kNaN, std::nullopt}, {0.001f, 0.001f},     {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Storing a valid tempo first shows that a refused value, or nullopt, clears the earlier
        // one instead of leaving 90 in place.
        buffer.set_source_bpm(90.0f);
        buffer.set_source_bpm(c.bpm);
        EXPECT_EQ(buffer.source_bpm(), c.stored);
    }
}

TEST(StereoSampleBuffer, CopiesShareTheSamplesWithoutAllocating) {
    auto built = StereoSampleBuffer::from_channels(std::vector<float>(1000, 0.5f),
                                                   std::vector<float>(1000, -0.5f), 44100.0f);
    ASSERT_TRUE(built.ok());
    built.buffer->set_source_bpm(128.0f);
    // Opened only after the buffer is built, so the allocations for its samples are not counted.
    test::AllocationScope scope;
    {
        // The inner block destroys the copy before the counts are read, so its destructor is
        // measured too. Inside it only pointers and plain values are compared, because as_vector
        // would allocate.
        const StereoSampleBuffer copy = *built.buffer;
        EXPECT_EQ(copy.left().data(), built.buffer->left().data());
        EXPECT_EQ(copy.right().data(), built.buffer->right().data());
        EXPECT_EQ(copy.source_bpm(), 128.0f);
        EXPECT_EQ(copy.frame_count(), 1000u);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u) << "dropping a copy that is not the last frees nothing";
}

}  // namespace
}  // namespace velmo::mixer
