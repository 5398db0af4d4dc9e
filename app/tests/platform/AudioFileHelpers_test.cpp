// Opening clips and fitting the decoded file to the length a clip must have.

#include "platform/AudioFileHelpers.h"
#include "support/platform/AudioFixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>

namespace velmo::platform {

namespace {

// GoogleTest builds a new fixture for each test, so each gets its own temporary directory, which
// is deleted together with its files when the fixture is destroyed.
class OpenAudioFileForReading : public ::testing::Test {
protected:
    QTemporaryDir directory_;
};

// A clip comes out interleaved at exactly the length it must have, whatever the file holds: padded with
// silence, cut, or refused (leaving the decoded file in the reader) when the count is impossible.
TEST_F(OpenAudioFileForReading, DecodedClipsAreCutOrPaddedToTheExpectedLength) {
    // Three channels make the interleaving visible: frame f of channel c must end up at index f *
    // 3 + c.
    const fixtures::Channels channels = {fixtures::ramp(1'000, 0), fixtures::ramp(1'000, 9),
                                         fixtures::ramp(1'000, 21)};
    const QString path = directory_.filePath(QStringLiteral("clip.wav"));
    // The samples are later compared exactly, so the ramp values have to survive 16-bit storage
    // unchanged.
    ASSERT_TRUE(fixtures::writeSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44'100, channels));

    struct Case {
        const char* name;
        qint64 frameCount;
        std::optional<AudioFileError::Code> refusal;
    };
    // The last count is the smallest that breaks the limit, which covers samples across all
    // channels. With a limit of 10, 10 / 3 + 1 gives 4 frames, or 12 samples.
    const Case cases[] = {
        {"one frame short: the last frame is silence", 1'001, std::nullopt},
        {"exact", 1'000, std::nullopt},
        {"longer than expected: cut after the expected frames", 600, std::nullopt},
        {"no frames", 0, std::nullopt},
        {"a negative frame count", -4, AudioFileError::Code::invalidArgument},
        {"more samples than a reader holds", AudioFileReader::kMaximumSamples / 3 + 1,
         AudioFileError::Code::outsideLimits},
    };
    for (const Case& entry : cases) {
        // The file is opened anew for every case because a successful take empties the reader.
        auto file = openAudioFileForReading(QUrl::fromLocalFile(path));
        ASSERT_TRUE(file) << file.error().message.toStdString();
        auto fitted = file->takeInterleaved(entry.frameCount);
        if (entry.refusal) {
            ASSERT_FALSE(fitted) << entry.name;
            EXPECT_EQ(fitted.error().code, *entry.refusal) << entry.name;
            EXPECT_EQ(file->length(), 1'000) << entry.name;
            continue;
        }
        ASSERT_TRUE(fitted) << entry.name;
        ASSERT_EQ(fitted->size(), static_cast<std::size_t>(entry.frameCount) * 3) << entry.name;
        for (std::size_t frame = 0; frame < static_cast<std::size_t>(entry.frameCount); ++frame) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                // The check on frame also keeps the index inside the 1,000-sample ramps. In the
                // 1,001 case, frame 1,000 fills indices 3,000 to 3,002 with silence.
                const float expected = frame < 1'000 ? channels[channel][frame] : 0.0f;
                ASSERT_EQ((*fitted)[frame * 3 + channel], expected)
                    << entry.name << ", frame " << frame << ", channel " << channel;
            }
        }
        // The samples were handed over, not copied.
        EXPECT_EQ(file->length(), 0) << entry.name;
    }
}

// Each kind of refusal has its own code, so callers can tell a URL that is not local from a
// missing file and from one without audio. The .mp3 name does not help the text file: its content
// decides.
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
        // The result must be known to be a failure before error() is read.
        ASSERT_FALSE(file) << entry.name;
        EXPECT_EQ(file.error().code, entry.code) << entry.name;
    }
}

}  // namespace

}  // namespace velmo::platform
