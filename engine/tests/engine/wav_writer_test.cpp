// The engine's WAV writer: every sample format it writes (16- and 24-bit integers, 32-bit floats) in mono
// and stereo, odd frame counts written in uneven pieces, read back with libsndfile sample for sample; the
// chunks it writes (no PEAK chunk, so a render's file is the same bytes every time) and what it
// refuses.

#include "engine/wav_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace velmo::engine {
namespace {

struct FormatCase {
    const char* name;
    WavSampleFormat format;
    int channels;
    std::uint32_t sample_rate;
    std::size_t frames;
    // Frames handed to each write; the last piece takes what is left.
    std::size_t piece;
    int sndfile_subtype;
    int bytes_per_sample;
};

const FormatCase kFormats[] = {
    {"MonoPcm16", WavSampleFormat::pcm16, 1, 44'100, 1'001, 1'001, SF_FORMAT_PCM_16, 2},
    {"StereoPcm16InUnevenPieces", WavSampleFormat::pcm16, 2, 48'000, 777, 100, SF_FORMAT_PCM_16, 2},
    {"StereoPcm24InUnevenPieces", WavSampleFormat::pcm24, 2, 44'100, 333, 7, SF_FORMAT_PCM_24, 3},
    {"MonoFloatOneFrame", WavSampleFormat::float32, 1, 96'000, 1, 1, SF_FORMAT_FLOAT, 4},
    {"StereoFloatInUnevenPieces", WavSampleFormat::float32, 2, 44'100, 4'097, 1'000, SF_FORMAT_FLOAT, 4},
    {"StereoFloatNoFrames", WavSampleFormat::float32, 2, 44'100, 0, 1, SF_FORMAT_FLOAT, 4},
};

// A different sine on each channel (frequency and level grow with the channel), so a swapped or shifted
// channel shows in what is read back.
double sine_at(const FormatCase& test, std::size_t frame, int channel) {
    return 0.25 * (channel + 1) *
           std::sin(2.0 * std::numbers::pi * 441.0 * (channel + 1) * static_cast<double>(frame) /
                    test.sample_rate);
}

// The samples in the form the writer takes for the format: 16-bit values, 24-bit values in the top bits of
// an int, or floats.
template <typename Sample>
std::vector<Sample> samples_for(const FormatCase& test) {
    std::vector<Sample> samples(test.frames * static_cast<std::size_t>(test.channels));
    for (std::size_t frame = 0; frame < test.frames; ++frame) {
        for (int channel = 0; channel < test.channels; ++channel) {
            const double value = sine_at(test, frame, channel);
            Sample& sample = samples[frame * static_cast<std::size_t>(test.channels) + channel];
            if constexpr (std::is_same_v<Sample, short>) {
                sample = static_cast<short>(std::lround(value * 32767.0));
            } else if constexpr (std::is_same_v<Sample, int>) {
                sample = static_cast<int>(std::lround(value * 8'388'607.0)) * 256;
            } else {
                sample = static_cast<float>(value);
            }
        }
    }
    return samples;
}

std::vector<char> file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::uint32_t u32_at(const std::vector<char>& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int byte = 3; byte >= 0; --byte) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(byte)]);
    }
    return value;
}

struct Chunk {
    std::string id;
    std::uint32_t size;
    friend bool operator==(const Chunk&, const Chunk&) = default;
};

std::ostream& operator<<(std::ostream& out, const Chunk& chunk) {
    return out << chunk.id << " " << chunk.size;
}

// The file's chunks after "RIFF....WAVE", in order.
std::vector<Chunk> chunks_of(const std::vector<char>& bytes) {
    std::vector<Chunk> chunks;
    for (std::size_t offset = 12; offset + 8 <= bytes.size();) {
        chunks.push_back({std::string(bytes.data() + offset, 4), u32_at(bytes, offset + 4)});
        offset += 8 + chunks.back().size + (chunks.back().size & 1);
    }
    return chunks;
}

template <typename Sample>
void write_in_pieces(WavWriter& writer, const FormatCase& test, const std::vector<Sample>& samples) {
    const auto channels = static_cast<std::size_t>(test.channels);
    for (std::size_t done = 0; done < test.frames; done += test.piece) {
        const std::size_t frames = std::min(test.piece, test.frames - done);
        const auto failure = writer.write(samples.data() + done * channels, frames * channels);
        EXPECT_FALSE(failure) << *failure;
    }
}

template <typename Sample, typename Read>
void expect_read_back(SNDFILE* file, const FormatCase& test, const std::vector<Sample>& written, Read read) {
    std::vector<Sample> back(written.size() + static_cast<std::size_t>(test.channels));
    EXPECT_EQ(read(file, back.data(), static_cast<sf_count_t>(test.frames + 1)),
              static_cast<sf_count_t>(test.frames));
    back.resize(written.size());
    EXPECT_EQ(back, written);
}

class WavWriterFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(WavWriterFormats, ReadsBackSampleForSampleWithoutAPeakChunk) {
    const FormatCase& test = GetParam();
    const test::ScratchFolder folder;
    const std::string path = folder.file("written.wav");
    const auto shorts = samples_for<short>(test);
    const auto ints = samples_for<int>(test);
    const auto floats = samples_for<float>(test);

    WavWriter writer;
    const auto created = writer.create(path, test.channels, test.sample_rate, test.format);
    ASSERT_FALSE(created) << *created;
    switch (test.format) {
        case WavSampleFormat::pcm16:
            write_in_pieces(writer, test, shorts);
            break;
        case WavSampleFormat::pcm24:
            write_in_pieces(writer, test, ints);
            break;
        case WavSampleFormat::float32:
            write_in_pieces(writer, test, floats);
            break;
    }
    const auto finished = writer.finish();
    ASSERT_FALSE(finished) << *finished;

    const std::vector<char> bytes = file_bytes(path);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
    EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
    // No PEAK chunk (it would carry the second the file was written): a float file counts its frames in a
    // fact chunk and keeps libsndfile's padding where the PEAK chunk would stand.
    const std::vector<Chunk> chunks = chunks_of(bytes);
    std::vector<std::string> ids;
    for (const Chunk& chunk : chunks) {
        ids.push_back(chunk.id);
    }
    const std::vector<std::string> integer_ids{"fmt ", "data"};
    const std::vector<std::string> float_ids{"fmt ", "fact", "PAD ", "data"};
    EXPECT_EQ(ids, test.format == WavSampleFormat::float32 ? float_ids : integer_ids);
    EXPECT_EQ(chunks.front(), (Chunk{"fmt ", 16}));
    EXPECT_EQ(
        chunks.back(),
        (Chunk{"data", static_cast<std::uint32_t>(test.frames * test.channels * test.bytes_per_sample)}));

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | test.sndfile_subtype);
    EXPECT_EQ(info.channels, test.channels);
    EXPECT_EQ(info.samplerate, static_cast<int>(test.sample_rate));
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(test.frames));
    switch (test.format) {
        case WavSampleFormat::pcm16:
            expect_read_back(file, test, shorts, sf_readf_short);
            break;
        case WavSampleFormat::pcm24:
            expect_read_back(file, test, ints, sf_readf_int);
            break;
        case WavSampleFormat::float32:
            expect_read_back(file, test, floats, sf_readf_float);
            break;
    }
    sf_close(file);
}

INSTANTIATE_TEST_SUITE_P(Formats, WavWriterFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavWriter, RefusesWhatAWavFileCannotHoldWithTheCause) {
    const test::ScratchFolder folder;
    struct Refused {
        const char* name;
        std::string path;
        int channels;
        std::uint32_t sample_rate;
    };
    const Refused cases[] = {
        {"no sample rate", folder.file("a.wav"), 2, 0},
        {"a sample rate beyond an int", folder.file("b.wav"), 2, 3'000'000'000u},
        {"no channels", folder.file("c.wav"), 0, 44'100},
        {"a folder that does not exist", folder.file("missing/d.wav"), 2, 44'100},
    };
    for (const Refused& refused : cases) {
        WavWriter writer;
        const auto cause =
            writer.create(refused.path, refused.channels, refused.sample_rate, WavSampleFormat::float32);
        ASSERT_TRUE(cause) << refused.name;
        EXPECT_FALSE(cause->empty()) << refused.name;
    }
}

}  // namespace
}  // namespace velmo::engine
