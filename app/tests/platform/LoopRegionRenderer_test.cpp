// The loop-range WAV renderer on files made here: the exact bytes of its header and samples, the range it
// cuts, resampling to 44.1 kHz, channel reduction, and its error cases.

#include "platform/LoopRegionRenderer.h"
#include "support/platform/AudioFixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace velmo::platform {

namespace {

using LoopRegionRenderer::RenderError;

// The header fields of a 16-bit 44.1 kHz WAV of `channels` channels and `frames` frames.
void expectHeader(const QByteArray& wav, quint16 channels, quint32 frames) {
    // A shorter array has no complete header, and the fixed offsets below would read past its end.
    // ASSERT returns from this helper alone, so the calling test carries on after a failure here.
    ASSERT_GE(wav.size(), 44);
    const quint32 dataBytes = frames * channels * 2;
    EXPECT_EQ(wav.size(), 44 + static_cast<qsizetype>(dataBytes));
    EXPECT_EQ(wav.mid(0, 4), QByteArray("RIFF"));
    // The RIFF size leaves out its own four bytes and the four of the tag before it: 4,410 mono
    // frames hold 8,820 data bytes, so the field reads 8,856 in an array of 8,864.
    EXPECT_EQ(fixtures::u32At(wav, 4), dataBytes + 36);
    EXPECT_EQ(wav.mid(8, 4), QByteArray("WAVE"));
    EXPECT_EQ(wav.mid(12, 4), QByteArray("fmt "));
    EXPECT_EQ(fixtures::u32At(wav, 16), 16u);
    EXPECT_EQ(fixtures::u16At(wav, 20), 1);
    EXPECT_EQ(fixtures::u16At(wav, 22), channels);
    EXPECT_EQ(fixtures::u32At(wav, 24), 44'100u);
    EXPECT_EQ(fixtures::u32At(wav, 28), 88'200u * channels);
    EXPECT_EQ(fixtures::u16At(wav, 32), channels * 2);
    EXPECT_EQ(fixtures::u16At(wav, 34), 16);
    EXPECT_EQ(wav.mid(36, 4), QByteArray("data"));
    EXPECT_EQ(fixtures::u32At(wav, 40), dataBytes);
}

// Takes the count from the header's data size, so it needs a full header with a channel count
// above zero. In mono, 88,200 data bytes give 88,200 / 2 = 44,100 frames.
quint32 framesOf(const QByteArray& wav) {
    return fixtures::u32At(wav, 40) / (fixtures::u16At(wav, 22) * 2u);
}

// One channel of a rendered WAV as floats (sample / 32768).
std::vector<float> channelOf(const QByteArray& wav, int channel) {
    const int channels = fixtures::u16At(wav, 22);
    std::vector<float> samples;
    // Starts at the channel's own sample in frame 0 and strides one whole frame: channel 1 of a
    // stereo file is read at 46, 50, 54 and so on. The offset + 1 bound keeps both bytes of a
    // sample inside the array.
    for (qsizetype offset = 44 + channel * 2; offset + 1 < wav.size(); offset += channels * 2) {
        samples.push_back(static_cast<float>(fixtures::s16At(wav, offset)) / 32768.0f);
    }
    return samples;
}

// What the 16-bit encoding makes of a source sample n / 32768: negatives come back unchanged, positives scale
// by 32767 / 32768 and truncate.
qint16 encodedFromSource(float value) {
    // The cast drops the fraction towards zero, so a positive n comes back as n - 1: 16,384 /
    // 32,768 is 0.5, and 0.5 × 32,767 = 16,383.5 becomes 16,383.
    return value < 0.0f ? static_cast<qint16>(value * 32768.0f) : static_cast<qint16>(value * 32767.0f);
}

class LoopRegionRendererTest : public ::testing::Test {
protected:
    // The file need not exist; the unreadable-source test uses this to name a missing one.
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(directory_.filePath(name)); }

    // A failed write is reported but does not stop the test, which then gets the URL of a file
    // that may be absent or incomplete.
    QUrl write(const QString& name, int format, int sampleRate, const fixtures::Channels& channels) {
        EXPECT_TRUE(fixtures::writeSndfile(directory_.filePath(name), format, sampleRate, channels));
        return url(name);
    }

    // Removed with its contents when the fixture is destroyed. Each test has its own fixture
    // object, so two tests can both write "one-second.wav" without meeting.
    QTemporaryDir directory_;
};

TEST_F(LoopRegionRendererTest, AWholeStereoFileBecomesItsOwnSamplesBehindAnExactHeader) {
    constexpr std::int64_t frames = 8'820;
    const auto left = fixtures::ramp(frames, 0);
    const auto right = fixtures::ramp(frames, 5'000);
    const QUrl file =
        write(QStringLiteral("stereo.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44'100, {left, right});

    auto wav = LoopRegionRenderer::renderTrimToWAV(file, frames / 44'100.0, 0.0, 1.0);
    // The message is evaluated only when the assertion fails, so error() is never asked of a
    // successful result.
    ASSERT_TRUE(wav) << wav.error().description().toStdString();
    expectHeader(*wav, 2, frames);
    EXPECT_EQ(fixtures::u32At(*wav, 28), 176'400u);
    EXPECT_EQ(fixtures::u16At(*wav, 32), 4);
    // A stereo frame takes four bytes, left at 44 + 4 × frame and right two bytes later. ASSERT
    // ends the test at the first wrong sample instead of reporting thousands.
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        ASSERT_EQ(fixtures::s16At(*wav, 44 + frame * 4), encodedFromSource(left[frame])) << frame;
        ASSERT_EQ(fixtures::s16At(*wav, 46 + frame * 4), encodedFromSource(right[frame])) << frame;
    }
}

TEST_F(LoopRegionRendererTest, AMonoFileStaysMono) {
    const QUrl file = write(QStringLiteral("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44'100,
                            {fixtures::ramp(4'410, 0)});
    // The duration matches the file exactly, 4,410 / 44,100 = 0.1 s, so the fractions 0 and 1 span
    // all of it.
    auto wav = LoopRegionRenderer::renderTrimToWAV(file, 0.1, 0.0, 1.0);
    ASSERT_TRUE(wav);
    expectHeader(*wav, 1, 4'410);
    EXPECT_EQ(fixtures::u32At(*wav, 28), 88'200u);
    EXPECT_EQ(fixtures::u16At(*wav, 32), 2);
}

TEST_F(LoopRegionRendererTest, ASixChannelFileKeepsItsFirstTwoChannels) {
    fixtures::Channels channels;
    // Each channel gets a different ramp, so a mix of the six or a wrong choice of channels would
    // show in the samples.
    for (int channel = 0; channel < 6; ++channel) {
        channels.push_back(fixtures::ramp(4'410, channel * 1'000));
    }
    const QUrl file =
        write(QStringLiteral("surround.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44'100, channels);
    auto wav = LoopRegionRenderer::renderTrimToWAV(file, std::nullopt, 0.0, 1.0);
    ASSERT_TRUE(wav);
    expectHeader(*wav, 2, 4'410);
    for (std::int64_t frame = 0; frame < 4'410; frame += 41) {
        EXPECT_EQ(fixtures::s16At(*wav, 44 + frame * 4), encodedFromSource(channels[0][frame]));
        EXPECT_EQ(fixtures::s16At(*wav, 46 + frame * 4), encodedFromSource(channels[1][frame]));
    }
}

TEST_F(LoopRegionRendererTest, TrimFractionsCutTheRangeToTheFrame) {
    // 2 s at 44.1 kHz for a musical duration of 2 s: 0.25…0.75 is frames 22,050…66,150.
    constexpr std::int64_t frames = 88'200;
    const auto left = fixtures::ramp(frames, 0);
    const QUrl file = write(QStringLiteral("ramp.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44'100,
                            {left, fixtures::ramp(frames, 3)});
    auto wav = LoopRegionRenderer::renderTrimToWAV(file, 2.0, 0.25, 0.75);
    ASSERT_TRUE(wav);
    expectHeader(*wav, 2, 44'100);
    // The start frame is included and the end frame is not: the output opens with 22,050 and
    // closes with 66,149, one before 66,150.
    EXPECT_EQ(fixtures::s16At(*wav, 44), encodedFromSource(left[22'050]));
    // The last four bytes are the final stereo frame, so size - 4 is its left sample.
    EXPECT_EQ(fixtures::s16At(*wav, wav->size() - 4), encodedFromSource(left[66'149]));

    // Positions round half away from zero: 0.5 frame → 1.
    auto rounded = LoopRegionRenderer::renderTrimToWAV(file, 2.0, 0.5 / 88'200.0, 1.5 / 88'200.0);
    // The end, 1.5, rounds to 2, which leaves frame 1 alone. Rounding half to even would give 0…2,
    // two frames; truncating would give frame 0.
    ASSERT_TRUE(rounded);
    expectHeader(*rounded, 2, 1);
    EXPECT_EQ(fixtures::s16At(*rounded, 44), encodedFromSource(left[1]));
}

TEST_F(LoopRegionRendererTest, TheDurationDecidesWhatTheFractionsReferTo) {
    constexpr std::int64_t frames = 44'100;
    const QUrl file = write(QStringLiteral("one-second.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44'100,
                            {fixtures::ramp(frames, 0)});
    struct Case {
        const char* name;
        std::optional<double> duration;
        double start;
        double end;
        quint32 frames;
    };
    // The fractions are multiplied by the duration, or by the file's one second when there is
    // none. In the last case 0.05 × 4 s is frame 8,820 and 0.5 × 4 s is frame 88,200, cut back to
    // 44,100, which leaves 35,280 frames.
    const Case cases[] = {
        {"without a duration, the file's own length", std::nullopt, 0.5, 1.0, 22'050},
        {"a musical length shorter than the file", 0.5, 0.0, 1.0, 22'050},
        // A duration longer than the file: the end lands past the file and clamps to its length.
        {"a musical length longer than the file", 4.0, 0.05, 0.5, 35'280},
    };
    for (const Case& entry : cases) {
        auto wav = LoopRegionRenderer::renderTrimToWAV(file, entry.duration, entry.start, entry.end);
        ASSERT_TRUE(wav) << entry.name;
        EXPECT_EQ(framesOf(*wav), entry.frames) << entry.name;
    }
}

TEST_F(LoopRegionRendererTest, A48kHzFlacIsResampledTo44kHzWithinTheConvertersBound) {
    constexpr std::int64_t frames = 48'000;
    const QUrl file =
        write(QStringLiteral("tone.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48'000,
              {fixtures::sine(frames, 1'000.0, 48'000.0), fixtures::sine(frames, 1'500.0, 48'000.0)});
    auto wav = LoopRegionRenderer::renderTrimToWAV(file, std::nullopt, 0.0, 1.0);
    ASSERT_TRUE(wav) << wav.error().description().toStdString();
    const quint32 rendered = framesOf(*wav);
    // The expected count comes from the header itself, so this checks that the header agrees with
    // the array's real length; the bounds below check the count.
    expectHeader(*wav, 2, rendered);
    // At most ceil(K × 44,100 / 48,000) + 1 frames, and no frames lost at the ends.
    EXPECT_LE(rendered, 44'101u);
    EXPECT_GE(rendered, 44'099u);
    // The channels carry different tones, so swapped or merged channels would fail here.
    EXPECT_NEAR(fixtures::zeroCrossingFrequency(channelOf(*wav, 0), 44'100.0, 200), 1'000.0, 0.5);
    EXPECT_NEAR(fixtures::zeroCrossingFrequency(channelOf(*wav, 1), 44'100.0, 200), 1'500.0, 0.5);
}

TEST_F(LoopRegionRendererTest, AnMp3RendersAt44kHzStereo) {
    const QString path = directory_.filePath(QStringLiteral("tone.mp3"));
    // The encoder depends on the FFmpeg installed, so its absence skips the test instead of
    // failing it.
    if (!fixtures::encodeWithFFmpeg(
            path, "mp3", "libmp3lame", 48'000,
            {fixtures::sine(48'000, 440.0, 48'000.0), fixtures::sine(48'000, 880.0, 48'000.0)})) {
        GTEST_SKIP() << "no MP3 encoder in the installed FFmpeg";
    }
    // With a duration of 1 s the range ends at one second, so padding the codec may add after that
    // point cannot lengthen the result.
    auto wav = LoopRegionRenderer::renderTrimToWAV(QUrl::fromLocalFile(path), 1.0, 0.0, 1.0);
    ASSERT_TRUE(wav) << wav.error().description().toStdString();
    const quint32 rendered = framesOf(*wav);
    expectHeader(*wav, 2, rendered);
    EXPECT_NEAR(static_cast<double>(rendered), 44'100.0, 2.0);
    EXPECT_NEAR(fixtures::zeroCrossingFrequency(channelOf(*wav, 0), 44'100.0, 3'000), 440.0, 1.0);
    EXPECT_NEAR(fixtures::zeroCrossingFrequency(channelOf(*wav, 1), 44'100.0, 3'000), 880.0, 1.0);
}

TEST_F(LoopRegionRendererTest, RangesWithoutFramesAreInvalid) {
    const QUrl file = write(QStringLiteral("one-second.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44'100,
                            {fixtures::ramp(44'100, 0)});
    struct Case {
        const char* name;
        std::optional<double> duration;
        double start;
        double end;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // On this file of 44,100 frames, a start of 1.0 lands on 44,100, one past the last frame, and
    // 0.5…0.75 of 4 s asks for 88,200…132,300. NaN compares false with everything, so a plain
    // "start >= end" check would let it through.
    const Case cases[] = {
        {"start equals end", 1.0, 0.4, 0.4},
        {"end before start", 1.0, 0.6, 0.4},
        {"start at the end of the file", 1.0, 1.0, 1.5},
        {"range wholly past the end of the file", 4.0, 0.5, 0.75},
        {"below the start of the file", 1.0, -0.5, -0.1},
        {"a start that is not a number", 1.0, nan, 0.5},
        {"a duration that is not a number", nan, 0.0, 1.0},
        {"an infinite duration", infinity, 0.0, 1.0},
        {"a negative duration", -1.0, 0.0, 1.0},
    };
    for (const Case& entry : cases) {
        auto wav = LoopRegionRenderer::renderTrimToWAV(file, entry.duration, entry.start, entry.end);
        ASSERT_FALSE(wav) << entry.name;
        EXPECT_EQ(wav.error(), LoopRegionRenderer::RenderFailure(RenderError::invalidRange)) << entry.name;
        // The description is the general text and does not mention the range. Its apostrophe is
        // the curly one, so a straight one would not match.
        EXPECT_EQ(wav.error().description(), QStringLiteral("The operation couldn’t be completed."))
            << entry.name;
    }
}

TEST_F(LoopRegionRendererTest, SourcesThatCannotBeReadAreUnreadable) {
    // Without this file the "text.wav" case would only repeat the missing-file case, so a failed
    // write ends the test.
    ASSERT_TRUE(fixtures::writeAll(directory_.filePath(QStringLiteral("text.wav")), "not audio"));
    const QUrl cases[] = {
        url(QStringLiteral("missing.wav")),
        url(QStringLiteral("text.wav")),
        QUrl(QStringLiteral("https://example.com/loop.wav")),
        QUrl(),
    };
    for (const QUrl& source : cases) {
        // The range is valid for a one-second source, so the failure has to come from the source.
        auto wav = LoopRegionRenderer::renderTrimToWAV(source, 1.0, 0.0, 1.0);
        ASSERT_FALSE(wav) << source.toString().toStdString();
        EXPECT_EQ(wav.error().renderError(), RenderError::unreadableSource);
    }
}

TEST(EncodePCM16WAV, MapsSamplesWithAsymmetricScalingAndSaturation) {
    AudioBuffer buffer;
    buffer.format = AudioFormat{44'100.0, 1};
    buffer.channels = {{1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f,
                        -0.0f, 1.0f / 32767.0f, -1.0f / 32768.0f, 0.99999f}};
    // Positives scale by 32,767 and negatives by 32,768, both truncated towards zero: 0.5 gives
    // 16,383 and -0.5 gives -16,384. Values beyond ±1 stop at the limits, and NaN comes out as
    // positive full scale.
    const qint16 expected[] = {32767, -32768, 16383, -16384, 32767, -32768, 32767, 0, 0, 1, -1, 32766};

    const auto wav = LoopRegionRenderer::encodePCM16WAV(buffer, 1);
    ASSERT_TRUE(wav);
    expectHeader(*wav, 1, 12);
    for (int index = 0; index < 12; ++index) {
        EXPECT_EQ(fixtures::s16At(*wav, 44 + index * 2), expected[index]) << index;
    }
}

TEST(EncodePCM16WAV, InterleavesFrameByFrameChannelZeroFirst) {
    AudioBuffer buffer;
    buffer.format = AudioFormat{44'100.0, 2};
    // Written frame by frame the samples are 8,191, -32,768, -8,192, 32,767; written channel by
    // channel the middle two would change places.
    buffer.channels = {{0.25f, -0.25f}, {-1.0f, 1.0f}};
    const auto wav = LoopRegionRenderer::encodePCM16WAV(buffer, 2);
    ASSERT_TRUE(wav);
    const QByteArray expected = QByteArray::fromHex(
        "52494646"
        "2c000000"
        "57415645"
        "666d7420"
        "10000000"
        "0100"
        "0200"
        "44ac0000"
        "10b10200"
        "0400"
        "1000"
        "64617461"
        "08000000"
        "ff1f"
        "0080"
        "00e0"
        "ff7f");
    EXPECT_EQ(*wav, expected);
}

TEST(EncodePCM16WAV, AnEmptyBufferIsAHeaderAlone) {
    AudioBuffer buffer;
    buffer.format = AudioFormat{44'100.0, 2};
    // Two channels without samples still count as two, so the header is a stereo one. The encoder
    // accepts zero frames, while renderTrimToWAV refuses a range that has none.
    buffer.channels = {{}, {}};
    const auto wav = LoopRegionRenderer::encodePCM16WAV(buffer, 2);
    ASSERT_TRUE(wav);
    expectHeader(*wav, 2, 0);
}

TEST(EncodePCM16WAV, RefusesAChannelCountThatDoesNotMatchTheBuffer) {
    AudioBuffer buffer;
    buffer.format = AudioFormat{44'100.0, 2};
    buffer.channels = {{0.0f}, {0.0f}};
    // A smaller count is not a request to drop channels: 1 for a two-channel buffer is refused
    // just as 0 is.
    EXPECT_FALSE(LoopRegionRenderer::encodePCM16WAV(buffer, 1));
    EXPECT_FALSE(LoopRegionRenderer::encodePCM16WAV(buffer, 0));
    // Here the count matches, but the second channel is shorter than the first and has no sample
    // for frame 0.
    buffer.channels = {{0.0f}, {}};
    EXPECT_FALSE(LoopRegionRenderer::encodePCM16WAV(buffer, 2));
}

}  // namespace

}  // namespace velmo::platform
