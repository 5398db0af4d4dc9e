/*
 * Keeps two views of each channel's instrument in step: `control_instrument`, which the calls here
 * read and write under the instrument lock, and the owning pointer the block plays from, which
 * changes only inside a posted edit. Parameter calls go through the control pointer straight into
 * the instrument's targets, while a new kind or a bass configuration travels as an edit. Because
 * lookup, post and record share one hold of the lock, edits are queued in the order the control
 * side recorded them.
 */
#include "engine/instrument_control.h"

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/blend_pad_control.h"
#include "engine/mailbox.h"
#include "engine/step_notes.h"

namespace velmo::engine {
namespace {

using InstrumentGuard = std::lock_guard<realtime::SpinLock>;

// The first channel (lowest number) whose posted instrument is of `kind`. Under the instrument lock.
ChannelSlot* first_of_kind(EngineHandle& engine, std::uint32_t kind) noexcept {
    // Compares the posted kind, which may be ahead of what the block is playing until it takes the
    // swap. With the kind on channels 2 and 5, channel 2 is returned.
    for (ChannelSlot& slot : engine.channels) {
        if (slot.control_instrument->index() == kind) {
            return &slot;
        }
    }
    return nullptr;
}

void set_parameter(ChannelInstrument& instrument, std::uint32_t index, float value) {
    std::visit([&](auto& voice) { voice.set_parameter(index, value); }, instrument);
}

std::optional<float> parameter(const ChannelInstrument& instrument, std::uint32_t index) {
    return std::visit(
        [&](const auto& voice) -> std::optional<float> {
            // Decided per voice type at compile time. `voice` is const here, so a reader that is
            // not a const member would count as absent and the call would answer none instead of
            // failing to build.
            if constexpr (requires { voice.parameter(std::size_t{}); }) {
                return voice.parameter(index);
            } else {
                return std::nullopt;
            }
        },
        instrument);
}

// The same index means different things to different kinds: 7 is the kick's tuning, while the
// snare's is 19. These numbers must match what each voice's set_parameter expects. A kind without
// a case of its own, the bass included, gets 15, so a new kind needs its own case unless its
// tuning also sits there.
std::uint32_t tuning_index(const ChannelInstrument& instrument) {
    switch (instrument.index()) {
        case kKick:
            return 7;
        case kSnare:
            return 19;
        case kHiHat:
            return 5;
        case kTom:
            return 8;
        default:
            return 15;
    }
}

float current_tuning(const ChannelInstrument& instrument) {
    using instruments::Tom;
    return std::visit(
        [](const auto& voice) -> float {
            using Voice = std::decay_t<decltype(voice)>;
            if constexpr (std::is_same_v<Voice, Tom>) {
                return voice.tuning_value();
            } else if constexpr (std::is_same_v<Voice, instruments::BassSynth>) {
                return voice.params().values[instruments::kBassTuning].current();
            } else if constexpr (std::is_same_v<Voice, instruments::KickDrum>) {
                return voice.params()[instruments::KickParam::tuning].current();
            } else if constexpr (std::is_same_v<Voice, instruments::SnareDrum>) {
                return voice.params()[instruments::SnareParam::tuning].current();
            } else {
                // The hi-hat, by elimination. Another voice type added to the variant would also
                // land here, so give it a branch of its own above.
                return voice.params()[instruments::HiHatParam::tuning].current();
            }
        },
        instrument);
}

}  // namespace

std::uint32_t instrument_kind(EngineHandle& engine, std::uint32_t channel) {
    const InstrumentGuard guard(engine.control_side.instrument_lock);
    return static_cast<std::uint32_t>(engine.channels[channel].control_instrument->index());
}

void set_instrument_kind(EngineHandle& engine, std::uint32_t channel, std::uint32_t kind) {
    const InstrumentGuard guard(engine.control_side.instrument_lock);
    ChannelSlot& slot = engine.channels[channel];
    // Tested against the last posted kind, not the live one, so asking twice for the same kind
    // before a block runs builds and posts only once.
    if (slot.control_instrument->index() == kind) {
        return;
    }
    // Built here and swapped in by the block at its start; the replaced ones come back in the edit and are
    // destroyed on a control thread.
    std::unique_ptr<ChannelInstrument> instrument = make_instrument(kind, engine.sample_rate);
    BlendCorners corners = make_corners(kind);
    // Not yet playing, so the pad's position is applied to it here.
    if (slot.blend_enabled.load(std::memory_order_relaxed)) {
        apply_blend(corners, *instrument, slot.blend_x.load(std::memory_order_relaxed),
                    slot.blend_y.load(std::memory_order_relaxed));
    }
    // Taken before the edit's capture empties `instrument`. Moving and swapping the owning pointer
    // leaves the object at the same address, so this pointer stays good once the block owns the
    // instrument. The corners are copied for the same reason: the originals leave with the edit.
    ChannelInstrument* const posted = instrument.get();
    const BlendCorners posted_corners = corners;
    const bool swapped =
        post_edit(engine, [channel, instrument = std::move(instrument),
                           corners = std::move(corners)](EngineHandle& target) mutable noexcept {
            ChannelSlot& live = target.channels[channel];
            live.instrument.swap(instrument);
            std::swap(live.corners, corners);
        });
    // A failed post has already destroyed the edit and the new instrument with it, so `posted`
    // dangles here and must not be recorded; the channel keeps its old instrument and corners.
    if (!swapped) {
        return;
    }
    // Must happen before the lock is released: from the post on, the block may swap the old
    // instrument out and a control thread may destroy it, so no later caller may find it through
    // this pointer.
    slot.control_instrument = posted;
    start_corners_over(slot, posted_corners);
}

void set_instrument_parameter(EngineHandle& engine, std::uint32_t channel, std::uint32_t param, float value) {
    const InstrumentGuard guard(engine.control_side.instrument_lock);
    set_parameter(*engine.channels[channel].control_instrument, param, value);
}

void set_kind_parameter(EngineHandle& engine, std::uint32_t kind, std::uint32_t param, float value) {
    const InstrumentGuard guard(engine.control_side.instrument_lock);
    if (ChannelSlot* slot = first_of_kind(engine, kind)) {
        set_parameter(*slot->control_instrument, param, value);
    }
}

std::optional<float> kind_parameter(EngineHandle& engine, std::uint32_t kind, std::uint32_t param) {
    const InstrumentGuard guard(engine.control_side.instrument_lock);
    const ChannelSlot* slot = first_of_kind(engine, kind);
    return slot == nullptr ? std::nullopt : parameter(*slot->control_instrument, param);
}

void set_instrument_tuning(EngineHandle& engine, std::uint32_t channel, float value) {
    const InstrumentGuard guard(engine.control_side.instrument_lock);
    ChannelInstrument& instrument = *engine.channels[channel].control_instrument;
    // Kind and index are read from the same instrument under one hold of the lock, so a swap
    // cannot slip in and send the value to another kind's parameter.
    set_parameter(instrument, tuning_index(instrument), value);
}

float instrument_tuning(EngineHandle& engine, std::uint32_t channel) {
    const InstrumentGuard guard(engine.control_side.instrument_lock);
    return current_tuning(*engine.channels[channel].control_instrument);
}

void load_bass_preset(EngineHandle& engine, const instruments::BassConfig& config) {
    const InstrumentGuard guard(engine.control_side.instrument_lock);
    ChannelSlot* slot = first_of_kind(engine, kBass);
    if (slot == nullptr) {
        return;
    }
    // The slot's distance from the start of the array is the channel number, which the edit uses
    // to find the live slot: a slot three past the start gives 3.
    const auto channel = static_cast<std::size_t>(slot - engine.channels.data());
    // The lock is still held, so no kind change can be queued between the lookup and this post.
    // That matters because std::get throws on another kind, and a throw out of this noexcept edit
    // would end the program.
    post_edit(engine, [channel, config](EngineHandle& target) noexcept {
        // Edits land in order, so the channel still holds the bass the control side saw.
        std::get<kBass>(*target.channels[channel].instrument).set_config(config);
    });
}

void trigger_channel(ChannelSlot& slot, float velocity) noexcept {
    // The velocity first: the render thread reads it after taking the flag.
    slot.trigger_velocity.store(velocity, std::memory_order_relaxed);
    // One flag, not a queue: two hits before the render thread takes it merge into a single hit at
    // the later velocity.
    slot.trigger_pending.store(true, std::memory_order_release);
}

}  // namespace velmo::engine
