// Clip loading into the audio host: decode the whole file, force it to exactly its musical length in frames,
// and either queue it as a swap for the next swap point or load it at once, in phase with a channel already
// sounding.

#include <QDebug>

#include <cmath>

#include "binding/EngineEffectSlots.h"
#include "model/LoopRules.h"
#include "platform/AudioFileHelpers.h"
#include "playback/VelmoMixerEngine.h"

namespace velmo::playback {
namespace {

// Engine calls take the channel as a 32-bit number, so every call in this file that names a track
// goes through this conversion.
std::uint32_t channelIndex(model::TrackID track) {
    return static_cast<std::uint32_t>(VelmoMixerEngine::channelOf(track));
}

}  // namespace

// The reader is asked for expectedFrames, not for the file's own length, because loadClip hands
// the engine the buffer together with that same count. The file's length is read only to log a
// clip that falls short.
std::optional<std::vector<float>> VelmoMixerEngine::decodeAudioFile(platform::AudioFileReader& file,
                                                                    qint64 expectedFrames) {
    const qint64 frames = file.length();
    auto samples = file.takeInterleaved(expectedFrames);
    // A clip longer than the reader's cap is refused here, before anything is allocated for it.
    if (!samples) {
        return std::nullopt;
    }
    if (frames < expectedFrames) {
        qInfo().noquote() << QStringLiteral("[VelmoMixerEngine] short decode: %1 < %2 frames, zero-padding")
                                 .arg(frames)
                                 .arg(expectedFrames);
    }
    // Moves the decoded buffer into the returned optional; returning the reference as it is would
    // copy the whole clip.
    return std::move(samples.value());
}

// Failing to open the file, a length out of range and a failed decode all return before the
// track's state or the channel is touched. With queued set, false can also mean that the engine
// refused the swap, and by then channelStates_ already describes the new clip.
bool VelmoMixerEngine::loadClip(const model::Clip& clip, model::TrackID track, bool queued,
                                int quantizeBars) {
    auto file = platform::openAudioFileForReading(clip.fileURL);
    if (!file) {
        return false;
    }
    // The musical length decides the frame count: 4 bars of 4 beats are 16 beats, at 120 bpm 8
    // seconds, and at 44,100 Hz 352,800 frames.
    const qint64 totalBeats = clip.context.bars * clip.context.beatsPerBar;
    const double seconds = (60.0 / clip.context.bpm) * static_cast<double>(totalBeats);
    const double rate = file->processingFormat().sampleRate;
    const double expected = model::roundHalfAwayFromZero(rate * seconds);
    // The engine takes frame counts as 32-bit values; a clip beyond that is not a loop.
    if (!std::isfinite(expected) || expected <= 0.0 || expected > 4294967295.0) {
        return false;
    }
    const auto expectedFrames = static_cast<qint64>(expected);
    const auto samples = decodeAudioFile(*file, expectedFrames);
    if (!samples) {
        return false;
    }
    const auto channels = static_cast<std::uint32_t>(file->processingFormat().channelCount);
    const auto frames = static_cast<std::uint32_t>(expectedFrames);
    // Stored ahead of the engine calls because alignLoopPhase needs the new beat count and
    // followLandedSwaps later reads the new trim from here.
    channelStates_[track] = ChannelState{static_cast<double>(totalBeats),
                                         static_cast<int>(std::max<qint64>(clip.context.bars, 1)), clip.trim};
    const std::uint32_t channel = channelIndex(track);
    if (queued) {
        // The count is read before queueing. Read afterwards, it could already include this swap
        // if it landed in between, and followLandedSwaps would wait for one more that never comes.
        const std::uint32_t before = velmo_engine_loop_swaps_completed(engine_, channel);
        if (!velmo_engine_loop_queue_swap(engine_, channel, samples->data(), frames, channels,
                                          static_cast<std::uint32_t>(std::max(quantizeBars, 1)),
                                          static_cast<float>(rate), static_cast<float>(clip.sourceBPM))) {
            return false;
        }
        // The engine keeps the previous clip's window until the count rises above this value;
        // followLandedSwaps then applies the new trim.
        windowsDueAfterSwap_[track] = before;
        return true;
    }
    velmo_engine_loop_load(engine_, channel, samples->data(), frames, channels, static_cast<float>(rate));
    velmo_engine_loop_set_source_bpm(engine_, channel, static_cast<float>(clip.sourceBPM));
    // A loaded clip plays its own loop region, not the one the channel's previous clip had.
    applyWindow(track, clip.trim);
    // The position is set before the channel starts playing, so its first audible frame is already
    // in phase with the others.
    if (isPlaying_) {
        alignLoopPhase(track);
    }
    velmo_engine_loop_set_playing(engine_, channel, true);
    return true;
}

// Only a playing engine gets a queued swap. When queueing fails for whatever reason, the clip is
// opened and decoded again for the immediate load, so failed means that this second attempt failed
// too.
SwapOutcome VelmoMixerEngine::queueSwapOrLoad(const model::Clip& clip, model::TrackID track,
                                              int quantizeBars) {
    if (isPlaying_) {
        if (loadClip(clip, track, true, quantizeBars)) {
            return SwapOutcome::queued;
        }
        qInfo().noquote()
            << "[VelmoMixerEngine] queued clip swap was rejected; loading the generated clip immediately";
    }
    return loadClip(clip, track, false, quantizeBars) ? SwapOutcome::loaded : SwapOutcome::failed;
}

// The queued swap is cancelled first so that it cannot land on a channel that has just been
// stopped. engineWindows_ keeps its entry because the engine's window is not changed here.
void VelmoMixerEngine::unloadTrack(model::TrackID track) {
    const std::uint32_t channel = channelIndex(track);
    velmo_engine_loop_cancel_queued_swap(engine_, channel);
    velmo_engine_loop_set_playing(engine_, channel, false);
    velmo_engine_loop_set_position(engine_, channel, 0.0f);
    channelStates_.erase(track);
    windowsDueAfterSwap_.erase(track);
}

// A running count, not a flag: a caller has to compare it with a value read earlier to tell that a
// swap has landed.
quint32 VelmoMixerEngine::swapsCompleted(model::TrackID track) const {
    return velmo_engine_loop_swaps_completed(engine_, channelIndex(track));
}

void VelmoMixerEngine::withdrawQueuedSwap(model::TrackID track) {
    velmo_engine_loop_cancel_queued_swap(engine_, channelIndex(track));
}

// The trim goes to the engine at once and also into the track's state. If a swap is still due,
// followLandedSwaps then finds both windows equal and leaves the position alone.
void VelmoMixerEngine::applyTrim(model::TrackID track, double start, double end) {
    applyWindow(track, model::Trim{start, end});
    if (const auto state = channelStates_.find(track); state != channelStates_.end()) {
        state->second.trim = model::Trim{start, end};
    }
}

// Start and end are sent here and recorded in engineWindows_ together. followLandedSwaps relies on
// that record to know which window the engine was using, so setting the bounds elsewhere would
// break its phase calculation.
void VelmoMixerEngine::applyWindow(model::TrackID track, const model::Trim& window) {
    const std::uint32_t channel = channelIndex(track);
    velmo_engine_loop_set_start(engine_, channel, static_cast<float>(window.start));
    velmo_engine_loop_set_end(engine_, channel, static_cast<float>(window.end));
    engineWindows_[track] = window;
}

// Works by polling: each call compares the engine's swap counts with those noted by loadClip, so a
// new window takes effect at the first call after its swap has landed.
void VelmoMixerEngine::followLandedSwaps() {
    for (auto due = windowsDueAfterSwap_.begin(); due != windowsDueAfterSwap_.end();) {
        const model::TrackID track = due->first;
        const std::uint32_t channel = channelIndex(track);
        if (velmo_engine_loop_swaps_completed(engine_, channel) <= due->second) {
            ++due;
            continue;
        }
        // erase returns the next entry, which is why the loop header has no increment and the
        // waiting branch advances by itself.
        due = windowsDueAfterSwap_.erase(due);
        const auto state = channelStates_.find(track);
        if (state == channelStates_.end()) {
            continue;
        }
        const model::Trim previous =
            engineWindows_.count(track) != 0 ? engineWindows_.at(track) : model::Trim{};
        const model::Trim next = state->second.trim;
        if (previous == next) {
            continue;
        }
        // The swap kept the loop's phase within the previous window's fractions of the new buffer; carry that
        // phase into the new clip's own region.
        const double length = previous.end >= previous.start ? previous.end - previous.start
                                                             : 1.0 - previous.start + previous.end;
        const double position = velmo_engine_loop_get_position(engine_, channel);
        // Adding 1 before fmod keeps the offset positive when the window wraps past the end of the
        // buffer. For a window from 0.75 to 0.25 the length is 0.5, and position 0.1 gives an
        // offset of 0.35 and a phase of 0.7. The clamp catches a position outside the window.
        double phase = length > 0.0 ? std::fmod(position - previous.start + 1.0, 1.0) / length : 0.0;
        phase = std::clamp(phase, 0.0, 1.0);
        applyWindow(track, next);
        velmo_engine_loop_set_position(engine_, channel,
                                       static_cast<float>(next.start + phase * (next.end - next.start)));
    }
}

// Prefers another track whose trim covers the whole clip and otherwise takes the first other track
// found. The track itself is skipped because its own state is already stored when loadClip asks;
// none is returned when it is alone.
std::optional<model::TrackID> VelmoMixerEngine::phaseReferenceTrack(model::TrackID track) const {
    std::optional<model::TrackID> first;
    for (const auto& [candidate, state] : channelStates_) {
        if (candidate == track) {
            continue;
        }
        // A channel playing its whole clip measures beats of the bar cycle directly.
        if (state.trim.start <= 0.0 && state.trim.end >= 1.0) {
            return candidate;
        }
        if (!first) {
            first = candidate;
        }
    }
    return first;
}

void VelmoMixerEngine::alignLoopPhase(model::TrackID track) {
    const auto state = channelStates_.find(track);
    // Written as a negated comparison so that NaN is turned away along with 0; the beat count is a
    // divisor below.
    if (state == channelStates_.end() || !(state->second.totalBeats > 0.0)) {
        return;
    }
    const auto reference = phaseReferenceTrack(track);
    if (!reference) {
        return;
    }
    const double position = velmo_engine_loop_get_position(engine_, channelIndex(*reference));
    // Converts the reference's position to beats and wraps it to this clip's length. A 16-beat
    // reference at 0.75 is on beat 12; for an 8-beat clip that wraps to beat 4, so the clip starts
    // at 0.5.
    const double beats =
        std::fmod(channelStates_.at(*reference).totalBeats * position, state->second.totalBeats);
    const double fraction = beats / state->second.totalBeats;
    velmo_engine_loop_set_position(engine_, channelIndex(track),
                                   static_cast<float>(fraction < 0.0 ? 1.0 + fraction : fraction));
}

// Sends each parameter of the effect's slot separately, so the engine receives the change as a
// series of single updates.
void VelmoMixerEngine::applyEffect(const model::ChannelEffect& effect, model::TrackID track) {
    const auto slot = static_cast<std::uint32_t>(binding::effectSlot(effect.kind));
    for (const auto& [index, value] : binding::slotParameters(effect)) {
        velmo_engine_loop_effect_set_param(engine_, channelIndex(track), slot, index, value);
    }
}

}  // namespace velmo::playback
