// What the engine refuses because of a declared size rather than a malformed value: buffer rates outside
// 1 kHz … 768 kHz, engine rates above 768 kHz, and offline renders longer than 2^27 frames. Each refusal
// comes before any work: nothing is built, rendered or written, and the engine carries on as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support/scratch_folder.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(DeclaredLimits, EngineRatesAbove768KilohertzAreRefused) {
    for (const float rate : {std::nextafter(768000.0f, kInf), 1e6f, 1e8f, 3e38f, kInf}) {
        EngineHandle* engine = velmo_engine_new(rate);
        EXPECT_EQ(engine, nullptr) << rate;
        velmo_engine_free(engine);
    }
    const Engine fastest = make_engine(192000.0f);
    EXPECT_NE(fastest.get(), nullptr);
}

// Every call that takes a buffer with a declared rate, tried at one rate; true when the call accepted it.
struct BufferCall {
    const char* name;
    std::function<bool(EngineHandle*, const std::vector<float>&, float)> call;
};

std::vector<BufferCall> buffer_calls() {
    return {
        {"loop load",
         [](EngineHandle* e, const std::vector<float>& s, float rate) {
             return velmo_engine_loop_load(e, 0, s.data(), static_cast<std::uint32_t>(s.size()), 1, rate);
         }},
        {"queued swap",
         [](EngineHandle* e, const std::vector<float>& s, float rate) {
             return velmo_engine_loop_queue_swap(e, 1, s.data(), static_cast<std::uint32_t>(s.size()), 1, 0,
                                                 rate, 120.0f);
         }},
        {"clip load",
         [](EngineHandle* e, const std::vector<float>& s, float rate) {
             return velmo_engine_clip_load(e, 0, 0, s.data(), static_cast<std::uint32_t>(s.size()), 1, rate,
                                           120.0f);
         }},
        {"sampler slot",
         [](EngineHandle* e, const std::vector<float>& s, float rate) {
             return velmo_engine_sampler_set_slot_buffer(e, 0, 0, s.data(),
                                                         static_cast<std::uint32_t>(s.size()), 1, rate);
         }},
        {"granulator source",
         [](EngineHandle* e, const std::vector<float>& s, float rate) {
             return velmo_engine_granulator_set_buffer(e, s.data(), static_cast<std::uint32_t>(s.size()),
                                                       rate);
         }},
    };
}

TEST(DeclaredLimits, BufferRatesOutsideOneTo768KilohertzAreRefused) {
    const std::vector<float> samples(4410, 0.25f);
    const float refused[] = {std::nextafter(1000.0f, 0.0f),
                             std::nextafter(768000.0f, kInf),
                             1e9f,
                             3e38f,
                             kInf,
                             std::nanf(""),
                             0.0f,
                             -44100.0f};
    for (const BufferCall& c : buffer_calls()) {
        const Engine engine = make_engine();
        ASSERT_GE(velmo_engine_sampler_register(engine.get()), 0);
        for (const float rate : refused) {
            EXPECT_FALSE(c.call(engine.get(), samples, rate)) << c.name << " at " << rate;
        }
        // Refused calls left nothing behind: the engine is as silent as a new one.
        velmo_engine_loop_set_playing(engine.get(), 0, true);
        EXPECT_EQ(peak(render(engine.get(), 2048)), 0.0f) << c.name;
        EXPECT_TRUE(c.call(engine.get(), samples, 1000.0f)) << c.name;
        EXPECT_TRUE(c.call(engine.get(), samples, 768000.0f)) << c.name;
    }
}

// A render refused for its length is refused before rendering: the running sequencer is still where it was
// (a render would have restarted and stopped it) and no file appears.
TEST(DeclaredLimits, OfflineRendersLongerThanTwoToThe27FramesAreRefusedBeforeRendering) {
    const ScratchFolder folder;
    const std::string wav = folder.file("refused.wav");
    const std::vector<float> loop(4410, 0.25f);
    struct Case {
        const char* name;
        std::function<bool(EngineHandle*)> refused;
    };
    const Case cases[] = {
        {"one bar at 0.01 BPM to a buffer",
         [](EngineHandle* e) {
             velmo_engine_set_bpm(e, 0.01f);
             std::uint32_t count = 0;
             return velmo_engine_bounce_to_buffer(e, 1, &count) == nullptr;
         }},
        {"one bar at 0.01 BPM to a file",
         [&](EngineHandle* e) {
             velmo_engine_set_bpm(e, 0.01f);
             return !velmo_engine_bounce_to_wav(e, 1, wav.c_str());
         }},
        {"frames and warm-up together over the limit",
         [&](EngineHandle* e) {
             return !velmo_engine_loop_render_to_wav(e, 0, (1u << 26) + 1, 1u << 26, wav.c_str());
         }},
        {"a warm-up alone over the limit",
         [&](EngineHandle* e) { return !velmo_engine_loop_render_to_wav(e, 0, 1, 1u << 27, wav.c_str()); }},
        {"a file that cannot be created",
         [&](EngineHandle* e) {
             const std::string nowhere = (folder.path() / "missing" / "bounce.wav").string();
             return !velmo_engine_bounce_to_wav(e, 1, nowhere.c_str());
         }},
    };
    for (const Case& c : cases) {
        const Engine engine = make_engine();
        ASSERT_TRUE(velmo_engine_loop_load(engine.get(), 0, loop.data(), 4410, 1, 44100.0f));
        velmo_engine_sequencer_start(engine.get());
        render(engine.get(), 6000);
        const int32_t step = velmo_engine_sequencer_get_current_step(engine.get());
        ASSERT_EQ(step, 1);
        EXPECT_TRUE(c.refused(engine.get())) << c.name;
        EXPECT_EQ(velmo_engine_sequencer_get_current_step(engine.get()), step) << c.name;
        EXPECT_FALSE(std::filesystem::exists(wav)) << c.name;
    }
}

}  // namespace
}  // namespace velmo::test
