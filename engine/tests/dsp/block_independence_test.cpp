// The building blocks that process audio give the same samples whole, frame by frame, in thirds and in uneven
// blocks. The filters' owners re-apply their (unchanged) parameters at every block start, so here every block
// re-applies them and the result must still equal a run that never does; the oscillators, the smoother and
// the oversampler have settings moved at fixed frames. The test itself is the shared one in
// support/block_independence.h.
//
// Threads: the test's only.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/envelope.h"
#include "dsp/membrane_resonator.h"
#include "dsp/morph_osc.h"
#include "dsp/oscillator.h"
#include "dsp/oversampler.h"
#include "dsp/smoother.h"
#include "dsp/state_variable.h"
#include "dsp/state_variable_tpt.h"
#include "support/block_independence.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

constexpr float kRate = 44100.0f;

// A filter over noise, its parameters re-applied at the start of every block.
template <typename Setup>
struct ReappliedFilter : Setup {
    static constexpr std::size_t kFrames = 20000;
    static constexpr int kChannels = 1;

    static const std::vector<float>& input() {
        static const std::vector<float> noise = white_noise(kFrames, 9);
        return noise;
    }
    static void render_block(typename Setup::Kernel& filter, std::size_t first, std::size_t count,
                             std::vector<float>& out) {
        Setup::reapply(filter);
        for (std::size_t i = first; i < first + count; ++i) {
            out.push_back(Setup::process(filter, input()[i]));
        }
    }
    // The same noise through a filter that never re-applies anything.
    static std::vector<float> reference() {
        const auto filter = Setup::make();
        std::vector<float> out;
        for (const float x : input()) {
            out.push_back(Setup::process(*filter, x));
        }
        return out;
    }
};

struct BandpassSpec {
    using Kernel = dsp::BiquadBandpass;
    static std::string name() { return "biquad-bandpass"; }
    static std::unique_ptr<Kernel> make() {
        auto filter = std::make_unique<Kernel>(kRate);
        reapply(*filter);
        return filter;
    }
    static void reapply(Kernel& filter) { filter.calculate_coefficients(700.0f, 3.0f, 0.5f); }
    static float process(Kernel& filter, float x) { return filter.process(x); }
};

struct HighpassSpec {
    using Kernel = dsp::BiquadHighpass;
    static std::string name() { return "biquad-highpass"; }
    static std::unique_ptr<Kernel> make() {
        auto filter = std::make_unique<Kernel>(kRate);
        reapply(*filter);
        return filter;
    }
    static void reapply(Kernel& filter) { filter.calculate_coefficients(700.0f, 3.0f); }
    static float process(Kernel& filter, float x) { return filter.process(x); }
};

struct MembraneSpec {
    using Kernel = dsp::MembraneResonator;
    static std::string name() { return "membrane-resonator"; }
    static constexpr double kAudible = 1e-4;  // its modes ring at a small gain by design
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(kRate); }
    static void reapply(Kernel& filter) { filter.update_coefficients(); }
    static float process(Kernel& filter, float x) { return filter.process(x); }
};

struct StateVariableSpec {
    using Kernel = dsp::StateVariableFilter;
    static std::string name() { return "state-variable"; }
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(kRate, 900.0f, 3.0f); }
    static void reapply(Kernel& filter) { filter.set_cutoff_freq(900.0f); }
    static float process(Kernel& filter, float x) { return filter.process(x).band; }
};

struct ResonantLowpassSpec {
    using Kernel = dsp::StateVariableFilterTpt<dsp::KnobRangeClamping>;
    static std::string name() { return "resonant-lowpass"; }
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(kRate, 1100.0f, 3.0f); }
    static void reapply(Kernel& filter) {
        filter.set_params(1100.0f, 3.0f);
        filter.set_cutoff_freq(1100.0f);
        filter.set_resonance(3.0f);
    }
    static float process(Kernel& filter, float x) { return filter.process(x); }
};

struct StateVariableTptSpec {
    using Kernel = dsp::StateVariableFilterTpt<dsp::NyquistClamping>;
    static std::string name() { return "state-variable-tpt"; }
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(kRate, 1300.0f, 3.0f); }
    static void reapply(Kernel& filter) { filter.set_params(1300.0f, 3.0f); }
    static float process(Kernel& filter, float x) { return filter.process(x); }
};

// A band-limited saw under its envelope, struck at 0, its pitch swept from 6000 on and released at 14000,
// ticked at index / rate.
struct OscillatorCase {
    using Kernel = dsp::Oscillator;
    static std::string name() { return "oscillator"; }
    static constexpr std::size_t kFrames = 20000;
    static constexpr int kChannels = 1;
    static std::unique_ptr<Kernel> make() {
        auto oscillator = std::make_unique<Kernel>(kRate, 220.0f);
        oscillator->waveform = dsp::Waveform::Saw;
        oscillator->envelope.configure(dsp::ADSRConfig(0.01f, 0.1f, 0.6f, 0.1f));
        oscillator->envelope.strike(0.0);
        return oscillator;
    }
    static void render_block(Kernel& oscillator, std::size_t first, std::size_t count,
                             std::vector<float>& out) {
        for (std::size_t i = first; i < first + count; ++i) {
            const double time = static_cast<double>(i) / kRate;
            if (i >= 6000 && i < 9000) {
                oscillator.frequency = 220.0f + 0.1f * static_cast<float>(i - 6000);
            }
            if (i == 14000) {
                oscillator.envelope.release_at(time);
            }
            out.push_back(oscillator.tick(time));
        }
    }
};

// The morphing oscillator with its morph moved and its sine gated off part way.
struct MorphOscCase {
    using Kernel = dsp::MorphOsc;
    static std::string name() { return "morph-osc"; }
    static constexpr std::size_t kFrames = 20000;
    static constexpr int kChannels = 1;
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(kRate); }
    static void render_block(Kernel& oscillator, std::size_t first, std::size_t count,
                             std::vector<float>& out) {
        for (std::size_t i = first; i < first + count; ++i) {
            const float morph = i < 7000 ? -0.6f : 0.4f;
            const float gate = i < 12000 ? 20.0f : 99.0f;
            out.push_back(oscillator.tick(330.0f, morph, 64.0f, gate));
        }
    }
};

// A 30 ms smoother, its target moved at fixed frames.
struct SmootherCase {
    using Kernel = dsp::SmoothedParam;
    static std::string name() { return "smoother"; }
    static constexpr std::size_t kFrames = 20000;
    static constexpr int kChannels = 1;
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(0.2f, 0.0f, 1.0f, kRate, 30.0f); }
    static void render_block(Kernel& smoother, std::size_t first, std::size_t count,
                             std::vector<float>& out) {
        for (std::size_t i = first; i < first + count; ++i) {
            if (i == 500) {
                smoother.set_target(0.9f);
            } else if (i == 7000) {
                smoother.set_target(0.1f);
            } else if (i == 7400) {
                smoother.set_target(0.6f);
            }
            out.push_back(smoother.tick());
        }
    }
};

// A tanh through fourfold oversampling, switched to twofold at 8000 and, cleared as owners do, back at 14000.
struct OversamplerCase {
    using Kernel = dsp::Oversampler;
    static std::string name() { return "oversampler"; }
    static constexpr std::size_t kFrames = 20000;
    static constexpr int kChannels = 1;
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(4); }
    static void render_block(Kernel& oversampler, std::size_t first, std::size_t count,
                             std::vector<float>& out) {
        static const std::vector<float> input = white_noise(kFrames, 12, 2.0f);
        for (std::size_t i = first; i < first + count; ++i) {
            if (i == 8000) {
                oversampler.mode = 2;
            } else if (i == 14000) {
                oversampler.clear();
                oversampler.mode = 4;
            }
            out.push_back(oversampler.process(input[i], [](float x) { return std::tanh(3.0f * x); }));
        }
    }
};

using DspKernels =
    ::testing::Types<ReappliedFilter<BandpassSpec>, ReappliedFilter<HighpassSpec>,
                     ReappliedFilter<MembraneSpec>, ReappliedFilter<StateVariableSpec>,
                     ReappliedFilter<ResonantLowpassSpec>, ReappliedFilter<StateVariableTptSpec>,
                     OscillatorCase, MorphOscCase, SmootherCase, OversamplerCase>;

INSTANTIATE_TYPED_TEST_SUITE_P(Dsp, BlockIndependence, DspKernels, CaseName);

}  // namespace
}  // namespace velmo::test
