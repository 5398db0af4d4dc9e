/*
 * Turns what is played during an armed pass into loop events and works out which of them are due
 * as the clock moves. update_clock drives this: it converts the beat to a tick, starts or ends a
 * pass, collects sampler hits and then picks the chord. The record calls stamp events with the
 * beat of the latest clock update. A played chord waits in held_chord_ and joins the list when it
 * is closed by a release, the next chord, disarming, a transport stop or the end of a pass. While
 * recording, playback reads just the front of each list, up to the last snapshot, so list order
 * and indices matter.
 */
#include "performance/recorder.h"

#include <algorithm>
#include <cmath>

#include "dsp/numeric.h"

namespace velmo::performance {
namespace {

// The gate is half open: the end tick itself is silent, and a zero length covers nothing. With a
// loop of 384, a chord at 360 lasting 48 ends at 408, so it covers 360 to 383 and 0 to 23.
// loop_ticks must not be zero.
bool covers(const ChordClipEvent& event, std::uint32_t tick, std::uint32_t loop_ticks) {
    const std::uint64_t start = event.start_tick % loop_ticks;
    const std::uint64_t end = start + event.length_ticks;
    const std::uint64_t position = tick % loop_ticks;
    if (end <= loop_ticks) {
        return start <= position && position < end;
    }
    return position >= start || position < end % loop_ticks;
}

}  // namespace

void cut_gates_at(std::vector<ChordClipEvent>& events, std::uint32_t tick, std::uint32_t loop_ticks) {
    if (loop_ticks == 0) {
        return;
    }
    const std::uint32_t cut = tick % loop_ticks;
    // In place: the render thread cuts gates, and it must not allocate.
    std::size_t kept = 0;
    // Each event is copied before anything is written, and kept never runs ahead of the read
    // position, so compacting cannot overwrite an unread event.
    for (auto event : events) {
        if (event.length_ticks != 0 && covers(event, cut, loop_ticks)) {
            const std::uint32_t start = event.start_tick % loop_ticks;
            // Adding the loop length keeps the subtraction from going below zero when the chord
            // wraps: start 360 cut at 12 in a loop of 384 leaves 36 ticks. A result of 0 means the
            // chord starts at the cut.
            event.length_ticks = (cut + loop_ticks - start) % loop_ticks;
            if (event.length_ticks == 0) {
                continue;
            }
        }
        events[kept++] = event;
    }
    events.resize(kept);
}

PerformanceRecorder::PerformanceRecorder() {
    due_hits_.reserve(kDueHitCapacity);
    chord_events_.reserve(kClipEventCapacity);
    sampler_events_.reserve(kClipEventCapacity);
}

std::uint32_t PerformanceRecorder::tick_now() const {
    if (loop_ticks_ == 0) {
        return 0;
    }
    // Rounds down, so a tick holds until the next one is fully reached: beat 4.505 gives 432,
    // which is tick 48 of a 384-tick loop.
    const double ticks = std::floor(beat_ * static_cast<double>(kTicksPerBeat));
    const auto whole = dsp::saturating_cast<std::int64_t>(ticks);
    return static_cast<std::uint32_t>(dsp::euclid_mod<std::int64_t>(whole, loop_ticks_));
}

void PerformanceRecorder::close_held_chord(std::uint32_t tick, bool held_whole_loop) {
    if (!held_chord_ || loop_ticks_ == 0) {
        return;
    }
    const HeldChord held = *held_chord_;
    // The hold ends even if the clip turns out to be full and the chord is dropped below.
    held_chord_.reset();
    const std::uint32_t start = held.start_tick % loop_ticks_;
    const std::uint32_t end = tick % loop_ticks_;
    std::uint32_t length = end >= start ? end - start : end + loop_ticks_ - start;
    // Equal start and end ticks are ambiguous: a quick tap gets one tick from the clamp, while a
    // chord held all the way round gets the full loop. Only the caller can tell which it was.
    if (length == 0 && held_whole_loop) {
        length = loop_ticks_;
    }
    length = std::clamp<std::uint32_t>(length, 1, loop_ticks_);
    if (chord_events_.size() < kClipEventCapacity) {
        ++clip_revision_;
        chord_events_.push_back({start, length, held.root, held.scale, held.degree, held.voicing, held.preset,
                                 held.octave, held.velocity});
    }
}

// Makes everything recorded so far playable. Events appended later in the pass stay silent until
// the next snapshot, so a chord just played is not echoed straight back.
void PerformanceRecorder::snapshot() {
    playable_chords_ = chord_events_.size();
    playable_hits_ = sampler_events_.size();
}

void PerformanceRecorder::start_pass() {
    recording_ = true;
    start_at_loop_ = false;
    snapshot();
    // The mode is read here, so changing one_pass_ during a pass has no effect until the next one
    // starts.
    pass_ticks_left_ = one_pass_ ? std::optional<std::uint32_t>(loop_ticks_) : std::nullopt;
}

void PerformanceRecorder::set_armed(bool armed) {
    if (armed == armed_) {
        return;
    }
    armed_ = armed;
    if (armed) {
        // With the transport running, recording waits for the next loop start; when it is stopped,
        // update_clock decides at the moment it starts.
        start_at_loop_ = transport_running_;
        recording_ = false;
    } else {
        close_held_chord(position_);
        recording_ = false;
        start_at_loop_ = false;
    }
    pass_ticks_left_.reset();
}

ChordPlayback PerformanceRecorder::update_clock(bool transport_running, double beat) {
    const bool was_running = transport_running_;
    transport_running_ = transport_running;
    beat_ = beat;

    if (!transport_running) {
        if (was_running) {
            // Closes at position_, the last running tick, because beat_ already holds the beat
            // passed with the stop.
            close_held_chord(position_);
            recording_ = false;
        }
        playing_chord_.reset();
        // Forgetting the tick lets its hits sound again if the transport restarts on the same one.
        last_collected_tick_.reset();
        due_hits_.clear();
        return ChordPlayback::no_change();
    }

    const std::uint32_t tick = tick_now();
    bool wrapped = true;
    if (was_running) {
        // A tick lower than the previous one counts as a wrap, so a backward jump of the beat does
        // too.
        wrapped = tick < position_;
        if (armed_) {
            if ((wrapped || tick == 0) && start_at_loop_) {
                start_pass();
            } else if (recording_) {
                if (wrapped) {
                    snapshot();
                }
                // Must be computed before position_ is overwritten below. Going from 380 to 4 in a
                // loop of 384 gives 8 elapsed ticks.
                const std::uint32_t elapsed = wrapped ? tick + loop_ticks_ - position_ : tick - position_;
                if (pass_ticks_left_) {
                    if (elapsed < *pass_ticks_left_) {
                        *pass_ticks_left_ -= elapsed;
                    } else {
                        // A pass lasts exactly one loop: a chord still held from the tick where the pass ends
                        // has sounded for the whole loop, not for a single tick.
                        close_held_chord(tick, true);
                        armed_ = false;
                        recording_ = false;
                        pass_ticks_left_.reset();
                        start_at_loop_ = false;
                        snapshot();
                    }
                }
            }
        } else if (wrapped) {
            snapshot();
        }
        position_ = tick;
    } else {
        position_ = tick;
        if (armed_) {
            // A start in the middle of the loop plays the clip but holds recording back until the
            // loop comes round.
            if (tick == 0) {
                start_pass();
            } else {
                recording_ = false;
                start_at_loop_ = true;
            }
        }
    }

    collect_due_hits(tick);
    return decide_chord(tick, wrapped);
}

void PerformanceRecorder::collect_due_hits(std::uint32_t tick) {
    due_hits_.clear();
    // Several updates can fall on the same tick; its hits are handed out on the first of them, and
    // the later ones get an empty list.
    if (last_collected_tick_ == tick) {
        return;
    }
    last_collected_tick_ = tick;
    const std::size_t count =
        recording_ ? std::min(sampler_events_.size(), playable_hits_) : sampler_events_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The list keeps its reserved room: more hits on one tick than it holds are dropped rather than
        // allocating on the render thread.
        if (sampler_events_[i].tick == tick && due_hits_.size() < kDueHitCapacity) {
            due_hits_.push_back(sampler_events_[i]);
        }
    }
}

ChordPlayback PerformanceRecorder::decide_chord(std::uint32_t tick, bool wrapped) {
    const std::size_t count =
        recording_ ? std::min(chord_events_.size(), playable_chords_) : chord_events_.size();
    std::optional<std::size_t> chosen;
    std::uint32_t chosen_distance = 0;
    if (loop_ticks_ != 0) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto& event = chord_events_[i];
            if (event.length_ticks == 0 || !covers(event, tick, loop_ticks_)) {
                continue;
            }
            const std::uint32_t start = event.start_tick % loop_ticks_;
            // Ticks since the chord started, so the most recently started one wins. At tick 12 of
            // 384, a chord from 360 is 36 away and loses to one from 6, which is 6 away.
            const std::uint32_t distance = (tick % loop_ticks_ + loop_ticks_ - start) % loop_ticks_;
            // On equal distance the later event wins: it was recorded over the earlier one.
            if (!chosen || distance <= chosen_distance) {
                chosen = i;
                chosen_distance = distance;
            }
        }
    }
    if (!chosen) {
        if (playing_chord_) {
            playing_chord_.reset();
            return ChordPlayback::release();
        }
        return ChordPlayback::no_change();
    }
    if (playing_chord_ == chosen) {
        // A chord that fills the loop leaves no gap, so its index never changes; one starting at 0
        // is struck again when the clock wraps to 0.
        if (wrapped && chord_events_[*chosen].start_tick == tick) {
            return ChordPlayback::start(chord_events_[*chosen]);
        }
        return ChordPlayback::no_change();
    }
    playing_chord_ = chosen;
    return ChordPlayback::start(chord_events_[*chosen]);
}

void PerformanceRecorder::record_chord_on(std::int32_t root, std::int32_t scale, std::int32_t degree,
                                          std::int32_t voicing, std::int32_t preset, float velocity,
                                          std::int32_t octave) {
    if (!is_recording_now()) {
        return;
    }
    const std::uint32_t tick = tick_now();
    // Closing comes before the cut, so that a chord begun on this same tick, stored with length 1,
    // is removed in favour of the new one.
    close_held_chord(tick);
    // The cut removes chords that start exactly here; the playback snapshot and the playing chord are indices
    // into the list, so they are moved down past the removed entries (a removed playing chord stops being
    // "playing").
    std::size_t removed_in_snapshot = 0;
    std::size_t removed_before_playing = 0;
    bool playing_removed = false;
    for (std::size_t i = 0; i < chord_events_.size(); ++i) {
        const auto& event = chord_events_[i];
        // Must match what cut_gates_at removes, and must run before it, while the indices still
        // refer to the old list. If entry 1 goes while entry 3 plays, the playing index becomes 2.
        const bool removed = event.length_ticks != 0 && covers(event, tick, loop_ticks_) &&
                             event.start_tick % loop_ticks_ == tick % loop_ticks_;
        if (!removed) {
            continue;
        }
        removed_in_snapshot += i < playable_chords_ ? 1 : 0;
        removed_before_playing += playing_chord_ && i < *playing_chord_ ? 1 : 0;
        playing_removed = playing_removed || playing_chord_ == i;
    }
    cut_gates_at(chord_events_, tick, loop_ticks_);
    ++clip_revision_;
    playable_chords_ -= removed_in_snapshot;
    if (playing_removed) {
        playing_chord_.reset();
    } else if (playing_chord_) {
        *playing_chord_ -= removed_before_playing;
    }
    // NaN needs its own case because it compares false with both bounds and would pass through the
    // clamp.
    const float clamped = std::isnan(velocity) ? 0.0f : std::clamp(velocity, 0.0f, 1.0f);
    held_chord_ = HeldChord{tick, root, scale, degree, voicing, preset, octave, clamped};
}

bool PerformanceRecorder::record_chord_off() {
    if (!held_chord_) {
        return false;
    }
    // Does not ask whether recording is still on: a chord that is held gets closed regardless.
    close_held_chord(tick_now());
    return true;
}

bool PerformanceRecorder::record_sampler_hit(std::uint32_t rack, std::uint32_t slot, float velocity) {
    if (!is_recording_now()) {
        return false;
    }
    // Refusing at the reserved capacity keeps push_back from allocating.
    if (sampler_events_.size() >= kClipEventCapacity) {
        return false;
    }
    const float clamped = std::isnan(velocity) ? 0.0f : std::clamp(velocity, 0.0f, 1.0f);
    sampler_events_.push_back({tick_now(), rack, slot, clamped});
    ++clip_revision_;
    return true;
}

void PerformanceRecorder::clear_clip() {
    ++clip_revision_;
    chord_events_.clear();
    sampler_events_.clear();
    // The held chord is dropped rather than closed, which would put it into the emptied list.
    // Arming and a running pass are left as they are, so recording can go on into the empty clip.
    held_chord_.reset();
    due_hits_.clear();
    playable_chords_ = 0;
    playable_hits_ = 0;
    playing_chord_.reset();
    last_collected_tick_.reset();
}

}  // namespace velmo::performance
