// Offline rendering: bar-length bounces to a buffer and to 16-bit WAV, and one loop channel to a 32-bit float
// stereo WAV (a stem), read back with libsndfile and checked for format, length and content.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_handle.h"
#include "engine_fixture.h"
#include "support/scratch_folder.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

std::string temp_path(const std::string& name) {
    const std::string path = process_scratch_folder().file(name);
    fs::remove(path);
    return path;
}

struct WavContent {
    SF_INFO info{};
    std::vector<float> floats;
    std::vector<short> shorts;
};

WavContent read_wav(const std::string& path, bool as_shorts) {
    WavContent content;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &content.info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot open " << path << ": " << sf_strerror(nullptr);
        return content;
    }
    const auto count = static_cast<std::size_t>(content.info.frames * content.info.channels);
    if (as_shorts) {
        content.shorts.resize(count);
        sf_read_short(file, content.shorts.data(), static_cast<sf_count_t>(count));
    } else {
        content.floats.resize(count);
        sf_read_float(file, content.floats.data(), static_cast<sf_count_t>(count));
    }
    sf_close(file);
    return content;
}

// The size of the file's "data" chunk, found by walking its RIFF chunks.
std::uint32_t data_chunk_size(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char riff[12];
    file.read(riff, 12);
    while (file) {
        char id[4];
        std::uint32_t size = 0;
        file.read(id, 4);
        file.read(reinterpret_cast<char*>(&size), 4);
        if (!file) {
            break;
        }
        if (std::string(id, 4) == "data") {
            return size;
        }
        file.seekg(size + (size & 1), std::ios::cur);
    }
    return 0;
}

TEST(Bounce, FrameCountsFollowBarsTempoAndRate) {
    struct Case {
        float rate;
        float bpm;
        std::uint32_t bars;
        std::uint32_t frames;
    };
    const Case cases[] = {
        {44100.0f, 120.0f, 1, 88200},   // 173 blocks: 172 of 512 frames and one of 136
        {44100.0f, 90.0f, 3, 352800},   // round(3 × 44,100 × 2.666…)
        {44100.0f, 173.0f, 2, 122358},  // 122,358.38 rounded
        {48000.0f, 120.0f, 2, 192000}, {44100.0f, 120.0f, 0, 0},
    };
    for (const Case& c : cases) {
        const Engine engine = make_engine(c.rate);
        velmo_engine_set_bpm(engine.get(), c.bpm);
        std::uint32_t count = 12345;
        float* samples = velmo_engine_bounce_to_buffer(engine.get(), c.bars, &count);
        ASSERT_NE(samples, nullptr);
        EXPECT_EQ(count, c.frames) << c.bpm << " BPM, " << c.bars << " bars";
        velmo_engine_free_buffer(samples, count);
    }
    velmo_engine_free_buffer(nullptr, 10);
}

TEST(Bounce, RefusesWhatItCannotHold) {
    const Engine engine = make_engine();
    std::uint32_t count = 7;
    EXPECT_EQ(velmo_engine_bounce_to_buffer(nullptr, 1, &count), nullptr);
    EXPECT_EQ(velmo_engine_bounce_to_buffer(engine.get(), 1, nullptr), nullptr);
    // 2^32 − 1 bars of 88,200 frames exceed every limit: refused before anything is rendered.
    EXPECT_EQ(velmo_engine_bounce_to_buffer(engine.get(), std::numeric_limits<std::uint32_t>::max(), &count),
              nullptr);
    EXPECT_EQ(count, 7u);
    velmo_engine_set_bpm(engine.get(), 1.0f);
    EXPECT_EQ(velmo_engine_bounce_to_buffer(engine.get(), 100000, &count), nullptr);
    EXPECT_FALSE(velmo_engine_bounce_to_wav(engine.get(), 100000, temp_path("too-long.wav").c_str()));
    EXPECT_FALSE(fs::exists(temp_path("too-long.wav")));
}

// A four-frame loop whose samples test the 16-bit conversion, at unity master gain.
Engine engine_playing_conversion_loop() {
    Engine engine = make_engine();
    EXPECT_TRUE(load_and_play(engine.get(), 0, {1.2f, -1.0f, -1.5f, 0.5f}));
    engine->master_gain.set_target(1.0f);
    return engine;
}

TEST(Bounce, BufferHoldsTheMonoMix) {
    const Engine engine = engine_playing_conversion_loop();
    std::uint32_t count = 0;
    float* samples = velmo_engine_bounce_to_buffer(engine.get(), 1, &count);
    ASSERT_NE(samples, nullptr);
    ASSERT_EQ(count, 88200u);
    const float expected[] = {1.2f, -1.0f, -1.5f, 0.5f};
    for (std::uint32_t i = 0; i < count; i += 997) {
        ASSERT_FLOAT_EQ(samples[i], expected[i % 4]) << "frame " << i;
    }
    velmo_engine_free_buffer(samples, count);
}

TEST(Bounce, WavIsSixteenBitMonoWithRoundedSamples) {
    const Engine engine = engine_playing_conversion_loop();
    const std::string path = temp_path("bounce.wav");
    ASSERT_TRUE(velmo_engine_bounce_to_wav(engine.get(), 1, path.c_str()));

    const WavContent wav = read_wav(path, true);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(wav.info.channels, 1);
    EXPECT_EQ(wav.info.samplerate, 44100);
    ASSERT_EQ(wav.info.frames, 88200);
    EXPECT_EQ(data_chunk_size(path), 88200u * 2);
    // 1.2 is clipped to 32,767, −1.0 is −32,767, −1.5 clips to −32,768, 0.5 is 16,383.5 rounded away from 0.
    const short expected[] = {32767, -32767, -32768, 16384};
    for (std::size_t i = 0; i < wav.shorts.size(); ++i) {
        ASSERT_EQ(wav.shorts[i], expected[i % 4]) << "frame " << i;
    }
}

TEST(Bounce, StartsTheSequencersFromTheFirstStepAndStopsThemAfter) {
    const Engine engine = make_engine();
    engine->channels[0].sequencer.set_step_with_velocity(0, 1, 1.0f);
    engine->channels[0].sequencer.set_step_with_velocity(8, 1, 1.0f);
    // A scheduled start is dropped: an offline render has no host clock to wait for.
    velmo_engine_set_render_host_time(engine.get(), 0, 1.0);
    velmo_engine_sequencer_start_at_host_time(engine.get(), 1'000'000'000, 0.0);

    std::uint32_t count = 0;
    float* samples = velmo_engine_bounce_to_buffer(engine.get(), 1, &count);
    ASSERT_NE(samples, nullptr);
    const std::vector<float> mono(samples, samples + count);
    velmo_engine_free_buffer(samples, count);

    // Kicks at step 0 and at step 8 (half a bar, 44,100 frames).
    EXPECT_LT(first_index_above(mono, 0.01), 64);
    const std::vector<float> before(mono.begin() + 30000, mono.begin() + 44100);
    EXPECT_LT(peak(before), 0.01);
    const std::vector<float> second(mono.begin() + 44100, mono.begin() + 44100 + 2000);
    EXPECT_GT(peak(second), 0.05);

    EXPECT_FALSE(engine->pending_start.has_value());
    for (const engine::ChannelSlot& slot : engine->channels) {
        EXPECT_FALSE(slot.sequencer.running());
    }
}

TEST(Bounce, WavRefusals) {
    const Engine engine = make_engine();
    EXPECT_FALSE(velmo_engine_bounce_to_wav(nullptr, 1, temp_path("x.wav").c_str()));
    EXPECT_FALSE(velmo_engine_bounce_to_wav(engine.get(), 1, nullptr));
    EXPECT_FALSE(velmo_engine_bounce_to_wav(engine.get(), 1, ""));
    EXPECT_FALSE(velmo_engine_bounce_to_wav(engine.get(), 1, "bad-\xC3\x28.wav"));
    EXPECT_FALSE(velmo_engine_bounce_to_wav(engine.get(), 1, "/nonexistent-folder/velmo/x.wav"));
}

TEST(LoopRender, StemIsFloatStereoWithTheLoopsSamples) {
    const Engine engine = make_engine();
    const std::vector<float> ramp = ramp_loop(1000);
    ASSERT_TRUE(velmo_engine_loop_load(engine.get(), 2, ramp.data(), 1000, 1, 44100.0f));
    const std::string path = temp_path("stem.wav");
    ASSERT_TRUE(velmo_engine_loop_render_to_wav(engine.get(), 2, 1000, 1000, path.c_str()));

    const WavContent wav = read_wav(path, false);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(wav.info.channels, 2);
    EXPECT_EQ(wav.info.samplerate, 44100);
    ASSERT_EQ(wav.info.frames, 1000);
    EXPECT_EQ(data_chunk_size(path), 8000u);
    // After the warm-up the channel is back at its loop start: the file starts with the loop's first frame.
    for (std::size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(wav.floats[2 * i], ramp[i]) << "frame " << i;
        ASSERT_EQ(wav.floats[2 * i + 1], ramp[i]) << "frame " << i;
    }
}

TEST(LoopRender, FourFramesMakeAThirtyTwoByteDataChunk) {
    const Engine engine = make_engine();
    const std::vector<float> stereo = {0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f, 0.4f, -0.4f};
    ASSERT_TRUE(velmo_engine_loop_load(engine.get(), 0, stereo.data(), 4, 2, 44100.0f));
    const std::string path = temp_path("four.wav");
    ASSERT_TRUE(velmo_engine_loop_render_to_wav(engine.get(), 0, 4, 0, path.c_str()));
    EXPECT_EQ(data_chunk_size(path), 32u);
    const WavContent wav = read_wav(path, false);
    EXPECT_EQ(wav.floats, stereo);
}

TEST(LoopRender, AppliesTheTempoAndWaitingCommandsFirst) {
    const Engine engine = make_engine();
    const std::vector<float> ramp = ramp_loop(1000);
    ASSERT_TRUE(velmo_engine_loop_load(engine.get(), 1, ramp.data(), 1000, 1, 44100.0f));
    // Tempo by speed: a loop made at 60 BPM plays twice as fast at the engine's 120.
    velmo_engine_loop_set_source_bpm(engine.get(), 1, 60.0f);
    velmo_engine_loop_set_pitch_mode(engine.get(), 1, 1);
    velmo_engine_loop_set_gain(engine.get(), 1, 0.5f);
    const std::string path = temp_path("tempo.wav");
    ASSERT_TRUE(velmo_engine_loop_render_to_wav(engine.get(), 1, 100, 0, path.c_str()));
    const WavContent wav = read_wav(path, false);
    ASSERT_EQ(wav.info.frames, 100);
    for (std::size_t i = 0; i < 100; ++i) {
        ASSERT_NEAR(wav.floats[2 * i], 0.5f * ramp[2 * i], 1e-6f) << "frame " << i;
    }
}

// Limits how large a file this process may write while it lives; a write past it fails (EFBIG) instead of
// raising SIGXFSZ, which is ignored meanwhile.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{bytes, previous_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

TEST(LoopRender, AStemWhoseFileCannotBeCreatedOrWrittenFailsThroughAFullChain) {
    const Engine engine = make_engine();
    const std::vector<float> ramp = ramp_loop(44'100);
    ASSERT_TRUE(velmo_engine_loop_load(engine.get(), 0, ramp.data(), 44'100, 1, 44100.0f));
    // The application's four effects, so the stem renders through every stage.
    for (const std::uint32_t id : {0u, 2u, 1u, 6u}) {
        ASSERT_GE(velmo_engine_loop_effect_add(engine.get(), 0, id), 0);
    }
    // A folder that does not exist (the file is never created), and a device where every write fails.
    for (const char* path : {"/nonexistent-folder/velmo/stem.wav", "/dev/full"}) {
        if (std::string_view(path) == "/dev/full" && !fs::exists(path)) {
            continue;
        }
        EXPECT_FALSE(velmo_engine_loop_render_to_wav(engine.get(), 0, 200'000, 50'000, path)) << path;
    }
    // A failure never takes away what it did not write: the device is still there.
    if (fs::exists("/dev/full")) {
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
    // A file whose writes start failing part-way (the process may write no more than 256 KiB to a file) is
    // taken away again rather than left shortened at the path.
    {
        const std::string cut = temp_path("cut-short.wav");
        const ScopedFileSizeLimit limit(256 * 1024);
        EXPECT_FALSE(velmo_engine_loop_render_to_wav(engine.get(), 0, 200'000, 50'000, cut.c_str()));
        EXPECT_FALSE(fs::exists(cut));
    }
    // The engine renders the same stem to a good path afterwards.
    const std::string good = temp_path("after-failures.wav");
    ASSERT_TRUE(velmo_engine_loop_render_to_wav(engine.get(), 0, 200'000, 50'000, good.c_str()));
    EXPECT_EQ(read_wav(good, false).info.frames, 200'000);
}

TEST(LoopRender, RefusalsCreateNoFile) {
    const Engine engine = make_engine();
    const std::vector<float> ramp = ramp_loop(100);
    ASSERT_TRUE(velmo_engine_loop_load(engine.get(), 0, ramp.data(), 100, 1, 44100.0f));
    struct Case {
        EngineHandle* engine;
        std::uint32_t channel;
        std::uint32_t frames;
        const char* name;
    };
    const Case cases[] = {
        {nullptr, 0, 100, "null-handle.wav"},
        {engine.get(), 0, 0, "no-frames.wav"},
        {engine.get(), 1, 100, "empty-channel.wav"},
        {engine.get(), 4, 100, "no-such-channel.wav"},
        {engine.get(), 0, std::numeric_limits<std::uint32_t>::max(), "too-long.wav"},
    };
    for (const Case& c : cases) {
        const std::string path = temp_path(c.name);
        EXPECT_FALSE(velmo_engine_loop_render_to_wav(c.engine, c.channel, c.frames, 0, path.c_str()))
            << c.name;
        EXPECT_FALSE(fs::exists(path)) << c.name;
    }
    EXPECT_FALSE(velmo_engine_loop_render_to_wav(engine.get(), 0, 100, 0, nullptr));
    EXPECT_FALSE(velmo_engine_loop_render_to_wav(engine.get(), 0, 100, 0, ""));
    EXPECT_FALSE(velmo_engine_loop_render_to_wav(engine.get(), 0, 100, 0, "\xFF.wav"));
}

}  // namespace
}  // namespace velmo::test
