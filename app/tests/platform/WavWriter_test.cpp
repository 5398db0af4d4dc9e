// The application's WAV writer: every layout it writes (mono and stereo, 16-bit and float, odd frame counts
// written in uneven pieces, to a file, a descriptor or memory) read back with libsndfile sample for sample,
// the exact bytes of the 16-bit header, and the layouts it refuses.

#include "platform/WavWriter.h"
#include "support/platform/AudioFixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace velmo::platform {
namespace {

enum class Target { file, descriptor, memory };

struct LayoutCase {
    const char* name;
    Target target;
    WavLayout layout;
    qint64 frames;
    // Frames handed to each write; the last piece takes what is left.
    qint64 piece;
};

const LayoutCase kLayouts[] = {
    {"MonoPcm16FileInOnePiece", Target::file, {1, 44'100, WavSampleFormat::pcm16}, 1'001, 1'001},
    {"StereoPcm16MemoryInUnevenPieces", Target::memory, {2, 44'100, WavSampleFormat::pcm16}, 777, 100},
    {"StereoPcm16DescriptorAt48k", Target::descriptor, {2, 48'000, WavSampleFormat::pcm16}, 333, 7},
    {"MonoFloatMemoryOneFrame", Target::memory, {1, 48'000, WavSampleFormat::float32}, 1, 1},
    {"StereoFloatFileInUnevenPieces", Target::file, {2, 44'100, WavSampleFormat::float32}, 4'097, 1'000},
    {"StereoFloatDescriptor", Target::descriptor, {2, 44'100, WavSampleFormat::float32}, 513, 512},
    {"ThreeChannelPcm16Memory", Target::memory, {3, 22'050, WavSampleFormat::pcm16}, 99, 33},
    {"StereoPcm16MemoryWithNoFrames", Target::memory, {2, 44'100, WavSampleFormat::pcm16}, 0, 1},
};

// A different sine on every channel (frequency and level grow with the channel), so a swapped, shifted or
// dropped channel shows in the samples read back.
std::vector<float> interleavedSines(const WavLayout& layout, qint64 frames) {
    std::vector<float> samples(static_cast<std::size_t>(frames * layout.channels));
    for (qint64 frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < layout.channels; ++channel) {
            const double frequency = 441.0 * (channel + 1);
            const double level = 0.25 * (channel + 1);
            samples[static_cast<std::size_t>(frame * layout.channels + channel)] =
                static_cast<float>(level * std::sin(2.0 * std::numbers::pi * frequency *
                                                    static_cast<double>(frame) / layout.sampleRate));
        }
    }
    return samples;
}

std::vector<qint16> toPcm16(const std::vector<float>& samples) {
    std::vector<qint16> values(samples.size());
    std::transform(samples.begin(), samples.end(), values.begin(),
                   [](float sample) { return static_cast<qint16>(std::lround(sample * 32767.0f)); });
    return values;
}

class WavWriterLayouts : public ::testing::TestWithParam<LayoutCase> {
protected:
    QString path() const { return folder_.filePath(QStringLiteral("written.wav")); }

    WavWriter open(const LayoutCase& test) const {
        auto writer = [&]() -> Expected<WavWriter, QString> {
            switch (test.target) {
                case Target::file:
                    return WavWriter::toFile(path(), test.layout);
                case Target::descriptor:
                    return WavWriter::toDescriptor(
                        ::open(QFile::encodeName(path()).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                        test.layout);
                case Target::memory:
                    return WavWriter::toMemory(test.layout);
            }
            return Unexpected(QStringLiteral("no target"));
        }();
        EXPECT_TRUE(writer) << (writer ? std::string() : writer.error().toStdString());
        return std::move(writer).value();
    }

    // The file as written: an in-memory writer's bytes go to disk here only so libsndfile reads them the
    // way it reads any file.
    QByteArray finished(WavWriter& writer, Target target) const {
        const auto failure = writer.finish();
        EXPECT_FALSE(failure) << failure->toStdString();
        QFile file(path());
        if (target == Target::memory) {
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(writer.bytes());
            file.close();
        }
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir folder_;
};

// Writes `samples` in the case's pieces, moving the writer to a new owner half way, as a caller that keeps
// its writer in a container or an optional does.
template <typename Sample>
WavWriter writeInPieces(WavWriter writer, const LayoutCase& test, const std::vector<Sample>& samples) {
    std::optional<WavWriter> moved;
    WavWriter* current = &writer;
    for (qint64 done = 0; done < test.frames; done += test.piece) {
        if (done >= test.frames / 2 && !moved) {
            moved.emplace(std::move(writer));
            current = &*moved;
        }
        const qint64 frames = std::min(test.piece, test.frames - done);
        EXPECT_TRUE(current->write(samples.data() + done * test.layout.channels, frames)) << done;
    }
    return moved ? std::move(*moved) : std::move(writer);
}

// The size of the chunk named `id`, found by walking the file's RIFF chunks.
std::optional<quint32> chunkSize(const QByteArray& wav, const char* id) {
    for (qsizetype offset = 12; offset + 8 <= wav.size();) {
        const quint32 size = fixtures::u32At(wav, offset + 4);
        if (wav.mid(offset, 4) == QByteArray(id)) {
            return size;
        }
        offset += 8 + size + (size & 1);
    }
    return std::nullopt;
}

TEST_P(WavWriterLayouts, ReadsBackSampleForSampleWithTheLayoutWritten) {
    const LayoutCase& test = GetParam();
    const std::vector<float> sines = interleavedSines(test.layout, test.frames);
    const std::vector<qint16> values = toPcm16(sines);
    const bool integer = test.layout.format == WavSampleFormat::pcm16;
    WavWriter writer =
        integer ? writeInPieces(open(test), test, values) : writeInPieces(open(test), test, sines);
    const QByteArray wav = finished(writer, test.target);

    const int bytesPerSample = integer ? 2 : 4;
    const quint32 dataBytes = static_cast<quint32>(test.frames * test.layout.channels * bytesPerSample);
    EXPECT_EQ(chunkSize(wav, "data"), dataBytes);
    EXPECT_EQ(fixtures::u16At(wav, 20), integer ? 1 : 3);  // integer PCM or IEEE float
    EXPECT_EQ(fixtures::u16At(wav, 34), bytesPerSample * 8);
    EXPECT_EQ(fixtures::u32At(wav, 4), static_cast<quint32>(wav.size() - 8));

    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path()).constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, test.layout.channels);
    EXPECT_EQ(info.samplerate, test.layout.sampleRate);
    EXPECT_EQ(info.frames, test.frames);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | (integer ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT));
    if (integer) {
        // Room for one frame more than was written: libsndfile must find no more.
        std::vector<short> read(values.size() + test.layout.channels);
        EXPECT_EQ(sf_readf_short(file, read.data(), test.frames + 1), test.frames);
        read.resize(values.size());
        EXPECT_TRUE(std::equal(read.begin(), read.end(), values.begin()));
    } else {
        std::vector<float> read(sines.size() + test.layout.channels);
        EXPECT_EQ(sf_readf_float(file, read.data(), test.frames + 1), test.frames);
        read.resize(sines.size());
        EXPECT_EQ(read, sines);
    }
    sf_close(file);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WavWriterLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The plain header readers of 16-bit files rely on: RIFF, a 16-byte fmt chunk and the data straight after
// it at byte 44, nothing between.
TEST(EncodePcm16Wav, WritesThePlainFortyFourByteHeaderBeforeTheSamples) {
    const qint16 samples[] = {1, -1, 32767, -32768, 258, -258};
    const auto wav = encodePcm16Wav(samples, 3, 2, 48'000);
    ASSERT_TRUE(wav);
    const QByteArray expected = QByteArray::fromHex(
        "52494646"
        "30000000"
        "57415645"
        "666d7420"
        "10000000"
        "0100"
        "0200"
        "80bb0000"
        "00ee0200"
        "0400"
        "1000"
        "64617461"
        "0c000000"
        "0100"
        "ffff"
        "ff7f"
        "0080"
        "0201"
        "fefe");
    EXPECT_EQ(*wav, expected);
}

TEST(EncodePcm16Wav, RefusesLayoutsAWavFileCannotHold) {
    const qint16 sample = 0;
    struct Refused {
        const char* name;
        int channels;
        int sampleRate;
    };
    const Refused cases[] = {{"no channels", 0, 44'100},
                             {"more channels than libsndfile takes", 1'025, 44'100},
                             {"no sample rate", 1, 0}};
    for (const Refused& refused : cases) {
        EXPECT_FALSE(encodePcm16Wav(&sample, 1, refused.channels, refused.sampleRate)) << refused.name;
        const auto writer =
            WavWriter::toMemory({refused.channels, refused.sampleRate, WavSampleFormat::pcm16});
        ASSERT_FALSE(writer) << refused.name;
        EXPECT_FALSE(writer.error().isEmpty()) << refused.name;
    }
}

TEST(WavWriter, AFileThatCannotBeCreatedIsRefusedWithItsCause) {
    QTemporaryDir folder;
    const auto writer = WavWriter::toFile(folder.filePath(QStringLiteral("missing/written.wav")), {});
    ASSERT_FALSE(writer);
    EXPECT_FALSE(writer.error().isEmpty());
}

// The writer owns a descriptor it is given even when it refuses the layout: nothing is left open.
TEST(WavWriter, ARefusedDescriptorIsClosed) {
    QTemporaryDir folder;
    const int descriptor =
        ::open(QFile::encodeName(folder.filePath(QStringLiteral("refused.wav"))).constData(),
               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    EXPECT_FALSE(WavWriter::toDescriptor(descriptor, {0, 44'100, WavSampleFormat::float32}));
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
}

}  // namespace
}  // namespace velmo::platform
