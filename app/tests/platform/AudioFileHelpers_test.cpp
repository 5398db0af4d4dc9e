// Opening clips and fitting decoded channels to the length a clip must have.

#include "platform/AudioFileHelpers.h"
#include "tests/platform/AudioFixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace velmo::platform {

namespace {

TEST(InterleaveChannels, FitsEveryChannelOnItsOwnAndInterleaves) {
    struct Case {
        const char* name;
        std::vector<std::vector<float>> channels;
        qint64 frameCount;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"a long and a short channel", {{1, 2, 3}, {4}}, 2, {1, 4, 2, 0}},
        {"no channels", {}, 3, {0, 0, 0}},
        {"no frames", {{1, 2}, {3, 4}}, 0, {}},
        {"a negative frame count", {{1, 2}}, -4, {}},
        {"padding both", {{1}, {2}}, 3, {1, 2, 0, 0, 0, 0}},
        {"exact", {{1, 2}, {3, 4}, {5, 6}}, 2, {1, 3, 5, 2, 4, 6}},
        {"an empty channel beside a full one", {{}, {7, 8}}, 2, {0, 7, 0, 8}},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(interleaveChannels(entry.channels, entry.frameCount), entry.expected) << entry.name;
    }
}

class OpenAudioFileForReading : public ::testing::Test {
protected:
    QTemporaryDir directory_;
};

TEST_F(OpenAudioFileForReading, DecodedClipsAreCutOrPaddedToTheExpectedLength) {
    const auto left = fixtures::ramp(1'000, 0);
    const auto right = fixtures::ramp(1'000, 9);
    const QString path = directory_.filePath(QStringLiteral("clip.wav"));
    ASSERT_TRUE(fixtures::writeSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44'100, {left, right}));

    auto file = openAudioFileForReading(QUrl::fromLocalFile(path));
    ASSERT_TRUE(file) << file.error().message.toStdString();
    EXPECT_EQ(file->length(), 1'000);
    auto decoded = file->read(file->length());
    ASSERT_TRUE(decoded);

    // One frame short of the expected length: the last frame is silence.
    const auto padded = interleaveChannels(decoded->channels, 1'001);
    ASSERT_EQ(padded.size(), 2'002u);
    EXPECT_EQ(padded[1'998], left[999]);
    EXPECT_EQ(padded[1'999], right[999]);
    EXPECT_EQ(padded[2'000], 0.0f);
    EXPECT_EQ(padded[2'001], 0.0f);

    // Longer than expected: cut after the expected frames.
    const auto cut = interleaveChannels(decoded->channels, 600);
    ASSERT_EQ(cut.size(), 1'200u);
    EXPECT_EQ(cut[1'198], left[599]);
    EXPECT_EQ(cut[1'199], right[599]);
}

TEST_F(OpenAudioFileForReading, RefusesWhatIsNotALocalAudioFile) {
    ASSERT_TRUE(fixtures::writeAll(directory_.filePath(QStringLiteral("text.mp3")), "plain text"));
    struct Case {
        const char* name;
        QUrl url;
        AudioFileError::Code code;
    };
    const Case cases[] = {
        {"remote", QUrl(QStringLiteral("https://example.com/a.wav")), AudioFileError::Code::invalidArgument},
        {"missing", QUrl::fromLocalFile(directory_.filePath(QStringLiteral("none.wav"))),
         AudioFileError::Code::cannotOpen},
        {"not audio", QUrl::fromLocalFile(directory_.filePath(QStringLiteral("text.mp3"))),
         AudioFileError::Code::notAudio},
    };
    for (const Case& entry : cases) {
        auto file = openAudioFileForReading(entry.url);
        ASSERT_FALSE(file) << entry.name;
        EXPECT_EQ(file.error().code, entry.code) << entry.name;
    }
}

}  // namespace

}  // namespace velmo::platform
