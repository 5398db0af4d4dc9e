// Golden hashes of whole renders through the C interface: live blocks, an offline bounce and a stem of loops
// whose effects are at work, loops as the studio sets them up, and an engine with every part loaded. The
// kernels behind these renders are tuned for speed again and again; each tuning must leave every sample
// exactly as it was, and a hash over the samples' bits catches a single changed bit anywhere. When a change
// of sound is meant, the new hashes are written here with the reason in the commit.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support/scratch_folder.h"

namespace velmo::test {
namespace {

constexpr float kRate = 44100.0f;

// FNV-1a over the bytes of the samples' bit patterns.
std::uint64_t fnv1a(const unsigned char* bytes, std::size_t count) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < count; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

std::uint64_t hash_samples(const std::vector<float>& samples) {
    std::vector<std::uint32_t> bits(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        bits[i] = std::bit_cast<std::uint32_t>(samples[i]);
    }
    return fnv1a(reinterpret_cast<const unsigned char*>(bits.data()), bits.size() * sizeof(std::uint32_t));
}

// Two seconds of stereo per channel: a tone of the channel's own pitch with a little noise that differs
// between the sides, so paired channels and paired sides never carry the same samples.
std::vector<float> loop_material(std::uint32_t channel) {
    constexpr std::uint32_t kFrames = 88200;
    std::vector<float> samples(2 * std::size_t{kFrames});
    std::uint32_t noise = 12345 + 977 * channel;
    const float pitch = 110.0f * static_cast<float>(channel + 2);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const float hiss = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.1f;
        const float tone =
            0.4f * std::sin(2.0f * std::numbers::pi_v<float> * pitch * static_cast<float>(i) / kRate);
        samples[2 * std::size_t{i}] = tone + hiss;
        samples[2 * std::size_t{i} + 1] = 0.8f * tone - hiss;
    }
    return samples;
}

struct Setting {
    std::uint32_t slot;
    std::uint32_t index;
    float value;
};

// The application's chain (low-pass, tube saturation, delay, spring reverb) at what it writes for first
// 0.5, second 0.5, mix 0.25, and a second set the first glides to.
constexpr std::uint32_t kChain[] = {0, 2, 1, 6};
constexpr Setting kOn[] = {
    {0, 0, 10010.0f}, {0, 1, 0.475f}, {1, 0, 0.5f}, {1, 2, 0.25f}, {2, 0, 4.0f},
    {2, 1, 0.475f},   {2, 2, 0.25f},  {3, 0, 0.5f}, {3, 2, 0.5f},  {3, 1, 0.25f},
};
constexpr Setting kMoved[] = {
    {0, 0, 1800.0f}, {0, 1, 0.8f}, {1, 0, 0.9f}, {1, 2, 0.7f}, {2, 0, 3.0f},
    {2, 1, 0.7f},    {2, 2, 0.5f}, {3, 0, 0.9f}, {3, 2, 0.2f}, {3, 1, 0.6f},
};

template <std::size_t N>
void apply(EngineHandle* engine, std::uint32_t channel, const Setting (&settings)[N]) {
    for (const Setting& s : settings) {
        velmo_engine_loop_effect_set_param(engine, channel, s.slot, s.index, s.value);
    }
}

// Four playing loops with the application's chains at work (the fourth channel's chain moved, so the paired
// kernels see unlike settings), at 120 BPM.
Engine four_loops_with_effects() {
    Engine engine = make_engine(kRate);
    velmo_engine_set_bpm(engine.get(), 120.0f);
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        const std::vector<float> material = loop_material(channel);
        EXPECT_TRUE(velmo_engine_loop_load(engine.get(), channel, material.data(),
                                           static_cast<std::uint32_t>(material.size() / 2), 2, kRate));
        for (const std::uint32_t effect : kChain) {
            EXPECT_GE(velmo_engine_loop_effect_add(engine.get(), channel, effect), 0);
        }
        apply(engine.get(), channel, kOn);
        velmo_engine_loop_set_playing(engine.get(), channel, true);
    }
    apply(engine.get(), 3, kMoved);
    velmo_engine_sequencer_start(engine.get());
    return engine;
}

// Blocks of the host's usual 512 frames, a glide of every setting of channel 1 a third of the way in, and
// odd block lengths at the end.
std::vector<float> live_render(EngineHandle* engine) {
    std::vector<float> all = render_blocks(engine, 512, 100);
    apply(engine, 1, kMoved);
    const std::vector<float> gliding = render_blocks(engine, 512, 100);
    all.insert(all.end(), gliding.begin(), gliding.end());
    for (const std::uint32_t frames : {333u, 1u, 700u, 64u}) {
        const std::vector<float> block = render_blocks(engine, frames, 5);
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

TEST(RenderGoldenHash, LiveBlocksOfLoopsWithTheirEffects) {
    const Engine engine = four_loops_with_effects();
    EXPECT_EQ(hash_samples(live_render(engine.get())), 0xe87ae350a64db31aull);
}

// Four loops set up call for call as the studio's audio host sets its clips up: the chains switched off at
// the values it writes for that, the source tempo, the whole clip as the window, and the loops started
// while another played placed at that one's phase, which falls between samples.
Engine four_loops_as_the_studio_plays_them() {
    constexpr Setting kSwitchedOff[] = {
        {0, 0, 20000.0f}, {0, 1, 0.0f}, {1, 2, 0.0f}, {2, 2, 0.0f}, {3, 1, 0.0f}};
    constexpr float kPhases[] = {0.0f, 0.37512207f, 0.75030518f, 0.12548828f};
    Engine engine = make_engine(kRate);
    velmo_engine_set_bpm(engine.get(), 120.0f);
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        for (const std::uint32_t effect : kChain) {
            EXPECT_GE(velmo_engine_loop_effect_add(engine.get(), channel, effect), 0);
        }
        apply(engine.get(), channel, kSwitchedOff);
    }
    velmo_engine_sequencer_start(engine.get());
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        const std::vector<float> material = loop_material(channel);
        EXPECT_TRUE(velmo_engine_loop_load(engine.get(), channel, material.data(),
                                           static_cast<std::uint32_t>(material.size() / 2), 2, kRate));
        velmo_engine_loop_set_source_bpm(engine.get(), channel, 120.0f);
        velmo_engine_loop_set_start(engine.get(), channel, 0.0f);
        velmo_engine_loop_set_end(engine.get(), channel, 1.0f);
        if (channel > 0) {
            velmo_engine_loop_set_position(engine.get(), channel, kPhases[channel]);
        }
        velmo_engine_loop_set_playing(engine.get(), channel, true);
    }
    return engine;
}

// Past every loop's wrap; then a swap queued on channel 1 (landing at a swap point between samples), channel
// 2 slower (a step off one frame), channel 3 trimmed to a window and channel 0 muted (its factor glides), and
// odd block lengths at the end.
TEST(RenderGoldenHash, LiveBlocksOfLoopsAsTheStudioPlaysThem) {
    const Engine engine = four_loops_as_the_studio_plays_them();
    std::vector<float> all = render_blocks(engine.get(), 512, 200);
    const std::vector<float> next = loop_material(3);
    EXPECT_TRUE(velmo_engine_loop_queue_swap(
        engine.get(), 1, next.data(), static_cast<std::uint32_t>(next.size() / 2), 2, 2, kRate, 120.0f));
    velmo_engine_loop_set_speed(engine.get(), 2, 0.75f);
    velmo_engine_loop_set_start(engine.get(), 3, 0.25f);
    velmo_engine_loop_set_end(engine.get(), 3, 0.8f);
    velmo_engine_loop_set_mute(engine.get(), 0, true);
    const std::vector<float> changed = render_blocks(engine.get(), 512, 200);
    all.insert(all.end(), changed.begin(), changed.end());
    for (const std::uint32_t frames : {333u, 1u, 700u, 64u}) {
        const std::vector<float> block = render_blocks(engine.get(), frames, 5);
        all.insert(all.end(), block.begin(), block.end());
    }
    EXPECT_EQ(velmo_engine_loop_swaps_completed(engine.get(), 1), 1u);
    EXPECT_EQ(hash_samples(all), 0x41c12625a58a7d93ull);
}

TEST(RenderGoldenHash, LiveBlocksOfAFullyLoadedEngine) {
    const Engine engine = four_loops_with_effects();
    const std::uint8_t every_step[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (std::uint32_t channel = 0; channel < 5; ++channel) {
        velmo_engine_sequencer_set_instrument_pattern(engine.get(), channel, every_step);
    }
    for (std::uint32_t effect = 0; effect < 10; ++effect) {
        velmo_engine_set_global_effect_enabled(engine.get(), effect, true);
    }
    velmo_engine_set_lfo_enabled(engine.get(), 0, true);
    velmo_engine_add_lfo_route(engine.get(), 0, 0, 0, 0.5f);
    EXPECT_EQ(hash_samples(live_render(engine.get())), 0x8cab768f12a5a5bbull);
}

TEST(RenderGoldenHash, OfflineBounceOfLoopsWithTheirEffects) {
    const Engine engine = four_loops_with_effects();
    std::uint32_t count = 0;
    float* buffer = velmo_engine_bounce_to_buffer(engine.get(), 2, &count);
    ASSERT_NE(buffer, nullptr);
    const std::vector<float> samples(buffer, buffer + count);
    velmo_engine_free_buffer(buffer, count);
    EXPECT_EQ(hash_samples(samples), 0xb9e9b85769950ef7ull);
}

// Two loops time-stretched live: one at the engine's rate over the whole buffer (its grains read whole
// steps of the loop), one recorded at 48 kHz, read a little slow, over a window that runs past the buffer's
// end and on from its start. Both wrap round their loops, the session tempo drops below the loops' own
// mid-way, and odd block lengths end it.
std::vector<float> stretched_render(float engine_rate) {
    const Engine engine = make_engine(engine_rate);
    velmo_engine_set_bpm(engine.get(), 125.0f);
    for (const std::uint32_t channel : {0u, 1u}) {
        const std::vector<float> material = loop_material(channel);
        EXPECT_TRUE(velmo_engine_loop_load(engine.get(), channel, material.data(),
                                           static_cast<std::uint32_t>(material.size() / 2), 2,
                                           channel == 0 ? engine_rate : 48000.0f));
        velmo_engine_loop_set_source_bpm(engine.get(), channel, 100.0f);
        velmo_engine_loop_set_pitch_mode(engine.get(), channel, 2);
        velmo_engine_loop_set_playing(engine.get(), channel, true);
    }
    velmo_engine_loop_set_start(engine.get(), 1, 0.6f);
    velmo_engine_loop_set_end(engine.get(), 1, 0.3f);
    velmo_engine_loop_set_speed(engine.get(), 1, 0.9f);
    std::vector<float> all = render_blocks(engine.get(), 512, 160);
    velmo_engine_set_bpm(engine.get(), 90.0f);
    const std::vector<float> slower = render_blocks(engine.get(), 512, 60);
    all.insert(all.end(), slower.begin(), slower.end());
    for (const std::uint32_t frames : {333u, 1u, 700u, 64u}) {
        const std::vector<float> block = render_blocks(engine.get(), frames, 5);
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

// At 22,050 Hz a grain (441 frames) and its search window are no whole number of four-frame groups, so
// the leftover frames of every run are pinned as well.
TEST(RenderGoldenHash, LiveBlocksOfTimeStretchedLoops) {
    struct Case {
        float engine_rate;
        std::uint64_t hash;
    };
    for (const auto [engine_rate, hash] :
         {Case{kRate, 0x25b9b0320f9e5357ull}, Case{22050.0f, 0xda54bd4e3ab0672dull}}) {
        EXPECT_EQ(hash_samples(stretched_render(engine_rate)), hash) << engine_rate << " Hz";
    }
}

// The hash of the WAV file a stem render of three seconds (after a tenth of a second of warm-up) writes.
std::uint64_t stem_hash(EngineHandle* engine, std::uint32_t channel) {
    const std::string path = process_scratch_folder().file("golden_stem.wav");
    std::filesystem::remove(path);
    EXPECT_TRUE(velmo_engine_loop_render_to_wav(engine, channel, 3 * 44100, 4410, path.c_str()));
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), 3u * 44100u * 8u);
    std::filesystem::remove(path);
    return fnv1a(bytes.data(), bytes.size());
}

TEST(RenderGoldenHash, StemOfALoopWithItsEffects) {
    const Engine engine = four_loops_with_effects();
    EXPECT_EQ(stem_hash(engine.get(), 0), 0x4380f92e74546274ull);
    EXPECT_EQ(stem_hash(engine.get(), 3), 0xc7cc3a06e30c739bull);
}

TEST(RenderGoldenHash, StemOfALoopPlayedBetweenItsSamples) {
    const Engine engine = four_loops_with_effects();
    velmo_engine_loop_set_speed(engine.get(), 2, 0.75f);
    EXPECT_EQ(stem_hash(engine.get(), 2), 0x68299bfb9b4cb6cdull);
}

}  // namespace
}  // namespace velmo::test
