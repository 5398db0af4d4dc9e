/*
 * Mixes up to 32 sample voices into stereo frames and runs a step pattern that says which slots to
 * play. The two halves meet outside the rack: tick_sequencer reports a hit without starting a
 * voice, and the hit's slot and velocity fit the arguments of trigger. A voice sounds as long as
 * its buffer pointer is set, so silencing means nulling that pointer, and a slot changes its
 * buffer after such a release. A scheduled start has no effect until activate_start_if_due finds
 * it due, and tick_sequencer leaves the sequencer's clock alone until then.
 */
#include "instruments/sampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velmo::instruments {
namespace {

// Fades over the first and last 32 buffer frames: about 0.7 ms at 44.1 kHz, enough to stop clicks at cut
// sample edges without softening the attack.
constexpr double kFadeFrames = 32.0;
// A pending start counts as due this close before its beat, so a transport beat that lands a hair below a
// whole beat through rounding still starts the pattern on it.
constexpr double kStartTolerance = 1e-8;

// fmax and fmin return the other argument when one is NaN, so NaN becomes 0; infinities land on
// the nearer bound.
float clamp01(float value) {
    return std::fmin(std::fmax(value, 0.0f), 1.0f);
}

}  // namespace

SamplerBufferResult SamplerBuffer::from_interleaved(std::span<const float> samples, std::uint64_t frames,
                                                    std::uint32_t channels, float sample_rate) {
    // This check comes first because the next one divides by channels, which is 1 or 2 from here
    // on.
    if ((channels != 1 && channels != 2) || frames == 0 ||
        !(std::isfinite(sample_rate) && sample_rate > 0.0f)) {
        return {nullptr, "invalid sampler buffer format"};
    }
    // Dividing the limit instead of multiplying the inputs keeps the test itself from wrapping,
    // and makes the cast and product below exact.
    if (frames > std::numeric_limits<std::size_t>::max() / channels) {
        return {nullptr, "sampler buffer is too large"};
    }
    const std::size_t count = static_cast<std::size_t>(frames) * channels;
    // The size is compared before the scan, so a wrong count is refused without reading a sample.
    // One NaN let through here would turn the rack's whole sum into NaN.
    if (samples.size() != count ||
        !std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); })) {
        return {nullptr, "invalid sampler buffer samples"};
    }
    // The constructor is private, which rules out make_shared; this member function may call new
    // itself.
    return {SharedSamplerBuffer(new SamplerBuffer(std::vector<float>(samples.begin(), samples.end()),
                                                  static_cast<std::size_t>(frames), channels, sample_rate)),
            {}};
}

SamplerRack::SamplerRack(std::string name, float sample_rate, float bpm)
    : sequencer_(instruments::Sequencer::new_named(std::move(name), bpm, sample_rate)),
      sample_rate_(sample_rate) {}

bool SamplerRack::set_buffer(std::uint32_t slot, SharedSamplerBuffer& buffer) {
    if (slot >= kSlotCount || !buffer) {
        return false;
    }
    // Voices borrow the slot's buffer: they must stop before the slot lets go of it.
    release_voices_of(slot);
    // The swap moves ownership both ways without a reference count reaching zero, so no sample
    // memory is freed here.
    slots_[slot].swap(buffer);
    return true;
}

SharedSamplerBuffer SamplerRack::clear_slot(std::uint32_t slot) {
    if (slot >= kSlotCount) {
        return nullptr;
    }
    release_voices_of(slot);
    return std::exchange(slots_[slot], nullptr);
}

bool SamplerRack::trigger(std::uint32_t slot, float velocity) {
    if (slot >= kSlotCount || !slots_[slot]) {
        return false;
    }
    const SamplerBuffer& buffer = *slots_[slot];

    SamplerVoice* chosen = nullptr;
    for (auto& voice : voices_) {
        if (!voice.sounding()) {
            chosen = &voice;
            break;
        }
    }
    if (chosen == nullptr) {
        // All 32 sound: the longest-playing voice gives way (the first of equals).
        chosen = &voices_[0];
        for (auto& voice : voices_) {
            // Start orders come from a rising counter, so the smallest one marks the voice started
            // earliest.
            if (voice.start_order < chosen->start_order) {
                chosen = &voice;
            }
        }
    }

    ++trigger_counter_;
    chosen->buffer = &buffer;
    chosen->slot = slot;
    chosen->position = 0.0;
    // A 22,050 Hz buffer in a 44,100 Hz rack moves 0.5 frames per output sample and so keeps its
    // pitch. The rate is fixed at the trigger.
    chosen->rate = static_cast<double>(buffer.sample_rate()) / static_cast<double>(sample_rate_);
    chosen->velocity = clamp01(velocity);
    chosen->start_order = trigger_counter_;
    return true;
}

dsp::StereoFrame SamplerRack::tick() {
    dsp::StereoFrame sum;
    for (auto& voice : voices_) {
        if (!voice.sounding()) {
            continue;
        }
        const SamplerBuffer& buffer = *voice.buffer;
        const std::size_t frames = buffer.frames();
        const double last = static_cast<double>(frames - 1);
        const double p = voice.position;

        // The position may run past the last frame while the voice still sounds: with 100 frames,
        // 99.5 reads frame 99. Together with the cap on i1 this keeps both interpolation points
        // inside the buffer.
        const double read = std::fmin(last, std::fmax(0.0, p));
        const double whole = std::floor(read);
        const auto i0 = static_cast<std::size_t>(whole);
        const std::size_t i1 = std::min(frames - 1, i0 + 1);
        const auto u = static_cast<float>(read - whole);
        const float* s = buffer.samples().data();
        float left;
        float right;
        if (buffer.channels() == 1) {
            left = right = s[i0] + (s[i1] - s[i0]) * u;
        } else {
            left = s[2 * i0] + (s[2 * i1] - s[2 * i0]) * u;
            right = s[2 * i0 + 1] + (s[2 * i1 + 1] - s[2 * i0 + 1]) * u;
        }

        // The gain is the smallest of fade-in, fade-out and 1: in a 1,000-frame buffer, positions
        // 16 and 984 both give 0.5, and position 0 gives silence. A buffer shorter than 64 frames
        // stays below full gain. The fade is measured in buffer frames, so at rate 2 it takes 16
        // output samples.
        const double fade =
            std::min({p / kFadeFrames, std::max(0.0, (static_cast<double>(frames) - p) / kFadeFrames), 1.0});
        const auto gain = static_cast<float>(fade) * voice.velocity;

        voice.position = p + voice.rate;
        if (voice.position >= static_cast<double>(frames)) {
            voice.buffer = nullptr;  // the sample computed above still sounds on this tick
        }
        sum.left += left * gain;
        sum.right += right * gain;
    }
    return sum;
}

SamplerStep make_step(std::uint8_t active, std::uint32_t slot, float velocity) {
    return SamplerStep{slot, active, clamp01(velocity)};
}

bool SamplerRack::set_step(std::uint32_t step, std::uint8_t active, std::uint32_t slot, float velocity) {
    // The slot limit also makes the narrowing to an 8-bit note below lossless.
    if (step >= kStepCount || slot >= kSlotCount) {
        return false;
    }
    const SamplerStep stored = make_step(active, slot, velocity);
    // The blend is left unset, so the step keeps the one it has.
    instruments::StepSettings settings;
    settings.velocity = stored.velocity;
    settings.note = static_cast<std::uint8_t>(stored.slot);
    sequencer_.set_step_with_settings(step, stored.active, settings);
    return true;
}

std::optional<SamplerStep> SamplerRack::step(std::uint32_t index) const {
    if (index >= kStepCount) {
        return std::nullopt;
    }
    const auto steps = sequencer_.steps();
    // The mutable sequencer() accessor lets callers install a shorter pattern, so an index below
    // 16 can still lie beyond its end.
    if (index >= steps.size()) {
        return SamplerStep{};
    }
    const auto& step = steps[index];
    return SamplerStep{step.note.value_or(0), step.active, step.velocity};
}

std::optional<SamplerHit> SamplerRack::tick_sequencer() {
    if (!pattern_running_) {
        return std::nullopt;
    }
    const auto fired = sequencer_.tick_with_settings();
    if (!fired) {
        return std::nullopt;
    }
    return SamplerHit{fired->note.value_or(0), fired->velocity};
}

void SamplerRack::activate_start_if_due(double beat) {
    // With a start pending at 4.0, a beat of 3.999999995 is close enough. The sequencer gets the
    // scheduled beat, not the one passed in, so it begins exactly on step 16 of the grid instead
    // of just before it.
    if (pending_start_ && *pending_start_ <= beat + kStartTolerance) {
        const double start = *pending_start_;
        pending_start_.reset();
        sequencer_.start_at_beat(start);
        pattern_running_ = true;
    }
}

// Dropping the pending start matters as much as stopping: left in place, the next
// activate_start_if_due could set the pattern running again.
void SamplerRack::stop_pattern() {
    pending_start_.reset();
    pattern_running_ = false;
    sequencer_.stop();
    release_all_voices();
}

// The sequencer may still count as running after its reset; the cleared pattern_running_ is what
// keeps tick_sequencer from advancing it.
void SamplerRack::transport_reset() {
    pending_start_.reset();
    pattern_running_ = false;
    sequencer_.reset();
    release_all_voices();
}

// Clearing the pointer is enough, since trigger rewrites the other fields before a voice sounds
// again.
void SamplerRack::release_all_voices() {
    for (auto& voice : voices_) {
        voice.buffer = nullptr;
    }
}

std::size_t SamplerRack::sounding_voice_count() const {
    return static_cast<std::size_t>(std::count_if(
        voices_.begin(), voices_.end(), [](const SamplerVoice& voice) { return voice.sounding(); }));
}

void SamplerRack::release_voices_of(std::uint32_t slot) {
    for (auto& voice : voices_) {
        if (voice.sounding() && voice.slot == slot) {
            voice.buffer = nullptr;
        }
    }
}

}  // namespace velmo::instruments
