// Reading audio files through FFmpeg: every format the application accepts, exact samples where the format is
// lossless, positioning, refusals of other containers, and the size limits checked before anything is
// allocated.

#include "platform/AudioFileReader.h"
#include "platform/AudioConverter.h"
#include "support/platform/AudioFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace velmo::platform {

namespace {

// Writes short audio files into a temporary directory, opens them through AudioFileReader and
// compares the decoded samples, or the error code, with what was written. The parameterised suite
// runs one body over a table of formats, with a separate pitch per channel; the plain fixture
// covers single behaviours with ramps, hand-set floats and WAV headers built byte by byte. Open
// results are asserted before use, because the reader or its error can be touched only once it is
// known which of the two is there. gtest builds a new fixture object per test, so tests share no
// files.
constexpr std::int64_t kFrames = 22'050;

// One row of the format table. A nonzero libsndfile format picks the libsndfile writer and leaves
// muxer and encoder null; 0 sends both names to FFmpeg instead.
struct FormatCase {
    const char* name;
    const char* fileName;
    // A libsndfile format, or 0 for an FFmpeg encoder.
    int sndfileFormat;
    const char* muxer;
    const char* encoder;
    int sampleRate;
    int channels;
    // Decides how strict the comparison is: exact length and sample values when true, a length
    // tolerance and pitch alone when false.
    bool lossless;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of FormatCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const FormatCase& format, std::ostream* out) {
    *out << format.name;
}

class AudioFileFormats : public ::testing::TestWithParam<FormatCase> {
protected:
    QTemporaryDir directory_;
};

// Channel c carries a sine of 440 × (c + 1) Hz, so a swapped or dropped channel shows in its pitch.
fixtures::Channels testSignal(int channels, int sampleRate) {
    fixtures::Channels signal;
    for (int channel = 0; channel < channels; ++channel) {
        // The pitch rises with the channel number: stereo gives 440 and 880 Hz, and the sixth
        // channel of the widest case 2,640 Hz, far below half of either sample rate in the table.
        signal.push_back(fixtures::sine(kFrames, 440.0 * (channel + 1), sampleRate));
    }
    return signal;
}

// Writes the signal, opens it, reads it whole as separate channels, then takes it again
// interleaved and holds the second result against the first. The planar result is checked against
// the source signal, so the interleaved one needs only to equal it.
TEST_P(AudioFileFormats, DecodesEveryChannelAtItsOwnRateAndPitch) {
    const FormatCase& format = GetParam();
    const QString path = directory_.filePath(QString::fromLatin1(format.fileName));
    const fixtures::Channels signal = testSignal(format.channels, format.sampleRate);
    const bool written =
        format.sndfileFormat != 0
            ? fixtures::writeSndfile(path, format.sndfileFormat, format.sampleRate, signal)
            : fixtures::encodeWithFFmpeg(path, format.muxer, format.encoder, format.sampleRate, signal);
    // GTEST_SKIP returns from the test body, so an FFmpeg built without an optional encoder such
    // as libmp3lame skips the case and does not fail the suite.
    if (!written) {
        GTEST_SKIP() << "no encoder for " << format.name << " in the installed libraries";
    }

    auto reader = AudioFileReader::open(path);
    ASSERT_TRUE(reader) << reader.error().message.toStdString();
    EXPECT_EQ(reader->processingFormat(),
              (AudioFormat{static_cast<double>(format.sampleRate), format.channels}));
    // The tolerance of 2,200 frames is about 50 ms at 44.1 kHz: a lossy file may report from
    // 19,850 to 24,250 frames for the 22,050 written.
    if (format.lossless) {
        EXPECT_EQ(reader->length(), kFrames);
    } else {
        // Lossy encoders add priming and padding that not every container lets the decoder remove.
        EXPECT_NEAR(static_cast<double>(reader->length()), static_cast<double>(kFrames), 2'200.0);
    }

    auto buffer = reader->read(reader->length());
    ASSERT_TRUE(buffer);
    // Asserted, not merely expected, because the loop below indexes the channels by number and
    // would run past the end if one were missing.
    ASSERT_EQ(buffer->channels.size(), static_cast<std::size_t>(format.channels));
    for (int channel = 0; channel < format.channels; ++channel) {
        const auto& samples = buffer->channels[static_cast<std::size_t>(channel)];
        ASSERT_EQ(static_cast<qint64>(samples.size()), reader->length());
        // Pitch survives lossy coding where sample values do not, so this check serves all
        // formats. Neighbouring channels lie 440 Hz apart, so a tolerance of 1 Hz cannot mistake
        // one for another.
        EXPECT_NEAR(fixtures::zeroCrossingFrequency(samples, format.sampleRate, 2'500), 440.0 * (channel + 1),
                    1.0)
            << "channel " << channel;
        if (format.lossless) {
            // Every 97th frame is compared, 228 of the 22,050, which keeps the run short. The
            // tolerance is one step of a 16-bit sample, as the 16-bit files have to round the
            // sine.
            for (std::size_t frame = 0; frame < samples.size(); frame += 97) {
                ASSERT_NEAR(samples[frame], signal[static_cast<std::size_t>(channel)][frame], 1.0 / 32768.0)
                    << "frame " << frame;
            }
        }
    }

    // Handed over whole, the same samples come interleaved in channel order, planar decoders included.
    const auto width = static_cast<std::size_t>(format.channels);
    // The read above has already gone through the whole recording, yet the full length is expected
    // here again, starting from the first frame.
    auto interleaved = reader->takeInterleaved(buffer->frameLength());
    ASSERT_TRUE(interleaved);
    ASSERT_EQ(interleaved->size(), buffer->channels[0].size() * width);
    for (std::size_t index = 0; index < interleaved->size(); ++index) {
        // The remainder gives the channel and the quotient the frame. In stereo, index 5 is
        // channel 1 of frame 2. Equality is exact, since both results come from the same decoded
        // file.
        ASSERT_EQ((*interleaved)[index], buffer->channels[index % width][index / width])
            << "sample " << index;
    }
}

// The lambda turns each row's name into the test's suffix. gtest requires these to be unique and
// made of letters, digits or underscores, so a new row needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(
    AllReadFormats, AudioFileFormats,
    ::testing::Values(FormatCase{"Wav16Stereo", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, nullptr, nullptr,
                                 44'100, 2, true},
                      FormatCase{"WavFloatMono", "b.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, nullptr, nullptr,
                                 48'000, 1, true},
                      FormatCase{"Wav24SixChannels", "c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, nullptr,
                                 nullptr, 44'100, 6, true},
                      FormatCase{"Aiff16Stereo", "d.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, nullptr,
                                 nullptr, 44'100, 2, true},
                      FormatCase{"Flac24At48k", "e.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, nullptr, nullptr,
                                 48'000, 2, true},
                      FormatCase{"OggVorbis", "f.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, nullptr, nullptr,
                                 44'100, 2, false},
                      FormatCase{"Mp3", "g.mp3", 0, "mp3", "libmp3lame", 44'100, 2, false},
                      FormatCase{"M4aAac", "h.m4a", 0, "ipod", "aac", 44'100, 2, false},
                      FormatCase{"AdtsAac", "i.aac", 0, "adts", "aac", 48'000, 1, false}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

class AudioFileReaderTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return directory_.filePath(name); }

    // A 16-bit stereo WAV whose frames carry their own index.
    QString writeRamp(const QString& name, std::int64_t frames) {
        // The check inside is an EXPECT because ASSERT macros return without a value and so cannot
        // be used in a function that returns a QString.
        const QString file = path(name);
        EXPECT_TRUE(fixtures::writeSndfile(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44'100,
                                           {fixtures::ramp(frames, 0), fixtures::ramp(frames, 11)}));
        return file;
    }

    QTemporaryDir directory_;
};

// Exact equality works here: a 16-bit integer fits in a float's 24-bit significand, and dividing
// by 32,768, a power of two, only changes the exponent.
TEST_F(AudioFileReaderTest, SixteenBitSamplesReadAsTheirValueOver32768) {
    const QString file = writeRamp(QStringLiteral("ramp.wav"), 1'000);
    auto reader = AudioFileReader::open(file);
    ASSERT_TRUE(reader);
    auto buffer = reader->read(1'000);
    ASSERT_TRUE(buffer);
    const auto expectedLeft = fixtures::ramp(1'000, 0);
    const auto expectedRight = fixtures::ramp(1'000, 11);
    EXPECT_EQ(buffer->channels[0], expectedLeft);
    EXPECT_EQ(buffer->channels[1], expectedRight);
}

// NaN and both infinities become 0, while finite values pass unchanged however large: 1e30 is
// neither clamped nor silenced. A NaN left in place would fail the vector comparison, since NaN is
// unequal even to itself.
TEST_F(AudioFileReaderTest, NonFiniteFloatingPointSamplesReadAsSilence) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const fixtures::Channels written = {{0.5f, nan, inf, -inf, -0.25f}, {nan, 0.75f, -inf, 1e30f, inf}};
    const std::vector<float> left = {0.5f, 0.0f, 0.0f, 0.0f, -0.25f};
    const std::vector<float> right = {0.0f, 0.75f, 0.0f, 1e30f, 0.0f};
    // Both floating-point widths are covered. Float to double and back is exact, so the same
    // expected vectors serve for the two.
    for (const int subtype : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
        const QString file = path(QStringLiteral("nonfinite-%1.wav").arg(subtype));
        ASSERT_TRUE(fixtures::writeSndfile(file, SF_FORMAT_WAV | subtype, 44'100, written));
        auto reader = AudioFileReader::open(file);
        ASSERT_TRUE(reader);
        auto buffer = reader->read(5);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->channels[0], left) << "subtype " << subtype;
        EXPECT_EQ(buffer->channels[1], right) << "subtype " << subtype;
    }
}

TEST_F(AudioFileReaderTest, ReadsFromThePositionAndStopsAtTheEnd) {
    const QString file = writeRamp(QStringLiteral("ramp.wav"), 1'000);
    auto reader = AudioFileReader::open(file);
    ASSERT_TRUE(reader);
    const auto left = fixtures::ramp(1'000, 0);

    // Asking for 50 frames from 990 of 1,000 gives the 10 that remain, and the position stops at
    // 1,000 rather than 1,040.
    reader->setFramePosition(990);
    auto tail = reader->read(50);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->frameLength(), 10);
    EXPECT_EQ(tail->channels[0], std::vector<float>(left.begin() + 990, left.end()));
    EXPECT_EQ(reader->framePosition(), 1'000);

    // Reading at the end succeeds with an empty buffer, so callers can tell the end of the
    // recording from a failure.
    auto nothing = reader->read(5);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->frameLength(), 0);

    // Positions are clamped to the range from 0 to the length: -3 becomes 0 and 5,000 becomes
    // 1,000, the position just after the last frame.
    reader->setFramePosition(-3);
    EXPECT_EQ(reader->framePosition(), 0);
    reader->setFramePosition(5'000);
    EXPECT_EQ(reader->framePosition(), 1'000);

    // Goes back after the end was reached, so the reader has to deliver frames 100 to 102 again
    // from a decoder that had already run out.
    reader->setFramePosition(100);
    auto middle = reader->read(3);
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->channels[0], std::vector<float>(left.begin() + 100, left.begin() + 103));

    // A negative count is a caller's mistake and gives an error, unlike a count of frames that are
    // no longer there.
    auto negative = reader->read(-1);
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().code, AudioFileError::Code::invalidArgument);
}

TEST_F(AudioFileReaderTest, AnEmptyRecordingOpensWithNoFrames) {
    const QString file = path(QStringLiteral("empty.wav"));
    // Two channels without samples: the file still has a full header, so rate and channel count
    // are known although the length is 0.
    ASSERT_TRUE(fixtures::writeSndfile(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44'100, {{}, {}}));
    auto reader = AudioFileReader::open(file);
    ASSERT_TRUE(reader) << reader.error().message.toStdString();
    EXPECT_EQ(reader->length(), 0);
    EXPECT_EQ(reader->processingFormat(), (AudioFormat{44'100.0, 2}));
}

// FFmpeg can take the text before a colon as the name of a protocol, so a file name containing one
// must still lead to the file on disk, with its 100 frames.
TEST_F(AudioFileReaderTest, APathWithAColonIsStillALocalFile) {
    const QString file = writeRamp(QStringLiteral("http:example.com.wav"), 100);
    auto reader = AudioFileReader::open(file);
    ASSERT_TRUE(reader) << reader.error().message.toStdString();
    EXPECT_EQ(reader->length(), 100);
}

// Separates two refusals: cannotOpen where the path gives no file to read, and notAudio where a
// file is there but its content is not accepted. The .wav and .mp3 names on unsuitable content
// show that an extension alone does not get a file in.
TEST_F(AudioFileReaderTest, RefusesWhatIsNotAReadableAudioFile) {
    struct Case {
        const char* name;
        QString file;
        AudioFileError::Code code;
    };
    ASSERT_TRUE(
        fixtures::writeAll(path(QStringLiteral("notes.wav")), "These are not the samples you are after.\n"));
    // A real audio container, but not one the application reads.
    ASSERT_TRUE(fixtures::writeSndfile(path(QStringLiteral("sound.au")), SF_FORMAT_AU | SF_FORMAT_PCM_16,
                                       44'100, {fixtures::sine(4'000, 440.0, 44'100.0)}));
    ASSERT_TRUE(fixtures::writeAll(path(QStringLiteral("empty.mp3")), QByteArray()));
    // A directory with an audio extension exists and can be found by name, but has to be refused
    // as something that cannot be opened.
    ASSERT_TRUE(QDir(directory_.path()).mkdir(QStringLiteral("folder.wav")));

    const Case cases[] = {
        {"missing", path(QStringLiteral("missing.wav")), AudioFileError::Code::cannotOpen},
        {"directory", path(QStringLiteral("folder.wav")), AudioFileError::Code::cannotOpen},
        {"text", path(QStringLiteral("notes.wav")), AudioFileError::Code::notAudio},
        {"other container", path(QStringLiteral("sound.au")), AudioFileError::Code::notAudio},
        {"empty file", path(QStringLiteral("empty.mp3")), AudioFileError::Code::notAudio},
        {"empty path", QString(), AudioFileError::Code::cannotOpen},
    };
    for (const Case& entry : cases) {
        auto reader = AudioFileReader::open(entry.file);
        ASSERT_FALSE(reader) << entry.name;
        EXPECT_EQ(reader.error().code, entry.code)
            << entry.name << ": " << reader.error().message.toStdString();
        // The message must be filled in as well as the code, for each kind of refusal.
        EXPECT_FALSE(reader.error().message.isEmpty()) << entry.name;
    }
}

// A canonical 44-byte WAV header with the given fields, followed by `data`.
QByteArray wavHeader(quint16 channels, quint32 sampleRate, quint16 bitsPerSample, quint32 dataSize,
                     const QByteArray& data) {
    QByteArray bytes;
    // WAV numbers are little-endian, so the lowest byte goes first: 44,100, or 0xAC44, is written
    // as 44 AC 00 00.
    auto u32 = [&bytes](quint32 value) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.append(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    auto u16 = [&bytes](quint16 value) {
        bytes.append(static_cast<char>(value & 0xFF));
        bytes.append(static_cast<char>(value >> 8));
    };
    // Bytes per frame over all channels: 200 channels of 16 bits give 400, one channel gives 2.
    const quint16 blockAlign = static_cast<quint16>(channels * bitsPerSample / 8);
    bytes.append("RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and size, hence 44 - 8 = 36 plus the data.
    // The size is taken from the declared dataSize, not from the bytes appended, so a header can
    // claim more than follows it.
    u32(dataSize + 36);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(sampleRate);
    u32(sampleRate * blockAlign);
    u16(blockAlign);
    u16(bitsPerSample);
    bytes.append("data");
    u32(dataSize);
    bytes.append(data);
    return bytes;
}

TEST_F(AudioFileReaderTest, RefusesHeadersThatDeclareAbsurdSizesBeforeDecoding) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The declared data size in the WAV cases matches these 4,000 bytes, so the channel count or
    // the sample rate is the only thing out of range in each.
    const QByteArray someSamples(4'000, '\x10');
    // A real FLAC whose stream info claims 2^36 − 1 samples (the field's maximum) for 4,000 frames of data.
    const QString flac = path(QStringLiteral("source.flac"));
    ASSERT_TRUE(fixtures::writeSndfile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44'100,
                                       {fixtures::sine(4'000, 440.0, 44'100.0)}));
    QByteArray endlessFlac = fixtures::readAll(flac);
    // The fixed offsets below count from this marker, so the patch makes sense only if the file
    // starts with it.
    ASSERT_EQ(endlessFlac.left(4), QByteArray("fLaC"));
    // The sample count is 36 bits wide: the low four bits of byte 21 and the four bytes after it.
    // OR keeps the high four bits, which belong to the sample size, so only the length changes.
    endlessFlac[21] = static_cast<char>(endlessFlac[21] | 0x0F);
    for (int index = 22; index < 26; ++index) {
        endlessFlac[index] = '\xFF';
    }
    const Case cases[] = {
        {"declared length", endlessFlac},
        {"channel count", wavHeader(200, 44'100, 16, 4'000, someSamples)},
        {"sample rate too high", wavHeader(1, 50'000'000, 16, 4'000, someSamples)},
        {"sample rate too low", wavHeader(1, 10, 16, 4'000, someSamples)},
    };
    for (const Case& entry : cases) {
        // One name without an extension is rewritten for each case, so the container has to be
        // recognised from its bytes. The expected outsideLimits, not notAudio, shows that it was.
        const QString file = path(QStringLiteral("crafted"));
        ASSERT_TRUE(fixtures::writeAll(file, entry.bytes));
        auto reader = AudioFileReader::open(file);
        ASSERT_FALSE(reader) << entry.name;
        EXPECT_EQ(reader.error().code, AudioFileError::Code::outsideLimits)
            << entry.name << ": " << reader.error().message.toStdString();
    }
}

TEST_F(AudioFileReaderTest, AHeaderThatOverstatesItsDataReadsOnlyTheDataThere) {
    // 1,000 frames present; the header claims 10 s, or 4 GB. The length is what decodes, and nothing is
    // allocated for the rest.
    QByteArray samples;
    // Each sample is the bytes 00 40, little-endian 0x4000 or 16,384, which reads as 16,384 /
    // 32,768 = 0.5.
    for (int frame = 0; frame < 1'000; ++frame) {
        samples.append('\x00');
        samples.append('\x40');
    }
    // 882,000 bytes at 2 per frame are 441,000 frames, 10 s at 44.1 kHz. The second value lies
    // near the top of the 32-bit field, and adding 36 for the RIFF size still does not wrap.
    for (const quint32 declared : {882'000u, 0xFFFFFF00u}) {
        const QString file = path(QStringLiteral("short.wav"));
        ASSERT_TRUE(fixtures::writeAll(file, wavHeader(1, 44'100, 16, declared, samples)));
        auto reader = AudioFileReader::open(file);
        ASSERT_TRUE(reader) << reader.error().message.toStdString();
        EXPECT_EQ(reader->length(), 1'000) << declared;
        auto buffer = reader->read(1'000);
        ASSERT_TRUE(buffer);
        // The last frame is the one to check: a buffer padded with silence up to a longer length
        // would not end in 0.5.
        EXPECT_EQ(buffer->channels[0].back(), 0.5f);
    }
}

}  // namespace

}  // namespace velmo::platform
