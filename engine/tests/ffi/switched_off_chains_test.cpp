// Loop channels whose four effects the application has switched off (the low-pass open at 20 kHz without
// resonance, saturation, delay and reverb at a mix of 0) sound exactly like channels without effects, live
// and in stems, once the glides into those settings have settled.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support/scratch_folder.h"

namespace velmo::test {
namespace {

constexpr float kRate = 44100.0f;

std::vector<float> stereo_material(std::uint32_t channel) {
    constexpr std::uint32_t kFrames = 44100;
    std::vector<float> samples(2 * std::size_t{kFrames});
    std::uint32_t noise = 99 + channel;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        samples[i] = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 1.6f;
    }
    return samples;
}

// Four playing loops at a gain of 0.7, with the application's chain switched off or without effects.
Engine four_loops(bool switched_off_chains) {
    Engine engine = make_engine(kRate);
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        const std::vector<float> material = stereo_material(channel);
        EXPECT_TRUE(velmo_engine_loop_load(engine.get(), channel, material.data(),
                                           static_cast<std::uint32_t>(material.size() / 2), 2, kRate));
        velmo_engine_loop_set_gain(engine.get(), channel, 0.7f);
        if (switched_off_chains) {
            for (const std::uint32_t effect : {0u, 2u, 1u, 6u}) {
                EXPECT_GE(velmo_engine_loop_effect_add(engine.get(), channel, effect), 0);
            }
            velmo_engine_loop_effect_set_param(engine.get(), channel, 0, 0, 20000.0f);
            velmo_engine_loop_effect_set_param(engine.get(), channel, 0, 1, 0.0f);
            velmo_engine_loop_effect_set_param(engine.get(), channel, 1, 2, 0.0f);
            velmo_engine_loop_effect_set_param(engine.get(), channel, 2, 2, 0.0f);
            velmo_engine_loop_effect_set_param(engine.get(), channel, 3, 1, 0.0f);
        }
        velmo_engine_loop_set_playing(engine.get(), channel, true);
    }
    return engine;
}

TEST(SwitchedOffChains, LiveBlocksEqualChannelsWithoutEffects) {
    const Engine switched_off = four_loops(true);
    const Engine without = four_loops(false);
    // The mixes glide to 0 (about a quarter of a second until they settle); after that nothing of the
    // effects may be left.
    render_blocks(switched_off.get(), 512, 30);
    render_blocks(without.get(), 512, 30);
    EXPECT_EQ(render_blocks(switched_off.get(), 512, 200), render_blocks(without.get(), 512, 200));
}

// A stem after a second of warm-up, in which the glides from the effects' starting settings settle (the
// application warms up a whole stem length).
std::vector<unsigned char> stem(EngineHandle* engine, std::uint32_t channel, const std::string& path) {
    std::filesystem::remove(path);
    EXPECT_TRUE(velmo_engine_loop_render_to_wav(engine, channel, 2 * 44100, 44100, path.c_str()));
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

TEST(SwitchedOffChains, StemsEqualStemsWithoutEffects) {
    const Engine switched_off = four_loops(true);
    const Engine without = four_loops(false);
    const std::string path = process_scratch_folder().file("switched_off_stem.wav");
    for (const std::uint32_t channel : {0u, 2u}) {
        const std::vector<unsigned char> expected = stem(without.get(), channel, path);
        ASSERT_GT(expected.size(), 2u * 44100u * 8u);
        EXPECT_EQ(stem(switched_off.get(), channel, path), expected) << "channel " << channel;
    }
}

}  // namespace
}  // namespace velmo::test
