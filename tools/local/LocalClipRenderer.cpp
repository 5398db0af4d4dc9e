#include "LocalClipRenderer.h"

#include "platform/AudioBuffer.h"
#include "platform/LoopRegionRenderer.h"
#include "velmo_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmo::tools::local {
namespace {

// Instrument channels as the engine creates them.
constexpr std::uint32_t kKick = 0;
constexpr std::uint32_t kSnare = 1;
constexpr std::uint32_t kHiHat = 2;
constexpr std::uint32_t kBlockFrames = 512;
// The pattern's peak is brought to this level: loud enough to hear and measure, well clear of clipping.
constexpr float kPeakLevel = 0.5f;
// Ten minutes: longer than any loop the application asks for, short enough that a wild request cannot ask for
// gigabytes.
constexpr qint64 kMaximumFrames = 600 * static_cast<qint64>(kClipSampleRate);

using Pattern = std::array<std::uint8_t, 16>;
constexpr Pattern kKickSteps{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
constexpr Pattern kSnareSteps{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
constexpr Pattern kHiHatSteps{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};

struct EngineDeleter {
    void operator()(EngineHandle* engine) const { velmo_engine_free(engine); }
};

// Four beats of the pattern from the engine's sequencer, interleaved stereo, with a few frames to spare for
// rounding; none when the engine refuses the tempo.
std::optional<std::vector<float>> renderFourBeats(double bpm) {
    const std::unique_ptr<EngineHandle, EngineDeleter> engine(
        velmo_engine_new(static_cast<float>(kClipSampleRate)));
    if (!engine) {
        return std::nullopt;
    }
    velmo_engine_set_bpm(engine.get(), static_cast<float>(bpm));
    if (velmo_engine_get_bpm(engine.get()) != static_cast<float>(bpm)) {
        return std::nullopt;
    }
    velmo_engine_sequencer_set_instrument_pattern(engine.get(), kKick, kKickSteps.data());
    velmo_engine_sequencer_set_instrument_pattern(engine.get(), kSnare, kSnareSteps.data());
    velmo_engine_sequencer_set_instrument_pattern(engine.get(), kHiHat, kHiHatSteps.data());
    velmo_engine_sequencer_start(engine.get());

    const auto frames = static_cast<qint64>(std::ceil(4 * 60.0 / bpm * kClipSampleRate)) + 4;
    std::vector<float> interleaved(static_cast<std::size_t>(frames) * 2);
    for (qint64 done = 0; done < frames; done += kBlockFrames) {
        const auto count = static_cast<std::uint32_t>(std::min<qint64>(kBlockFrames, frames - done));
        velmo_engine_render(engine.get(), interleaved.data() + 2 * done, count);
    }
    return interleaved;
}

}  // namespace

qint64 clipFrames(double bpm, qint64 bars, qint64 beatsPerBar) {
    return std::llround(static_cast<double>(bars * beatsPerBar) * 60.0 / bpm * kClipSampleRate);
}

std::optional<QByteArray> renderPatternClip(double bpm, qint64 bars, qint64 beatsPerBar) {
    if (!std::isfinite(bpm) || bpm <= 0.0 || bars <= 0 || beatsPerBar <= 0 || bars > 1024 ||
        beatsPerBar > 64) {
        return std::nullopt;
    }
    const qint64 frames = clipFrames(bpm, bars, beatsPerBar);
    if (frames <= 0 || frames > kMaximumFrames) {
        return std::nullopt;
    }
    const std::optional<std::vector<float>> rendered = renderFourBeats(bpm);
    if (!rendered) {
        return std::nullopt;
    }

    // The clip is tiled beat by beat from the rendered beats 2 and 3 (kick and hat; kick, snare and hat):
    // each begins with the ringing of a beat like the one before it, so the tiles join without a seam and the
    // loop's end runs into its start. Each beat starts at its own rounded frame, so nothing drifts.
    const double beatFrames = 60.0 / bpm * kClipSampleRate;
    const auto beatStart = [beatFrames](qint64 beat) { return std::llround(double(beat) * beatFrames); };
    platform::AudioBuffer buffer;
    buffer.format = {kClipSampleRate, 2};
    buffer.channels.assign(2, std::vector<float>(static_cast<std::size_t>(frames)));
    const qint64 renderedFrames = static_cast<qint64>(rendered->size() / 2);
    for (qint64 beat = 0; beatStart(beat) < frames; ++beat) {
        const qint64 source = beatStart(2 + beat % 2);
        const qint64 end = std::min(beatStart(beat + 1), frames);
        for (qint64 frame = beatStart(beat); frame < end; ++frame) {
            const qint64 from = std::min(source + frame - beatStart(beat), renderedFrames - 1);
            buffer.channels[0][frame] = (*rendered)[2 * from];
            buffer.channels[1][frame] = (*rendered)[2 * from + 1];
        }
    }

    float peak = 0.0f;
    for (const auto& channel : buffer.channels) {
        for (const float sample : channel) {
            peak = std::max(peak, std::fabs(sample));
        }
    }
    const float gain = peak > 0.0f ? kPeakLevel / peak : 1.0f;
    for (auto& channel : buffer.channels) {
        for (float& sample : channel) {
            sample *= gain;
        }
    }
    return platform::LoopRegionRenderer::encodePCM16WAV(buffer, 2);
}

}  // namespace velmo::tools::local
