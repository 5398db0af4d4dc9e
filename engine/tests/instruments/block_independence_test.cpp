// Every instrument gives the same samples whole, frame by frame, in thirds and in uneven blocks, with notes,
// hits and setting changes at fixed frames: the bass, the chord synthesizer, the granulator, the sampler rack
// running its pattern, every drum voice at every preset, and the FM snap. The host's running time is its
// own: index / rate where the engine computes it so, a running sum where it accumulates it. The test itself
// is the shared one in support/block_independence.h.
//
// Threads: the test's only.

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsp/interfaces.h"
#include "instrument_measure.h"
#include "instruments/bass.h"
#include "instruments/fm_snap.h"
#include "instruments/granulator.h"
#include "instruments/hihat.h"
#include "instruments/kick.h"
#include "instruments/poly_synth.h"
#include "instruments/sampler.h"
#include "instruments/simple_tom.h"
#include "instruments/snare.h"
#include "instruments/tom.h"
#include "support/block_independence.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

constexpr std::uint32_t kSamplerSteps = instruments::kStepCount;

constexpr double kRate = 44100.0;
constexpr float kRateF = 44100.0f;

// A mono instrument ticked at index / rate, as the engine's block render does; `Setup::before(kernel, i)`
// triggers or changes it right before frame i.
template <typename Setup>
struct TickedAtIndex : Setup {
    static constexpr int kChannels = 1;
    static void render_block(typename Setup::Kernel& kernel, std::size_t first, std::size_t count,
                             std::vector<float>& out) {
        for (std::size_t i = first; i < first + count; ++i) {
            Setup::before(kernel, i);
            out.push_back(kernel.tick(time_of(i, kRate)));
        }
    }
};

struct BassSpec {
    using Kernel = instruments::BassSynth;
    static std::string name() { return "bass"; }
    static constexpr std::size_t kFrames = 30000;
    static constexpr std::uint32_t kSeed = 5;
    static std::unique_ptr<Kernel> make() {
        return std::make_unique<Kernel>(instruments::BassConfig::reese(), kRateF);
    }
    static void before(Kernel& synth, std::size_t i) {
        if (i == 3 || i == 15000) {
            synth.trigger_with_velocity(time_of(i, kRate), 0.8f);
        } else if (i == 9000) {
            synth.set_filter_cutoff(0.6f);
            synth.set_note(40);
        }
    }
};

struct PolySynthSpec {
    using Kernel = instruments::PolySynth;
    static std::string name() { return "poly-synth"; }
    static constexpr std::size_t kFrames = 30000;
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(kRateF); }
    static void before(Kernel& synth, std::size_t i) {
        if (i == 10) {
            synth.trigger_note(60, 0.9f);
            synth.trigger_note(64, 0.8f);
        } else if (i == 7000) {
            synth.trigger_note(67, 1.0f);
        } else if (i == 20000) {
            synth.release_all();
        }
    }
};

struct GranulatorSpec {
    using Kernel = instruments::Granulator;
    static std::string name() { return "granulator"; }
    static constexpr std::size_t kFrames = 50000;
    static constexpr std::uint32_t kSeed = 3;
    static std::unique_ptr<Kernel> make() {
        instruments::GranulatorConfig config;
        config.random_timing = 0.5f;
        config.spray = 0.4f;
        config.drive = 0.5f;
        static const auto source =
            instruments::SampleBuffer::from_mono(white_noise(44100, 2, 0.8f), kRateF).buffer;
        return std::make_unique<Kernel>(config, source, kRateF);
    }
    static void before(Kernel& granulator, std::size_t i) {
        if (i == 17 || i == 30000) {
            granulator.trigger_with_velocity(time_of(i, kRate), 0.7f);
        } else if (i == 12000) {
            granulator.set_pitch(0.8f);
        }
    }
};

// A hit at 0 and another while the first still rings, at a fixed time.
struct FmSnapSpec {
    using Kernel = instruments::FMSnapSynthesizer;
    static std::string name() { return "fm-snap"; }
    static constexpr std::size_t kFrames = 20000;
    static std::unique_ptr<Kernel> make() {
        return std::make_unique<Kernel>(kRateF, 0.002f, 0.15f, 1800.0f, 2700.0f, 900.0f);
    }
    static void before(Kernel& snap, std::size_t i) {
        if (i == 0 || i == 4000) {
            snap.start(time_of(i, kRate));
        }
    }
};

// The rack as the engine drives it on every frame: a due pattern start at the transport's beat (120 BPM),
// the pattern's tick and the hit it fires, then the voices' sum.
struct SamplerRackCase {
    using Kernel = instruments::SamplerRack;
    static std::string name() { return "sampler-rack"; }
    static constexpr std::size_t kFrames = 50000;
    static constexpr int kChannels = 2;
    static constexpr std::uint32_t kSeed = 9;
    static std::unique_ptr<Kernel> make() {
        auto rack = std::make_unique<instruments::SamplerRack>("sampler-0", kRateF, 120.0f);
        const std::vector<float> mono = white_noise(3000, 4);
        const std::vector<float> stereo = white_noise(5000, 5);
        auto first = instruments::SamplerBuffer::from_interleaved(mono, mono.size(), 1, kRateF).buffer;
        auto second =
            instruments::SamplerBuffer::from_interleaved(stereo, stereo.size() / 2, 2, 32000.0f).buffer;
        EXPECT_TRUE(rack->set_buffer(0, first));
        EXPECT_TRUE(rack->set_buffer(1, second));
        for (std::uint32_t step = 0; step < kSamplerSteps; step += 3) {
            rack->set_step(step, 1, step % 2, 0.3f + 0.04f * static_cast<float>(step));
        }
        rack->schedule_pattern_start(0.25);
        return rack;
    }
    static void render_block(Kernel& rack, std::size_t first, std::size_t count, std::vector<float>& out) {
        constexpr double kFramesPerBeat = 22050.0;
        for (std::size_t i = first; i < first + count; ++i) {
            rack.activate_start_if_due(static_cast<double>(i) / kFramesPerBeat);
            if (const auto hit = rack.tick_sequencer()) {
                rack.trigger(hit->slot, hit->velocity);
            }
            const dsp::StereoFrame frame = rack.tick();
            out.push_back(frame.left);
            out.push_back(frame.right);
        }
    }
};

// A drum voice with the host's way of keeping time: a running double advanced by 1 / rate after every frame,
// block after block. Hits at varying velocities, some landing while the previous one still sounds.
struct DrumHost {
    std::unique_ptr<dsp::Instrument> voice;
    double time = 0.0;
};

template <typename Voice, int kPreset>
struct DrumCase {
    using Kernel = DrumHost;
    static constexpr std::size_t kFrames = 24000;
    static constexpr int kChannels = 1;
    static std::string name() { return Voice::kName + std::to_string(kPreset); }
    static std::unique_ptr<Kernel> make() {
        auto host = std::make_unique<DrumHost>();
        host->voice = Voice::make(kPreset);
        return host;
    }
    static void render_block(Kernel& host, std::size_t first, std::size_t count, std::vector<float>& out) {
        static constexpr std::array<std::pair<std::size_t, float>, 5> kHits = {
            {{0, 1.0f}, {3000, 0.4f}, {9000, 0.8f}, {9500, 0.1f}, {20000, 1.0f}}};
        for (std::size_t i = first; i < first + count; ++i) {
            for (const auto& [frame, velocity] : kHits) {
                if (frame == i) {
                    host.voice->trigger_with_velocity(host.time, velocity);
                }
            }
            out.push_back(host.voice->tick(host.time));
            host.time += 1.0 / kRateF;
        }
    }
};

struct KickVoice {
    static inline const std::string kName = "kick";
    static std::unique_ptr<dsp::Instrument> make(int preset) {
        return std::make_unique<instruments::KickDrum>(
            *instruments::KickConfig::preset(static_cast<std::uint32_t>(preset)), kRateF);
    }
};

struct SnareVoice {
    static inline const std::string kName = "snare";
    static std::unique_ptr<dsp::Instrument> make(int preset) {
        return std::make_unique<instruments::SnareDrum>(
            *instruments::SnareConfig::preset(static_cast<std::uint32_t>(preset)), kRateF);
    }
};

struct HiHatVoice {
    static inline const std::string kName = "hihat";
    static std::unique_ptr<dsp::Instrument> make(int preset) {
        return std::make_unique<instruments::HiHat>(
            *instruments::HiHatConfig::preset(static_cast<std::uint32_t>(preset)), kRateF);
    }
};

struct TomVoice {
    static inline const std::string kName = "tom";
    static std::unique_ptr<dsp::Instrument> make(int preset) {
        auto tom = std::make_unique<instruments::Tom>(kRateF);
        tom->set_config(*instruments::TomConfig::preset(static_cast<std::uint32_t>(preset)));
        return tom;
    }
};

// The simple tom's four tunings stand in for presets: mid, low, high, floor.
struct SimpleTomVoice {
    static inline const std::string kName = "simple-tom";
    static std::unique_ptr<dsp::Instrument> make(int tuning) {
        const std::array<instruments::SimpleTomConfig, 4> tunings = {
            instruments::SimpleTomConfig::mid_tom(), instruments::SimpleTomConfig::low_tom(),
            instruments::SimpleTomConfig::high_tom(), instruments::SimpleTomConfig::floor_tom()};
        return std::make_unique<instruments::SimpleTom>(tunings[static_cast<std::size_t>(tuning)], kRateF);
    }
};

using InstrumentKernels = ::testing::Types<
    TickedAtIndex<BassSpec>, TickedAtIndex<PolySynthSpec>, TickedAtIndex<GranulatorSpec>,
    TickedAtIndex<FmSnapSpec>, SamplerRackCase, DrumCase<KickVoice, 0>, DrumCase<KickVoice, 1>,
    DrumCase<KickVoice, 2>, DrumCase<KickVoice, 3>, DrumCase<SnareVoice, 0>, DrumCase<SnareVoice, 1>,
    DrumCase<SnareVoice, 2>, DrumCase<SnareVoice, 3>, DrumCase<HiHatVoice, 0>, DrumCase<HiHatVoice, 1>,
    DrumCase<HiHatVoice, 2>, DrumCase<HiHatVoice, 3>, DrumCase<TomVoice, 0>, DrumCase<TomVoice, 1>,
    DrumCase<TomVoice, 2>, DrumCase<TomVoice, 3>, DrumCase<SimpleTomVoice, 0>, DrumCase<SimpleTomVoice, 1>,
    DrumCase<SimpleTomVoice, 2>, DrumCase<SimpleTomVoice, 3>>;

INSTANTIATE_TYPED_TEST_SUITE_P(Instruments, BlockIndependence, InstrumentKernels, CaseName);

}  // namespace
}  // namespace velmo::test
