/*
 * Produces the engine's output one sample at a time. Each tick first runs a control step, which
 * applies the LFOs, advances the sequencers and fires queued triggers, then sums the instruments
 * and the loop mixer, applies the master gain and passes the result through the global effects.
 * Instruments are tied to LFOs, sequencers, pans and triggers by name alone and are looked up when
 * needed, so they can be added or replaced at any time between ticks. The mono and stereo ticks
 * advance the same state, so a sample is taken with one or the other, not both.
 */
#include "instrument_engine/instrument_engine.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <stdexcept>

#include "effects/soft_limiter.h"

namespace velmo::instrument_engine {
namespace {

using dsp::SmoothedParam;

// 30 ms: the master gain glides like the effects' settings, slow enough that a gain ride never clicks.
constexpr float kMasterGainSmoothingMs = 30.0f;
constexpr float kMaxMasterGain = 2.0f;
// 10 ms: pans follow a hand on a control without zipper noise.
constexpr float kPanSmoothingMs = 10.0f;
constexpr float kCentre = 0.5f;
// Turns a pan of 0…1 into an angle of a quarter turn, over which cosine falls from 1 to 0 and sine
// rises from 0 to 1.
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

// NaN needs its own test because std::clamp compares and would hand it back unchanged.
float clamp_unit(float value) {
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

// ["a", "b"]: the names an instrument offers, for the error of a parameter it does not.
std::string quoted_list(std::span<const std::string_view> names) {
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += '"';
        text += names[i];
        text += '"';
    }
    text += ']';
    return text;
}

}  // namespace

Engine::Engine(float sample_rate)
    : sample_rate_(sample_rate),
      master_gain_(kDefaultMasterGain, 0.0f, kMaxMasterGain, sample_rate, kMasterGainSmoothingMs) {
    if (!(std::isfinite(sample_rate) && sample_rate > 0.0f)) {
        throw std::invalid_argument("Engine needs a finite, positive sample rate");
    }
    // Built in the body, after the check, so the mixer never sees a rate that was refused.
    mixer_ = std::make_unique<mixer::Mixer>(sample_rate);
    global_effects_.push_back(std::make_unique<effects::SoftLimiter>(1.0f));
}

// A pan set for the name belongs to the name, not the instrument, and carries over to a
// replacement.
void Engine::add_instrument(std::string name, std::unique_ptr<Instrument> instrument) {
    if (!instrument) {
        return;
    }
    instruments_.insert_or_assign(std::move(name), std::move(instrument));
}

const Instrument* Engine::instrument(std::string_view name) const {
    const auto found = instruments_.find(name);
    return found == instruments_.end() ? nullptr : found->second.get();
}

// The engine keeps ownership. The pointer survives later insertions under other names, but not a
// replacement under its own.
Instrument* Engine::instrument_mut(std::string_view name) {
    const auto found = instruments_.find(name);
    return found == instruments_.end() ? nullptr : found->second.get();
}

void Engine::add_sequencer(instruments::Sequencer sequencer) {
    sequencers_.push_back(std::move(sequencer));
}

// LFOs are only ever appended, so an index once returned keeps meaning the same LFO.
std::size_t Engine::add_lfo(engine::Lfo lfo) {
    lfos_.push_back(std::move(lfo));
    return lfos_.size() - 1;
}

Outcome Engine::map_lfo_to_parameter(std::size_t index, std::string_view instrument,
                                     std::string_view parameter, float depth) {
    const std::string name(instrument);
    Instrument* target = instrument_mut(instrument);
    if (target == nullptr) {
        return Outcome::failure("Instrument '" + name + "' not found");
    }
    const Modulatable* view = target->modulatable();
    if (view == nullptr) {
        return Outcome::failure("Instrument '" + name + "' does not support modulation");
    }
    const auto names = view->modulatable_parameters();
    if (std::find(names.begin(), names.end(), parameter) == names.end()) {
        return Outcome::failure("Parameter '" + std::string(parameter) +
                                "' is not modulatable on instrument '" + name +
                                "'. Available: " + quoted_list(names));
    }
    if (index >= lfos_.size()) {
        return Outcome::failure("LFO index " + std::to_string(index) + " not found");
    }
    engine::Lfo& lfo = lfos_[index];
    // Written only after every check has passed. The name is stored rather than a pointer, so the
    // mapping follows whichever instrument holds that name at each tick.
    lfo.target = name;
    lfo.parameter = std::string(parameter);
    lfo.depth = depth;
    return Outcome::success();
}

void Engine::add_global_effect(std::unique_ptr<dsp::Effect> effect) {
    if (effect) {
        global_effects_.push_back(std::move(effect));
    }
}

// With the list empty, the signal after the master gain is the output, with no limiter behind it.
void Engine::clear_global_effects() {
    global_effects_.clear();
}

void Engine::set_master_gain(float gain) {
    master_gain_.set_target(gain);
}

// The name need not belong to an instrument yet. A new entry starts at the centre and glides to
// its target from there; only tick_stereo moves or reads pans.
void Engine::set_instrument_pan(std::string_view name, float pan) {
    auto entry = pans_.find(name);
    if (entry == pans_.end()) {
        entry =
            pans_
                .emplace(std::string(name), SmoothedParam(kCentre, 0.0f, 1.0f, sample_rate_, kPanSmoothingMs))
                .first;
    }
    if (std::isnan(pan)) {
        return;
    }
    entry->second.set_target(std::clamp(pan, 0.0f, 1.0f));
}

float Engine::instrument_pan(std::string_view name) const {
    const auto entry = pans_.find(name);
    return entry == pans_.end() ? kCentre : entry->second.target();
}

// The name is not checked here: a missing instrument is reported when the queue is emptied in
// control_step.
void Engine::trigger_instrument(std::string_view name) {
    pending_triggers_.emplace_back(std::string(name), kDefaultVelocity);
}

void Engine::trigger_instrument_with_velocity(std::string_view name, float velocity) {
    pending_triggers_.emplace_back(std::string(name), clamp_unit(velocity));
}

// The engine and its LFOs take any value, even one the mixer refuses, which is why a bounce tests
// bpm() before deriving a length from it.
void Engine::set_bpm(float bpm) {
    bpm_ = bpm;
    for (engine::Lfo& lfo : lfos_) {
        lfo.tempo = bpm;
    }
    // The mixer refuses a tempo that is not finite and positive: it would stall or reverse its beat clock.
    mixer_->apply_command(mixer::SetBpm{bpm});
}

// Triggers already queued are left in place and fire at the next tick.
void Engine::stop_all_sequencers() {
    for (instruments::Sequencer& sequencer : sequencers_) {
        sequencer.clear_pending_start();
        sequencer.stop();
    }
    mixer_->apply_command(mixer::TransportStop{});
}

// Gives renders a common starting point for timing and gain. Instruments, pans and global effects
// are not touched, so whatever state they hold carries into the render.
void Engine::prepare_for_bounce() {
    for (instruments::Sequencer& sequencer : sequencers_) {
        sequencer.clear_pending_start();
        sequencer.reset();
        sequencer.start_now();
    }
    for (engine::Lfo& lfo : lfos_) {
        lfo.phase = 0.0f;
    }
    mixer_->apply_command(mixer::ClipCancelAll{});
    mixer_->apply_command(mixer::TransportSeek{0.0});
    mixer_->apply_command(mixer::TransportStart{});
    // Ends any glide in progress, so the first samples are already at the set level.
    master_gain_.set_immediate(master_gain_.target());
    pending_triggers_.clear();
    note_bases_.clear();
}

// The order matters within a sample: modulation is applied before any trigger, and both before the
// instruments are ticked, so a hit starts with this sample's parameter values.
void Engine::control_step(double time) {
    for (engine::Lfo& lfo : lfos_) {
        // Called before the target test, so an LFO that is not mapped is stepped at the same pace
        // as the others.
        const float value = lfo.next();
        if (!lfo.has_target()) {
            continue;
        }
        if (Instrument* target = instrument_mut(lfo.target)) {
            if (Modulatable* view = target->modulatable()) {
                // Applied every sample: a failure here is not news (it was checked when the LFO was mapped).
                static_cast<void>(view->apply_modulation(lfo.parameter, value));
            }
        }
    }

    for (instruments::Sequencer& sequencer : sequencers_) {
        const auto step = sequencer.tick_with_settings();
        if (!step) {
            continue;
        }
        // A step for a missing instrument is skipped silently, whereas a queued trigger prints a
        // warning.
        const auto found = instruments_.find(step->name);
        if (found == instruments_.end()) {
            continue;
        }
        Instrument& instrument = *found->second;
        if (step->note) {
            // The tuning is saved only before the first note of a run, since after set_note it
            // would be the note's own. For steps with note 60, note 64 and no note, the base is
            // saved at 60, kept at 64 and restored at the third. An instrument that reports no
            // tuning has nothing saved or restored.
            if (note_bases_.find(step->name) == note_bases_.end()) {
                if (const auto base = instrument.tuning()) {
                    note_bases_.emplace(std::string(step->name), *base);
                }
            }
            instrument.set_note(*step->note);
        } else if (const auto base = note_bases_.find(step->name); base != note_bases_.end()) {
            // Copied out first because erasing the entry invalidates the iterator.
            const float value = base->second;
            note_bases_.erase(base);
            instrument.restore_tuning(value);
        }
        instrument.trigger_with_velocity(time, step->velocity);
    }

    while (!pending_triggers_.empty()) {
        // These are references into the front entry, so it may be popped only after they were last
        // used. Triggers fire oldest first, and repeated names fire once per entry.
        const auto& [name, velocity] = pending_triggers_.front();
        if (Instrument* target = instrument_mut(name)) {
            target->trigger_with_velocity(time, velocity);
        } else {
            std::cerr << "Warning: Instrument '" << name << "' not found\n";
        }
        pending_triggers_.pop_front();
    }
}

float Engine::tick(double time) {
    control_step(time);
    float sample = 0.0f;
    for (auto& [name, instrument] : instruments_) {
        sample += instrument->tick(time);
    }
    const dsp::StereoFrame loops = mixer_->tick(sample_rate_);
    // The average of both sides keeps a loop that is equal left and right at its own level.
    sample += 0.5f * (loops.left + loops.right);
    sample *= master_gain_.tick();
    for (auto& effect : global_effects_) {
        sample = effect->process(sample);
    }
    return sample;
}

dsp::StereoFrame Engine::tick_stereo(double time) {
    control_step(time);
    dsp::StereoFrame out;
    for (auto& [name, instrument] : instruments_) {
        const float sample = instrument->tick(time);
        float pan = kCentre;
        // An instrument without an entry plays at the centre and gets none created here, so the
        // tick does not allocate for it.
        if (const auto entry = pans_.find(name); entry != pans_.end()) {
            pan = std::clamp(entry->second.tick(), 0.0f, 1.0f);
        }
        // The squares of both gains add up to 1 at any pan: 0 gives 1 and 0, while 0.5 gives about
        // 0.707 on each side.
        out.left += sample * std::cos(pan * kHalfPi);
        out.right += sample * std::sin(pan * kHalfPi);
    }
    const dsp::StereoFrame loops = mixer_->tick(sample_rate_);
    out.left += loops.left;
    out.right += loops.right;
    // Ticked once and shared by both sides; a tick per side would advance the glide twice per
    // sample and give the sides different gains.
    const float gain = master_gain_.tick();
    out.left *= gain;
    out.right *= gain;
    for (auto& effect : global_effects_) {
        out = effect->process_stereo(out.left, out.right);
    }
    return out;
}

}  // namespace velmo::instrument_engine
