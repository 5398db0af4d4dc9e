// Damaged files fed to the reader: truncated and corrupted WAV, MP3 and FLAC files, and WAV headers with
// extreme size fields. Every one must end in a clear error or a plausible result, never a crash or a huge
// allocation. Under AddressSanitizer any single allocation above 256 MiB aborts the run, so a reader that
// trusted a header's size would fail here.

#include "platform/AudioFileReader.h"
#include "support/platform/AudioFixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <random>

namespace velmo::platform {

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=256:allocator_may_return_null=0";
}
#endif

namespace {

class AudioFileFuzz : public ::testing::Test {
protected:
    void SetUp() override {
        const auto left = fixtures::sine(4'410, 440.0, 44'100.0);
        const auto right = fixtures::sine(4'410, 660.0, 44'100.0);
        ASSERT_TRUE(fixtures::writeSndfile(path("source.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44'100,
                                           {left, right}));
        ASSERT_TRUE(fixtures::writeSndfile(path("source.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44'100,
                                           {left, right}));
        wav_ = fixtures::readAll(path("source.wav"));
        flac_ = fixtures::readAll(path("source.flac"));
        if (fixtures::encodeWithFFmpeg(path("source.mp3"), "mp3", "libmp3lame", 44'100, {left, right})) {
            mp3_ = fixtures::readAll(path("source.mp3"));
        }
    }

    QString path(const char* name) const { return directory_.filePath(QString::fromLatin1(name)); }

    // Opens the bytes as a file and checks that the outcome is a clear error or a plausible file.
    void expectCleanOutcome(const QByteArray& bytes, const char* extension, const std::string& label) {
        const QString file = path("damaged") + QString::fromLatin1(extension);
        ASSERT_TRUE(fixtures::writeAll(file, bytes));
        auto reader = AudioFileReader::open(file);
        if (!reader) {
            ++refused_;
            EXPECT_FALSE(reader.error().message.isEmpty()) << label;
            EXPECT_NE(reader.error().code, AudioFileError::Code::invalidArgument) << label;
            return;
        }
        ++opened_;
        const AudioFormat format = reader->processingFormat();
        EXPECT_GE(format.channelCount, 1) << label;
        EXPECT_LE(format.channelCount, AudioFileReader::kMaximumChannels) << label;
        EXPECT_GE(format.sampleRate, AudioFileReader::kMinimumSampleRate) << label;
        EXPECT_LE(format.sampleRate, AudioFileReader::kMaximumSampleRate) << label;
        EXPECT_LE(reader->length() * format.channelCount, AudioFileReader::kMaximumSamples) << label;
        auto all = reader->read(reader->length());
        ASSERT_TRUE(all) << label;
        EXPECT_EQ(all->frameLength(), reader->length()) << label;
    }

    // Truncations at every length through the headers and the first packets, then at coarser steps.
    void truncations(const QByteArray& source, const char* extension) {
        for (qsizetype length = 0; length < source.size(); length += (length < 700 ? 1 : 997)) {
            expectCleanOutcome(source.left(length), extension,
                               std::string(extension) + " cut at " + std::to_string(length));
        }
    }

    // Random byte damage, mostly in the headers, from a fixed seed so a failure can be repeated.
    void corruptions(const QByteArray& source, const char* extension, unsigned seed) {
        std::mt19937 random(seed);
        for (int variant = 0; variant < 250; ++variant) {
            QByteArray bytes = source;
            const int damaged = 1 + static_cast<int>(random() % 8);
            const qsizetype span = variant % 3 == 0 ? bytes.size() : std::min<qsizetype>(bytes.size(), 600);
            for (int count = 0; count < damaged; ++count) {
                const auto offset = static_cast<qsizetype>(random() % static_cast<std::uint32_t>(span));
                bytes[offset] = static_cast<char>(random() & 0xFF);
            }
            expectCleanOutcome(bytes, extension,
                               std::string(extension) + " variant " + std::to_string(variant));
        }
    }

    QTemporaryDir directory_;
    QByteArray wav_;
    QByteArray flac_;
    QByteArray mp3_;
    int refused_ = 0;
    int opened_ = 0;
};

TEST_F(AudioFileFuzz, TruncatedFilesEndInAnErrorOrTheirIntactPart) {
    truncations(wav_, ".wav");
    truncations(flac_, ".flac");
    if (!mp3_.isEmpty()) {
        truncations(mp3_, ".mp3");
    }
    // The cut headers are refused; cuts inside the data keep what is there.
    EXPECT_GT(refused_, 0);
    EXPECT_GT(opened_, 0);
}

TEST_F(AudioFileFuzz, CorruptedHeadersEndInAnErrorOrAPlausibleFile) {
    corruptions(wav_, ".wav", 1);
    corruptions(flac_, ".flac", 2);
    if (!mp3_.isEmpty()) {
        corruptions(mp3_, ".mp3", 3);
    }
    EXPECT_GT(refused_ + opened_, 0);
}

TEST_F(AudioFileFuzz, ExtremeWavSizeFieldsAreHandledWithoutTrustingThem) {
    // The RIFF size, fmt size, channel count, sample rate, byte rate, block align, bits per sample and data
    // size of the canonical header, each set to extreme values in turn.
    struct Field {
        qsizetype offset;
        int bytes;
    };
    const Field fields[] = {{4, 4}, {16, 4}, {22, 2}, {24, 4}, {28, 4}, {32, 2}, {34, 2}, {40, 4}};
    const quint32 values[] = {0u, 1u, 3u, 0x7FFFu, 0xFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu};
    ASSERT_EQ(wav_.mid(36, 4), QByteArray("data"));
    for (const Field& field : fields) {
        for (const quint32 value : values) {
            QByteArray bytes = wav_;
            for (int index = 0; index < field.bytes; ++index) {
                bytes[field.offset + index] = static_cast<char>((value >> (8 * index)) & 0xFF);
            }
            expectCleanOutcome(bytes, ".wav",
                               "offset " + std::to_string(field.offset) + " = " + std::to_string(value));
        }
    }
}

}  // namespace

}  // namespace velmo::platform
