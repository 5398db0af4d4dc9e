/*
 * Turns a host-clock start time into a frame offset, then carries out the start at that frame. The
 * offset uses the newest host time that could be read whole, kept on the render side for blocks
 * where a read fails.
 */
#include "engine/scheduled_start.h"

#include <cmath>
#include <optional>

#include "dsp/numeric.h"

namespace velmo::engine {
namespace {

// Reads of the render host time that may overlap the host's write before the last whole value is used.
constexpr int kHostTimeReadAttempts = 4;

}  // namespace

std::uint64_t frames_until_start(EngineHandle& engine, const PendingStart& start) noexcept {
    if (const std::optional<RenderHostTime> host = engine.render_host_time.try_load(kHostTimeReadAttempts)) {
        engine.render_side.host_time = *host;
    }
    const RenderHostTime& host = engine.render_side.host_time;
    // The negated comparison also catches a NaN tick length, and a start already due is dropped
    // here, before the subtraction.
    if (!host.present || !(host.ticks_per_frame > 0.0) || start.host_time <= host.host_time) {
        return 0;
    }
    const double quotient = static_cast<double>(start.host_time - host.host_time) / host.ticks_per_frame;
    if (!(quotient > 0.0) || std::isinf(quotient)) {
        return 0;
    }
    // Rounding up keeps the start from coming early: 1000 ticks at 300 per frame give 3.33, so 4
    // frames.
    return dsp::saturating_cast<std::uint64_t>(std::ceil(quotient));
}

void perform_scheduled_start(EngineHandle& engine) noexcept {
    if (!engine.pending_start) {
        return;
    }
    // Copied out first, because the reset destroys the value.
    const double beat = engine.pending_start->beat;
    engine.pending_start.reset();
    for_each_clock(engine, [beat](instruments::Sequencer& sequencer) {
        sequencer.clear_pending_start();
        sequencer.start_at_beat(beat);
    });
    engine.mixer.apply_command(mixer::TransportSeek{beat});
    engine.mixer.apply_command(mixer::TransportStart{});
}

}  // namespace velmo::engine
