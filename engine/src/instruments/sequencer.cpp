/*
 * Fires pattern steps on a sixteenth-note grid by counting samples up to the next boundary.
 * Boundaries are computed from an anchor, which ties a sample count to a grid position, so
 * rounding does not add up from step to step. Starting, seeking and changing the tempo move the
 * anchor, and tick_running then works out one boundary at a time. The grid step counts on without
 * wrapping, while the current step wraps at the pattern length; the two must advance together. A
 * mid-step flag marks a seek that landed inside a step, where the current step is the one under
 * way and not the next to fire.
 */
#include "instruments/sequencer.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "dsp/numeric.h"
#include "dsp/smoother_bulk.h"

namespace velmo::instruments {
namespace {

constexpr float kStraightSwing = 0.5f;
// The swing glides like every instrument parameter, so moving it while a pattern plays never jolts a step.
constexpr float kSwingSmoothingMs = 15.0f;

float clamp01(float value) {
    // fmax returns the bound for NaN, so a NaN lands on 0.
    return std::fmin(std::fmax(value, 0.0f), 1.0f);
}

// Refuses NaN, infinities, zero and negative values, so divisions by an accepted value are well
// defined.
bool usable_rate(float value) {
    return std::isfinite(value) && value > 0.0f;
}

}  // namespace

SequencerBlendSetting SequencerBlendSetting::clamped(float x, float y) {
    return {clamp01(x), clamp01(y)};
}

SequencerStep SequencerStep::with_velocity(std::uint8_t active, float velocity) {
    SequencerStep step;
    step.active = active;
    step.velocity = clamp01(velocity);
    return step;
}

// The blend is stored as given, unlike the velocity; SequencerBlendSetting::clamped is what limits
// its two values.
SequencerStep SequencerStep::with_velocity_and_blend(std::uint8_t active, float velocity,
                                                     std::optional<SequencerBlendSetting> blend) {
    SequencerStep step = with_velocity(active, velocity);
    step.blend = blend;
    return step;
}

// The byte is kept as it is, so pattern() returns the same values, and a nonzero one counts as
// active. Velocity, note and blend take their defaults.
std::vector<SequencerStep> steps_from_pattern(std::span<const std::uint8_t> pattern) {
    std::vector<SequencerStep> steps;
    steps.reserve(pattern.size());
    for (const std::uint8_t active : pattern) {
        SequencerStep step;
        step.active = active;
        steps.push_back(step);
    }
    return steps;
}

Sequencer::Sequencer(std::vector<SequencerStep> steps, std::string name, float bpm, float sample_rate)
    : name_(std::move(name)),
      steps_(std::move(steps)),
      bpm_(bpm),
      sample_rate_(sample_rate),
      // Single precision in this order: 5,512.5 at 120 BPM and 44,100 Hz.
      samples_per_step_(60.0f / bpm * 0.25f * sample_rate),
      swing_(kStraightSwing, 0.0f, 1.0f, usable_rate(sample_rate) ? sample_rate : 1.0f, kSwingSmoothingMs) {
    // The initializers above run before this check, which is why the smoother gets a rate of 1
    // when the real one is unusable. The step length is tested too because it can overflow on
    // valid input: a tempo of 1e-38 makes 60 / bpm infinite in single precision.
    if (!usable_rate(bpm) || !usable_rate(sample_rate) || !usable_rate(samples_per_step_)) {
        throw std::invalid_argument("Sequencer needs a finite, positive tempo and sample rate");
    }
}

Sequencer Sequencer::from_pattern(std::span<const std::uint8_t> pattern, std::string name, float bpm,
                                  float sample_rate) {
    return Sequencer(steps_from_pattern(pattern), std::move(name), bpm, sample_rate);
}

Sequencer Sequencer::new_named(std::string name, float bpm, float sample_rate) {
    return Sequencer(std::vector<SequencerStep>(kDefaultStepCount), std::move(name), bpm, sample_rate);
}

// The clock and the next boundary stay as they are, so a pattern replaced during playback keeps
// time. The rebuilt steps lose their earlier notes and velocities.
void Sequencer::set_pattern(std::span<const std::uint8_t> pattern) {
    steps_ = steps_from_pattern(pattern);
    keep_current_step_in_range();
}

void Sequencer::set_pattern_with_velocity(std::vector<SequencerStep> steps) {
    steps_ = std::move(steps);
    keep_current_step_in_range();
}

// The old steps end up in the caller's vector, so this call neither allocates nor frees.
void Sequencer::swap_steps(std::vector<SequencerStep>& steps) noexcept {
    steps_.swap(steps);
    keep_current_step_in_range();
}

std::vector<std::uint8_t> Sequencer::pattern() const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(steps_.size());
    for (const SequencerStep& step : steps_) {
        bytes.push_back(step.active);
    }
    return bytes;
}

// The value 255 removes a step's note. Extra notes are ignored, and steps beyond the end of the
// list keep theirs.
void Sequencer::set_note_pattern(std::span<const std::uint8_t> notes) {
    const std::size_t count = std::min(notes.size(), steps_.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (notes[i] == 255) {
            steps_[i].note.reset();
        } else {
            steps_[i].note = notes[i];
        }
    }
}

void Sequencer::set_step_velocity(std::size_t index, float velocity) {
    if (index < steps_.size()) {
        steps_[index].velocity = clamp01(velocity);
    }
}

void Sequencer::set_step_with_velocity(std::size_t index, std::uint8_t active, float velocity) {
    if (index < steps_.size()) {
        steps_[index].active = active;
        steps_[index].velocity = clamp01(velocity);
    }
}

void Sequencer::set_step_blend(std::size_t index, float x, float y) {
    if (index < steps_.size()) {
        steps_[index].blend = SequencerBlendSetting::clamped(x, y);
    }
}

// A setting that is absent keeps the stored value, so this call cannot remove a note;
// set_note_pattern with 255 can.
void Sequencer::set_step_with_settings(std::size_t index, std::uint8_t active, const StepSettings& settings) {
    if (index >= steps_.size()) {
        return;
    }
    SequencerStep& step = steps_[index];
    step.active = active;
    if (settings.velocity) {
        step.velocity = clamp01(*settings.velocity);
    }
    if (settings.blend) {
        step.blend = settings.blend;
    }
    if (settings.note) {
        step.note = settings.note;
    }
}

// clamp01 would turn NaN into 0, the lowest swing, so NaN is handed to the smoother unchanged.
void Sequencer::set_swing(float value) {
    swing_.set_target(std::isnan(value) ? value : clamp01(value));
}

// The swing moves on every running tick, not just at boundaries, which is what lets
// skip_quiet_ticks advance it by the same number of ticks. The pattern must not be empty, since
// the step index is taken modulo its length.
std::optional<SequencerTrigger> Sequencer::tick_running() {
    swing_.tick();
    if (sample_counter_ < next_boundary_) {
        ++sample_counter_;
        return std::nullopt;
    }

    const std::uint64_t count = steps_.size();
    if (mid_step_) {
        // A seek left the clock inside the current step: this boundary belongs to the step after it.
        current_step_ = (current_step_ + 1) % count;
        ++next_grid_step_;
        mid_step_ = false;
    }
    // Position and display follow the grid, so an inactive step is recorded as played too.
    last_step_sample_ = sample_counter_;
    last_played_step_ = current_step_;
    std::optional<SequencerTrigger> trigger;
    const SequencerStep& step = steps_[current_step_];
    if (step.active != 0) {
        trigger = SequencerTrigger{name_, step.velocity, step.note, step.blend};
    }
    current_step_ = (current_step_ + 1) % count;
    ++next_grid_step_;
    // Both counters have moved on by now, so this is the boundary of the following step. At
    // 5,512.5 samples per step and straight swing, an anchor at sample 0 gives 5,513, then 11,025,
    // then 16,538: the half sample is rounded afresh each time and not carried along.
    next_boundary_ = boundary_for(next_grid_step_, current_step_);
    ++sample_counter_;
    return trigger;
}

// The caller must not skip past the next boundary, because no step is fired or checked here. While
// stopped, anchor and counter move by the same amount, so the grid position between them stands
// still.
void Sequencer::skip_quiet_ticks(std::uint64_t ticks) noexcept {
    if (!running_ || steps_.empty()) {
        // The anchor holds whole sample counts, so one addition lands where single steps of 1 would.
        anchor_sample_ += static_cast<double>(ticks);
    } else {
        dsp::advance(swing_, static_cast<std::size_t>(ticks));
    }
    sample_counter_ += ticks;
}

std::optional<SequencerHit> Sequencer::tick() {
    const std::optional<SequencerTrigger> trigger = tick_with_settings();
    if (!trigger) {
        return std::nullopt;
    }
    return SequencerHit{trigger->name, trigger->velocity};
}

// After a seek to beat 0.875 with 6,000 samples per step, the counter is 3,000 and the anchor
// holds step 3 plus 0.5. Step 3 sounds on the next tick, and step 4 follows at 3,000 + 0.5 × 6,000
// = 6,000.
void Sequencer::start_now() {
    running_ = true;
    if (!mid_step_) {
        // The current step fires now, and the grid runs on from this sample.
        anchor_here(next_grid_step_, 0.0);
    }
    // After a seek into the middle of a step the anchor still holds the sought position (the grid stood
    // still while stopped), so the current step sounds at once and the next one lands on the sought grid.
    mid_step_ = false;
    next_boundary_ = sample_counter_;
}

// The position is kept, so start_now goes on with the step that was next.
void Sequencer::stop() {
    running_ = false;
}

// Unlike a seek, this fires the step containing the beat on the next tick, even when the beat lies
// partway through it; later steps fall on the beat's own grid. Beat 4.0 is grid step 16, which is
// index 0 in a 16-step pattern.
void Sequencer::start_at_beat(double beat) {
    if (!steps_.empty()) {
        std::uint64_t step = 0;
        double fraction = 0.0;
        split_beat(beat, step, fraction);
        current_step_ = step % steps_.size();
        last_played_step_ = current_step_;
        // The counter restarts at the offset inside the step, so sample 0 stands for the step's
        // own start.
        sample_counter_ =
            dsp::saturating_cast<std::uint64_t>(static_cast<double>(samples_per_step_) * fraction);
        last_step_sample_ = 0;
        anchor_here(step, fraction);
        next_grid_step_ = step;
    } else {
        anchor_here(next_grid_step_, 0.0);
    }
    mid_step_ = false;
    running_ = true;
    next_boundary_ = sample_counter_;
}

// Tempo, swing, steps and the running flag are untouched. With counter and boundary both 0, a
// sequencer that is still running plays step 0 on its next tick.
void Sequencer::reset() {
    sample_counter_ = 0;
    next_boundary_ = 0;
    last_step_sample_ = 0;
    current_step_ = 0;
    last_played_step_ = 0;
    anchor_sample_ = 0.0;
    anchor_step_ = 0;
    anchor_fraction_ = 0.0;
    next_grid_step_ = 0;
    mid_step_ = false;
}

void Sequencer::seek_to_beat(double beat) {
    if (steps_.empty()) {
        return;
    }
    const std::uint64_t count = steps_.size();
    std::uint64_t step = 0;
    double fraction = 0.0;
    split_beat(beat, step, fraction);
    current_step_ = step % count;
    last_played_step_ = current_step_;
    sample_counter_ = dsp::saturating_cast<std::uint64_t>(static_cast<double>(samples_per_step_) * fraction);
    last_step_sample_ = 0;
    anchor_here(step, fraction);
    next_grid_step_ = step;
    // Multiples of a quarter beat are exact in binary, so the comparison with zero holds for them.
    if (fraction == 0.0) {
        // Exactly on a step: that step has not sounded yet and fires on the next tick of a running sequencer.
        mid_step_ = false;
        next_boundary_ = sample_counter_;
    } else {
        mid_step_ = true;
        next_boundary_ = boundary_for(step + 1, (step + 1) % count);
    }
}

void Sequencer::set_tempo(float bpm) {
    // Both tests come before the first change, so a refused tempo leaves the sequencer as it was.
    if (!usable_rate(bpm)) {
        return;
    }
    const float samples_per_step = sample_rate_ * (60.0f / bpm * 0.25f);
    if (!usable_rate(samples_per_step)) {
        return;
    }
    // With 6,000 samples per step and the anchor at zero, sample 9,000 is 1.5 steps in, so the
    // anchor becomes step 1 plus 0.5 at 9,000. At half the tempo a step lasts 12,000 samples, and
    // step 2 lands at 15,000. This must use the old step length, so it runs before the new one is
    // stored.
    if (running_ && !steps_.empty()) {
        // Bend the grid here: the position reached at the old tempo continues at the new one.
        const double elapsed_steps =
            anchor_fraction_ +
            (static_cast<double>(sample_counter_) - anchor_sample_) / static_cast<double>(samples_per_step_);
        const double whole = std::floor(elapsed_steps);
        anchor_step_ += static_cast<std::uint64_t>(static_cast<std::int64_t>(whole));
        anchor_fraction_ = elapsed_steps - whole;
        anchor_sample_ = static_cast<double>(sample_counter_);
    }
    bpm_ = bpm;
    samples_per_step_ = samples_per_step;
    // A boundary that is already due stays put, so its step still fires on the next tick. In the
    // middle of a step next_grid_step_ still names the step under way, hence the extra 1. A
    // stopped sequencer gets its boundary when it starts.
    if (running_ && !steps_.empty() && next_boundary_ > sample_counter_) {
        const std::uint64_t count = steps_.size();
        next_boundary_ = mid_step_ ? boundary_for(next_grid_step_ + 1, (current_step_ + 1) % count)
                                   : boundary_for(next_grid_step_, current_step_);
    }
}

// The result counts from the start of the pattern and repeats with it. Halfway between step 6 and
// the next boundary it is 6.5 / 4 = 1.625 beats. The boundary includes swing, so the fraction is
// stretched or squeezed with it. The outer test also prevents a division by zero.
double Sequencer::beat_position() const {
    double part = 0.0;
    if (next_boundary_ > last_step_sample_) {
        const double played = sample_counter_ < last_step_sample_
                                  ? 0.0
                                  : static_cast<double>(sample_counter_ - last_step_sample_);
        part = std::min(1.0, played / static_cast<double>(next_boundary_ - last_step_sample_));
    }
    return (static_cast<double>(last_played_step_) + part) / 4.0;
}

// The values are listed in the order of the struct's fields. Both step queries below work on this
// copy, so they give the same answer on a snapshot as on the sequencer.
SequencerPosition Sequencer::position() const noexcept {
    return {sample_counter_, next_boundary_,    current_step_, last_played_step_,
            steps_.size(),   samples_per_step_, running_,      mid_step_};
}

std::optional<std::uint64_t> Sequencer::displayed_step() const {
    return position().displayed_step();
}

std::uint64_t Sequencer::step_after(std::uint64_t samples) const {
    return position().step_after(samples);
}

std::optional<std::uint64_t> SequencerPosition::displayed_step() const noexcept {
    if (!running) {
        return std::nullopt;
    }
    return last_played_step;
}

// Looks ahead without moving the clock. At count 1,000 with step 1 due at 6,000 and 6,000 samples
// per step, 12,000 samples ahead is 13,000: one whole step past that boundary, so step 2. Beyond
// the next boundary steps count as equally long, without swing.
std::uint64_t SequencerPosition::step_after(std::uint64_t samples) const noexcept {
    if (!running || step_count == 0) {
        return last_played_step;
    }
    const std::uint64_t target =
        samples > UINT64_MAX - sample_counter ? UINT64_MAX : sample_counter + samples;
    if (target < next_boundary) {
        return last_played_step;
    }
    const std::uint64_t upcoming = mid_step ? (current_step + 1) % step_count : current_step;
    const float steps_beyond = static_cast<float>(target - next_boundary) / samples_per_step;
    const std::uint64_t whole = dsp::saturating_cast<std::uint64_t>(std::floor(steps_beyond));
    // Taking the remainder first keeps the sum from overflowing when the step count has saturated.
    return (whole % step_count + upcoming) % step_count;
}

// With the anchor at sample 3,000 on step 3 plus 0.5 and 6,000 samples per step, step 4 gives
// 3,000 + (1 − 0.5) × 6,000 = 6,000.
double Sequencer::grid_sample(std::uint64_t grid_step) const {
    // The difference is taken modulo 2^64 and read as signed, so a grid position just before the anchor
    // (possible while a swung step is pending) stays a small negative distance.
    const auto steps_from_anchor = static_cast<double>(static_cast<std::int64_t>(grid_step - anchor_step_));
    return anchor_sample_ + (steps_from_anchor - anchor_fraction_) * static_cast<double>(samples_per_step_);
}

std::uint64_t Sequencer::boundary_for(std::uint64_t grid_step, std::uint64_t step_index) const {
    double position = grid_sample(grid_step);
    // Odd and even go by the index in the pattern, so in a pattern of odd length the last and
    // first steps are both straight. A swing of 0.75 shifts an odd step by half a step, 3,000
    // samples out of 6,000; a value below 0.5 pulls it forward. The swing is read once here, so a
    // later glide does not move a boundary already set.
    if (step_index % 2 == 1) {
        // Swing delays the second sixteenth of every eighth; the even steps stay on the straight grid.
        const float offset = (swing_.current() - kStraightSwing) * 2.0f * samples_per_step_;
        position += static_cast<double>(offset);
    }
    // Halves away from zero; a position before the counter's start gives 0, one beyond u64 saturates.
    return dsp::saturating_cast<std::uint64_t>(std::round(position));
}

// Boundaries computed earlier are not updated, so callers set next_boundary_ themselves
// afterwards.
void Sequencer::anchor_here(std::uint64_t grid_step, double fraction) {
    anchor_sample_ = static_cast<double>(sample_counter_);
    anchor_step_ = grid_step;
    anchor_fraction_ = fraction;
}

// Four steps make a beat: 2.625 becomes position 10.5, so step 10 and fraction 0.5. NaN and
// negative infinity give step 0, positive infinity the highest step.
void Sequencer::split_beat(double beat, std::uint64_t& step, double& fraction) {
    const double position = beat * 4.0;
    if (!std::isfinite(position)) {
        step = position > 0.0 ? UINT64_MAX : 0;
        fraction = 0.0;
        return;
    }
    const double whole = std::floor(position);
    step = dsp::saturating_cast<std::uint64_t>(whole);
    fraction = position - whole;
}

// After a cut from 16 to 8 steps, a current step of 12 becomes 0. An empty pattern gives 0 as
// well, so callers must still check for steps before indexing.
void Sequencer::keep_current_step_in_range() {
    if (current_step_ >= steps_.size()) {
        current_step_ = 0;
    }
}

}  // namespace velmo::instruments
