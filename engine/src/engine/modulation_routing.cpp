/*
 * Turns LFO settings into parameter movement, block by block and then frame by frame.
 * read_lfo_settings copies the control side's atomics into the LFOs, run_lfos computes a block of
 * values for those that reach an instrument channel, and modulate_channel applies one frame of
 * them to one channel. The LfoRun carries the values between these steps, so run_lfos must fill it
 * before the other two functions read it.
 */
#include "engine/modulation_routing.h"

#include <cmath>

namespace velmo::engine {
namespace {

// An LFO route's value reaches parameter `index` (the C interface's numbering) of a channel's instrument.
template <typename Voice>
void modulate_by_index(Voice& voice, std::uint32_t index, float value) {
    // A voice with its own modulate_parameter gets the value unclamped and does its own mapping
    // and index check.
    if constexpr (requires { voice.modulate_parameter(std::size_t{}, 0.0f); }) {
        voice.modulate_parameter(index, value);
    } else {
        // Voices whose C-interface parameters are their smoothed parameters in order: the bipolar value
        // −1…1 maps onto the parameter's range.
        auto& parameters = voice.params();
        if (index >= parameters.values.size()) {
            return;
        }
        SmoothedParam& parameter = parameters.values[index];
        // On a range of 20 to 100, a value of 0.5 gives unit 0.75 and a target of 80. A NaN comes
        // out of fmax as −1 and so lands on the minimum. The target comes from this value alone
        // and is not added to the parameter's setting.
        const float unit = (std::fmin(std::fmax(value, -1.0f), 1.0f) + 1.0f) * 0.5f;
        parameter.set_target(parameter.min() + unit * (parameter.max() - parameter.min()));
    }
}

}  // namespace

// Leaves the phase alone, so a new timing changes the speed from the current point of the cycle
// without a restart.
void read_lfo_settings(EngineHandle& engine) noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    for (std::size_t k = 0; k < kLfoCount; ++k) {
        const LfoSettings& settings = engine.lfo_settings[k];
        engine::Lfo& lfo = engine.lfos[k];
        // 0…7: the C interface stores no other timing.
        lfo.rate = engine::SyncedRate{static_cast<std::uint8_t>(settings.timing.load(relaxed))};
        lfo.depth = settings.amount.load(relaxed);
        lfo.offset = settings.offset.load(relaxed);
    }
}

namespace {

// Routes are stored with whatever target they were given, so a list can be non-empty and still
// reach no channel.
bool reaches_a_channel(const LfoRouteList& routes) noexcept {
    for (const LfoRoute& route : routes) {
        if (is_instrument_channel(route.target)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void run_lfos(EngineHandle& engine, const std::array<bool, kLfoCount>& enabled, std::size_t frames,
              LfoRun& run) noexcept {
    for (std::size_t k = 0; k < kLfoCount; ++k) {
        // Written for every LFO, so no flag survives from an earlier block. The values of an
        // unheard LFO are left stale, which is why readers must test `heard` first.
        run.heard[k] = enabled[k] && reaches_a_channel(engine.lfo_routes[k]);
        engine::Lfo& lfo = engine.lfos[k];
        if (run.heard[k]) {
            for (std::size_t frame = 0; frame < frames; ++frame) {
                run.values[k][frame] = lfo.next();
            }
        } else if (enabled[k]) {
            // Keeps an enabled but unheard LFO in time, so a route added later joins the cycle
            // where it would have been. A disabled LFO's phase stands still.
            for (std::size_t frame = 0; frame < frames; ++frame) {
                lfo.advance();
            }
        }
    }
}

// False exactly when modulate_channel would do nothing for this channel in any frame of the run.
bool channel_modulated(const EngineHandle& engine, const LfoRun& run, std::size_t channel) noexcept {
    for (std::size_t k = 0; k < kLfoCount; ++k) {
        if (!run.heard[k]) {
            continue;
        }
        for (const LfoRoute& route : engine.lfo_routes[k]) {
            if (route.target == channel) {
                return true;
            }
        }
    }
    return false;
}

void modulate_channel(EngineHandle& engine, const LfoRun& run, std::size_t channel, std::size_t frame) {
    for (std::size_t k = 0; k < kLfoCount; ++k) {
        if (!run.heard[k]) {
            continue;
        }
        const float value = run.values[k][frame];
        for (const LfoRoute& route : engine.lfo_routes[k]) {
            if (route.target != channel) {
                continue;
            }
            // An LFO value of 0.8 through a route amount of 0.5 arrives as 0.4, which the range
            // mapping above places at 0.7 of the parameter's range.
            const float amount = value * route.amount;
            std::visit([&](auto& voice) { modulate_by_index(voice, route.parameter, amount); },
                       *engine.channels[channel].instrument);
        }
    }
}

}  // namespace velmo::engine
